#pragma once
// The water and stripe palette: four ramps of 64 DAC entries (6-bit red, green, blue), rising from
// black to a light pink and falling back, then rising to a light lavender and falling back.
#include <array>
#include <cstdint>

namespace tools::ramppalette {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr Rgb kPink{55, 47, 51};
inline constexpr Rgb kLavender{51, 47, 55};

// The brightness of step t (0 = black, 63 = the full colour) of every ramp, 0.0 to 1.0.
double rampShape(int t);

// 256 entries, 768 bytes in DAC order.
std::array<std::uint8_t, 768> buildRampPalette();

} // namespace tools::ramppalette
