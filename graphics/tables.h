#pragma once
// Tables shared by the effects that rotate points and draw in the unchained mode.
//
// sineTable: 1280 signed words, entry i = 128 x sin(2 pi i / 1024) rounded to the nearest integer.
// Angles are 10-bit, 1024 to a turn; the sine of a is entry a and its cosine entry a + 256, so the
// last quarter turn is stored twice and a cosine never wraps. Seven fraction bits. Each module keeps
// its own copy in its data block, filled from the one generated table (data/sine_table.bin); the
// solids' transform and the rasteriser read the graphics room's copy, sineTable.
//
// rowOffsets: the byte offset of each of the 240 rows of a page, row x 80.
#include <array>
#include <cstdint>

namespace graphics {

using SineTable = std::array<std::int16_t, 1280>;
using RowOffsets = std::array<std::uint16_t, 240>;

SineTable loadSineTable();

// The copies the solids' transform and the rasteriser read. The cosine of angle a is entry a + 256.
extern const SineTable sineTable;
extern const RowOffsets rowOffsets;

constexpr RowOffsets makeRowOffsets() {
    RowOffsets rows{};
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = static_cast<std::uint16_t>(y * 80);
    return rows;
}

} // namespace graphics
