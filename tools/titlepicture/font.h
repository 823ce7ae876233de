#pragma once
// The title lettering's font: bold capitals and digits drawn on a grid of 9 rows, stems two cells
// wide. The renderer smooths the cells into outlines, so a cell is a few pixels on screen.
#include <array>
#include <string_view>

namespace tools::titlepicture {

inline constexpr int kGlyphRows = 9;

struct Glyph {
    int width;                                     // cells
    std::array<std::string_view, kGlyphRows> rows; // '#' filled, '.' empty
};

// The glyph of `c` (capitals, digits, space); nullptr for characters the font lacks.
const Glyph* glyphFor(char c);

} // namespace tools::titlepicture
