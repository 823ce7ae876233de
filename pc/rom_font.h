#pragma once
// The video BIOS's 8x16 character set in its ROM: 256 glyphs of 16 rows, one byte a row with the
// leftmost dot in bit 7 (data/font8x16.bin, made by tools/consolefont).
#include <cstdint>
#include <span>

namespace velquist::data {
extern const std::span<const std::uint8_t> font8x16;
}
