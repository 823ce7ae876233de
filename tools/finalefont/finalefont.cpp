#include "tools/finalefont/finalefont.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace tools::finalefont {

namespace {

// Top margin of the letters: 64 = 4 + 14 x 4 + 4. Left margin one column; the two columns on the
// right and the four blank rows the scroller adds make the space between letters.
constexpr int kTopMargin = 4;
constexpr int kLeftMargin = 1;
// Width of the Gaussian that rounds the cells' corners, in pixels.
constexpr double kSoftness = 2.0;
constexpr int kSubsamples = 4;

double normalCdf(double x) { return 0.5 * (1.0 + std::erf(x / std::sqrt(2.0))); }

int gridColumns(char c) { return (glyphColumns(c) - 3) / kCellPixels; }

[[noreturn]] void fail(int line, const std::string& what) {
    throw std::runtime_error("glyphs line " + std::to_string(line) + ": " + what);
}

// The softened ink field: the grid's cells blurred by a Gaussian, sampled at any point. Ink is
// where the field is above one half; the field's slope gives the bevel its light.
class InkField {
  public:
    explicit InkField(const GlyphGrid& grid) : grid_(grid) {}

    double at(double x, double y) const {
        double sum = 0;
        for (int r = 0; r < kGridRows; ++r) {
            const double y0 = kTopMargin + r * kCellPixels;
            const double fy = normalCdf((y0 + kCellPixels - y) / kSoftness) - normalCdf((y0 - y) / kSoftness);
            if (fy < 1e-9) continue;
            for (std::size_t c = 0; c < grid_.rows[std::size_t(r)].size(); ++c) {
                if (grid_.rows[std::size_t(r)][c] != '#') continue;
                const double x0 = kLeftMargin + double(c) * kCellPixels;
                sum += fy * (normalCdf((x0 + kCellPixels - x) / kSoftness) - normalCdf((x0 - x) / kSoftness));
            }
        }
        return sum;
    }

  private:
    const GlyphGrid& grid_;
};

} // namespace

int glyphColumns(char c) {
    if (c == 'M' || c == 'W') return 47;
    if (std::string_view("I!-',.").find(c) != std::string_view::npos) return 11;
    return 31;
}

std::vector<GlyphGrid> parseGlyphs(std::string_view source) {
    std::vector<GlyphGrid> glyphs;
    std::istringstream in{std::string(source)};
    std::string text;
    int line = 0;
    GlyphGrid* open = nullptr;
    while (std::getline(in, text)) {
        ++line;
        if (text.empty() || (text.size() > 1 && text[0] == '#' && text[1] == ' ')) continue;
        if (open && int(open->rows.size()) < kGridRows) {
            if (int(text.size()) != gridColumns(open->name) || text.find_first_not_of("#.") != std::string::npos)
                fail(line, std::string("glyph ") + open->name + " needs rows of " +
                               std::to_string(gridColumns(open->name)) + " cells of '#' or '.'");
            open->rows.push_back(text);
            continue;
        }
        if (text.size() != 1) fail(line, "expected a glyph's name");
        if (glyphs.size() >= kAlphabet.size() || text[0] != kAlphabet[glyphs.size()])
            fail(line, std::string("glyph ") + text + " is out of the alphabet's order");
        glyphs.push_back(GlyphGrid{text[0], {}});
        open = &glyphs.back();
    }
    if (glyphs.size() != kAlphabet.size() || int(glyphs.back().rows.size()) != kGridRows)
        fail(line, "the source ends before the last glyph is complete");
    return glyphs;
}

// Light falls from the letter's upper right, which is the upper left once the scroller has turned
// it a quarter turn counter-clockwise. Faces are bright, edges turned away from the light dark, and
// the partly covered pixels of the outline take the darkest ink.
GlyphImage renderGlyph(const GlyphGrid& grid) {
    const int width = glyphColumns(grid.name);
    GlyphImage image{width, std::vector<std::uint8_t>(std::size_t(width) * kGlyphHeight, kBackground)};
    const InkField field(grid);
    const double lightX = std::sqrt(0.5), lightY = -std::sqrt(0.5);
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < width; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSubsamples; ++sy)
                for (int sx = 0; sx < kSubsamples; ++sx)
                    if (field.at(x + (sx + 0.5) / kSubsamples, y + (sy + 0.5) / kSubsamples) > 0.5) ++covered;
            if (covered == 0) continue;
            const double cx = x + 0.5, cy = y + 0.5;
            // The outward normal is the field's falling slope.
            const double nx = -(field.at(cx + 1, cy) - field.at(cx - 1, cy)) / 2;
            const double ny = -(field.at(cx, cy + 1) - field.at(cx, cy - 1)) / 2;
            const double facing = (nx * lightX + ny * lightY) * 4.0;
            const double height = 1.0 - double(y) / kGlyphHeight;
            double bright = 0.62 + 0.25 * height + std::clamp(facing, -0.55, 0.4);
            bright *= double(covered) / (kSubsamples * kSubsamples);
            const int shade = int(std::lround(std::clamp(bright, 0.0, 1.0) * (kBrightestInk - kDarkestInk)));
            image.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(kDarkestInk + shade);
        }
    }
    return image;
}

std::vector<std::uint8_t> buildFont(std::span<const GlyphImage> glyphs) {
    std::vector<std::uint8_t> out;
    auto word = [&](int v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    for (const GlyphImage& g : glyphs) {
        word(kGlyphHeight);
        word(g.width);
        for (int x = g.width - 1; x >= 0; --x)
            for (int y = 0; y < kGlyphHeight; ++y) out.push_back(g.at(x, y));
    }
    word(kGlyphHeight);
    word(0);
    if (out.size() > kFontBytes) throw std::runtime_error("the font is larger than its block");
    out.resize(kFontBytes, 0);
    return out;
}

std::vector<std::uint8_t> buildFontFromSource(std::string_view source) {
    std::vector<GlyphImage> images;
    for (const GlyphGrid& grid : parseGlyphs(source)) images.push_back(renderGlyph(grid));
    return buildFont(images);
}

} // namespace tools::finalefont
