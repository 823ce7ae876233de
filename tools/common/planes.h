#pragma once
// A picture in the planar form of the unchained mode: four blocks of its rows, the block of plane 3
// first, then planes 2, 1 and 0; byte b of a row in the block of plane p is the pixel at column
// 4b + p.
#include <cstdint>
#include <span>
#include <vector>

namespace tools {

// `pixels` row after row, `width` a multiple of 4.
std::vector<std::uint8_t> toPlanes(std::span<const std::uint8_t> pixels, int width);

} // namespace tools
