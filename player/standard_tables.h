#pragma once
// The standard replay's tables: the tracker's periods, the finetune, the vibrato and tremolo sine
// and the Amiga's sample clock; and the bounds its values keep.
#include <algorithm>
#include <array>
#include <cstdint>

namespace player {

// Periods of the tracker's three octaves, C-1 to B-3, at finetune 0. Slides stay within them.
inline constexpr std::array<std::uint16_t, 36> kNotePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
inline constexpr std::uint16_t kLowestTrackerPeriod = 113;
inline constexpr std::uint16_t kHighestTrackerPeriod = 856;

// Finetune -8..7 as a factor on the period, 2^(-finetune / 96) in 16.16 fixed point: each step is
// an eighth of a semitone.
inline constexpr std::array<std::uint32_t, 16> kFinetuneFactors = {69433, 68933, 68438, 67945, 67456, 66971,
                                                                   66489, 66011, 65536, 65065, 64596, 64132,
                                                                   63670, 63212, 62757, 62306};

// A quarter of the vibrato and tremolo sine, 255 x sin(pi x i / 32) for i = 0..31, the half wave.
inline constexpr std::array<std::uint8_t, 32> kHalfSine = {
    0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
    255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

// The Amiga's (PAL) sample clock: a period P plays 3,546,895 / P samples a second.
inline constexpr std::uint32_t kAmigaClockHz = 3546895;

// A period at finetune 0 moved to the sample's finetune.
inline std::uint16_t tuned(std::uint16_t period, std::int8_t finetune) {
    return std::uint16_t((std::uint32_t(period) * kFinetuneFactors[std::size_t(finetune + 8)] + 0x8000) >>
                         16);
}

// The note of the tracker's table nearest to a period at finetune 0.
inline std::uint8_t nearestNote(std::uint16_t period) {
    std::uint8_t best = 0;
    int bestDistance = 0x7FFF;
    for (std::uint8_t n = 0; n < kNotePeriods.size(); ++n) {
        int distance = period > kNotePeriods[n] ? period - kNotePeriods[n] : kNotePeriods[n] - period;
        if (distance < bestDistance) best = n, bestDistance = distance;
    }
    return best;
}

inline std::uint8_t clampVolume(int v) { return std::uint8_t(std::clamp(v, 0, 64)); }

} // namespace player
