#pragma once
// The finale's credits: a text file of lines and pauses (credits.txt) turned into the program's
// string of characters and a closing 0 byte, checked against the scroller's row budget. The letters
// are those of the font (tools/finalefont), with their widths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools::scrolltext {

inline constexpr std::size_t kTextLength = 325;
// Four blank rows before the first character, then every character's rows.
inline constexpr int kTextRows = 8949;

// Rows the scroller spends on `c`: a glyph of w columns gives w - 1 rows and four blank ones; a
// character outside the font's alphabet is a gap of 17 rows.
int rowsOf(char c);
int rowsOfText(std::string_view text);

// The text the source describes; throws std::runtime_error naming the line for anything malformed.
std::string parseCredits(std::string_view source);
// parseCredits, checked for its length, characters and rows, with the 0 byte.
std::vector<std::uint8_t> buildScrollText(std::string_view source);

} // namespace tools::scrolltext
