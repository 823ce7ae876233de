#pragma once
// The scroller's font: letters drawn on a coarse grid (glyphs.txt) are scaled up to 64 pixels
// high with rounded edges, shaded in the eight ink colours 8 to 15 on background colour 1, and
// stored as the program's glyph records.
//
// A glyph record: height (16 bits, 64), column count w (16 bits), then w columns of 64 colour
// bytes, each from the letter's top to its bottom, the letter's rightmost column first. The font
// ends with a record of 0 columns, padded with zero bytes to kFontBytes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools::finalefont {

inline constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!?-',.";
inline constexpr int kGlyphHeight = 64;
inline constexpr int kGridRows = 14;
inline constexpr int kCellPixels = 4;
inline constexpr std::size_t kFontBytes = 57992;
inline constexpr std::uint8_t kBackground = 1;
inline constexpr std::uint8_t kDarkestInk = 8;
inline constexpr std::uint8_t kBrightestInk = 15;

struct GlyphGrid {
    char name = 0;
    std::vector<std::string> rows; // kGridRows rows of '#' and '.'
};

// An upright glyph, kGlyphHeight rows of `width` colour bytes.
struct GlyphImage {
    int width = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The column count of the glyph of `c` in the alphabet: 11 for the narrow signs and "I", 47 for
// "M" and "W", 31 for the rest.
int glyphColumns(char c);

// Throws std::runtime_error naming the line for a malformed source, a glyph out of alphabet order
// or a grid of the wrong width.
std::vector<GlyphGrid> parseGlyphs(std::string_view source);
GlyphImage renderGlyph(const GlyphGrid& grid);
std::vector<std::uint8_t> buildFont(std::span<const GlyphImage> glyphs);
// The unpacked font from glyphs.txt's text.
std::vector<std::uint8_t> buildFontFromSource(std::string_view source);

} // namespace tools::finalefont
