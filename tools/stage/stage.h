#pragma once
// The stage of the dot cloud: its 32-entry palette and the logo that stands at its lower right,
// built from the readable sources beside this file (palette.txt, logo.txt).
//
// The logo is 112 x 25 pixels in planar form for the unchained mode: four blocks of 25 rows of 28
// bytes, the block of plane 3 first, then planes 2, 1 and 0; byte c of a row of plane p is the
// pixel at x = 4c + p. The text form has one character a pixel: a digit is that colour, '.' the
// background of its row (the band in rows 0 to 9, the line in row 10, black below). Lines that
// begin with ';' are comments in both sources.
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tools::stage {

inline constexpr int kLogoWidth = 112;
inline constexpr int kLogoHeight = 25;
inline constexpr int kLogoPlaneBytes = kLogoHeight * kLogoWidth / 4;
inline constexpr int kPaletteEntries = 32;

struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The colour of '.' in logo row `row`.
std::uint8_t logoBackground(int row);
// 2800 bytes. Throws SourceError for a wrong row count or width, or a colour other than 0 to 6 and 8.
std::vector<std::uint8_t> buildLogo(std::string_view text);
// 96 bytes. Throws SourceError unless there are 32 lines of three values from 0 to 63.
std::vector<std::uint8_t> buildStagePalette(std::string_view text);

} // namespace tools::stage
