#include "host/window_caption.h"

#include "pc/rom_font.h"

#include <algorithm>

namespace host {

namespace {

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
constexpr int kMargin = 16, kPadding = 6;
constexpr std::uint8_t kInk = 0xF0;

} // namespace

void drawCaption(pc::Frame& f, std::string_view text) {
    if (f.width <= 2 * (kMargin + kPadding) || f.height <= 2 * (kMargin + kPadding) + kGlyphHeight) return;
    if (f.rgb.size() < std::size_t(f.width) * f.height * 3) return;
    int fits = (f.width - 2 * (kMargin + kPadding)) / kGlyphWidth;
    text = text.substr(0, std::size_t(std::min<int>(fits, int(text.size()))));
    int left = kMargin, top = kMargin;
    int right = left + 2 * kPadding + int(text.size()) * kGlyphWidth, bottom = top + 2 * kPadding + kGlyphHeight;
    // The box darkens what is under it to a quarter, so the text reads on any picture.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& v = f.rgb[(std::size_t(y) * f.width + x) * 3 + c];
                v = std::uint8_t(v / 4);
            }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* glyph = velquist::data::font8x16.data() + std::size_t(std::uint8_t(text[i])) * kGlyphHeight;
        int x0 = left + kPadding + int(i) * kGlyphWidth, y0 = top + kPadding;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int dot = 0; dot < kGlyphWidth; ++dot)
                if (glyph[row] & (0x80 >> dot)) {
                    std::uint8_t* p = &f.rgb[(std::size_t(y0 + row) * f.width + x0 + dot) * 3];
                    p[0] = p[1] = p[2] = kInk;
                }
    }
}

} // namespace host
