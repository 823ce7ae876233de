#pragma once
// The stage that the dot cloud builds on both pages and the morphing solid draws on. Its band
// colour is the floor of the fades in which the dots' and the solid's colours rise out of the band
// and sink back into it.
#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace graphics {

inline constexpr std::uint8_t kBandR = 0, kBandG = 5, kBandB = 13;

// A 6-bit colour component `level` 32nds of the way from `from` to `to`, the one step of every
// fade of the show: to black (from 0), from white (to 63) and out of the band.
constexpr std::uint8_t faded(int from, int to, int level) { return std::uint8_t(from + (to - from) * level / 32); }

// The DAC entries `full` (6-bit red, green, blue) at `level` of 32 above the band colour, written
// to `scratch` (as long as `full`); then a retrace wait and a DAC load of `scratch` from entry `first`.
void fadeFromBand(platform::Platform& p, std::uint8_t first, std::span<const std::uint8_t> full,
                  std::span<std::uint8_t> scratch, int level);

} // namespace graphics
