#pragma once
// The text-mode font: 256 glyphs of 8x16 dots in code page 437 order, taken from a free Linux
// console font (PSF1, as Debian's console-setup-linux ships them) through its Unicode table.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tools::consolefont {

inline constexpr int kGlyphs = 256;
inline constexpr int kHeight = 16;
inline constexpr std::size_t kFontBytes = kGlyphs * kHeight;

// A PSF1 font: `count` glyphs of 8 x `height` dots, one byte a row, bit 7 leftmost.
struct PsfFont {
    int height = 0;
    int count = 0;
    std::vector<std::uint8_t> glyphs;
    std::map<char32_t, int> glyphOf; // Unicode code point to glyph number
};

// The Unicode character that code page 437 shows for each byte, the 32 symbols below 20h included.
extern const std::array<char16_t, 256> kCp437;

// The bytes of a gzip-compressed (or plain) file; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> readGzipFile(const std::filesystem::path& path);

// Nullopt with a reason in `error` when the bytes are not a PSF1 font with a Unicode table.
std::optional<PsfFont> parsePsf1(std::span<const std::uint8_t> bytes, std::string& error);

// 256 x 16 bytes in code page 437 order. Block elements the font lacks are drawn from their
// geometry; any other character it lacks is left blank. `missing` receives those blank ones.
std::array<std::uint8_t, kFontBytes> buildCp437Font(const PsfFont& font, std::vector<int>* missing = nullptr);

} // namespace tools::consolefont
