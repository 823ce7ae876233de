#include "tools/titlepicture/titlepicture.h"

#include "tools/titlepicture/font.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tools::titlepicture {

// clang-format off
const std::vector<TitleLine> kTitleLines = {
    // strip 1: the group and what it brings
    {0x0000, 24, "VELQUIST"},
    {0x0018, 15, "BRINGS"},
    {0x0027, 20, "YOU THE"},
    {0x003B, 20, "VGA DEMO"},
    // strip 2: the production's name (on both screens), what it is
    {0x0AF0, 11, "ONYX"},
    {0x0AFB, 28, "FOR THE GUS"},
    {0x0B17, 37, "RELEASED IN 1993"},
    // strips 3 and 4: the crew
    {0x15E0, 22, "CODE BY"},
    {0x15F6, 15, "NIMBUS"},
    {0x1605, 14, "PYXIS"},
    {0x1613,  9, "AND"},
    {0x161C, 20, "ZEPHYRA"},
    {0x20D0, 31, "MUSIC BY ORKA"},
    {0x20EF, 31, "GRAPHICS BY"},
};
// clang-format on

namespace {

// The lettering: cap height 29 rows from row 1 of a strip, the shadow 3 pixels down and right.
constexpr double kCell = 29.0 / kGlyphRows;
constexpr double kTop = 1.0;
constexpr int kShadow = 3;
constexpr int kMargin = 3;
// How far a line may be widened or narrowed to fill its piece; the rest is letter spacing.
constexpr double kMaxStretch = 1.15;
// The outline: where the smoothed cells cross this level. A little under one half makes the
// letters a touch bolder and joins diagonal cells.
constexpr double kOutline = 0.45;
constexpr int kSubsamples = 4;

// The glyph's cells smoothed: bilinear between cell centres, 0 outside the grid.
double field(const Glyph& g, double u, double v) {
    auto cell = [&](int col, int row) -> double {
        if (col < 0 || row < 0 || col >= g.width || row >= kGlyphRows) return 0.0;
        return g.rows[std::size_t(row)][std::size_t(col)] == '#' ? 1.0 : 0.0;
    };
    double x = u - 0.5, y = v - 0.5;
    int c = int(std::floor(x)), r = int(std::floor(y));
    double fx = x - c, fy = y - r;
    return (cell(c, r) * (1 - fx) + cell(c + 1, r) * fx) * (1 - fy) +
           (cell(c, r + 1) * (1 - fx) + cell(c + 1, r + 1) * fx) * fy;
}

struct Placed {
    const Glyph* glyph;
    double left;  // pixel column of the glyph's left edge within the piece
    double cellX; // pixels per cell across
};

std::vector<Placed> layOut(const TitleLine& line) {
    std::vector<const Glyph*> glyphs;
    for (char ch : line.text) {
        const Glyph* g = glyphFor(ch);
        if (!g) throw std::invalid_argument(std::string("the title font has no glyph for '") + ch + "'");
        glyphs.push_back(g);
    }
    int cells = 0;
    for (const Glyph* g : glyphs) cells += g->width;
    cells += int(glyphs.size()) - 1; // one cell between letters
    double room = line.widthBytes * 8.0 - 2 * kMargin - kShadow;
    double natural = cells * kCell;
    double stretch = std::min(kMaxStretch, room / natural);
    double cellX = kCell * stretch;
    // The spare room goes between letters; a space takes the share of one gap, not two.
    const Glyph* space = glyphFor(' ');
    int gaps = 0;
    for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) gaps += glyphs[i] != space;
    double spare = room - cells * cellX;
    double extra = gaps > 0 ? spare / gaps : 0.0;
    double x = kMargin + (gaps > 0 ? 0.0 : spare / 2);
    std::vector<Placed> placed;
    for (const Glyph* g : glyphs) {
        placed.push_back({g, x, cellX});
        x += (g->width + 1) * cellX + (g != space ? extra : 0.0);
    }
    return placed;
}

bool inside(const std::vector<Placed>& glyphs, double x, double y) {
    double v = (y - kTop) / kCell;
    if (v < 0 || v > kGlyphRows) return false;
    for (const Placed& p : glyphs) {
        double u = (x - p.left) / p.cellX;
        if (u >= -1 && u <= p.glyph->width + 1 && field(*p.glyph, u, v) >= kOutline) return true;
    }
    return false;
}

// Coverage of the lettering over each pixel of a piece, 0-16.
std::vector<int> coverage(const std::vector<Placed>& glyphs, int width) {
    std::vector<int> cov(std::size_t(width * kStripRows), 0);
    for (int y = 0; y < kStripRows; ++y)
        for (int x = 0; x < width; ++x) {
            int n = 0;
            for (int sy = 0; sy < kSubsamples; ++sy)
                for (int sx = 0; sx < kSubsamples; ++sx)
                    n += inside(glyphs, x + (sx + 0.5) / kSubsamples, y + (sy + 0.5) / kSubsamples);
            cov[std::size_t(y * width + x)] = n;
        }
    return cov;
}

std::uint8_t shade(const std::vector<int>& cov, int width, int x, int y) {
    auto at = [&](int cx, int cy) {
        if (cx < 0 || cy < 0 || cx >= width || cy >= kStripRows) return 0;
        return cov[std::size_t(cy * width + cx)];
    };
    constexpr int kHalf = kSubsamples * kSubsamples / 2;
    int c = at(x, y);
    if (c >= kHalf) {
        bool lowerRightEdge = at(x + 1, y + 1) < kHalf || at(x + 2, y + 2) < kHalf;
        return lowerRightEdge ? 6 : 7;
    }
    if (c >= 3) return 5;
    int s = at(x - kShadow, y - kShadow);
    if (s >= 6) return 4;
    return 0;
}

} // namespace

std::vector<std::uint8_t> renderPixels() {
    std::vector<std::uint8_t> pixels(std::size_t(kWidth * kHeight), 0);
    for (const TitleLine& line : kTitleLines) {
        int width = line.widthBytes * 8;
        int top = line.source / kRowBytes;
        int left = (line.source % kRowBytes) * 8;
        std::vector<int> cov = coverage(layOut(line), width);
        for (int y = 0; y < kStripRows; ++y)
            for (int x = 0; x < width; ++x)
                pixels[std::size_t((top + y) * kWidth + left + x)] = shade(cov, width, x, y);
    }
    return pixels;
}

std::vector<std::uint8_t> buildTitlePicture() {
    std::vector<std::uint8_t> pixels = renderPixels();
    std::vector<std::uint8_t> planes(std::size_t(kPlanes * kPlaneBytes), 0);
    for (int plane = 0; plane < kPlanes; ++plane)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (pixels[std::size_t(y * kWidth + x)] >> plane & 1)
                    planes[std::size_t(plane * kPlaneBytes + y * kRowBytes + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    return planes;
}

} // namespace tools::titlepicture
