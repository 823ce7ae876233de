#include "tools/modulegen/pitch.h"

#include <array>
#include <cmath>

namespace tools::modulegen {

namespace {

constexpr std::array<std::uint16_t, 36> kPeriods{
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113, // octave 3
};

constexpr std::array<std::string_view, 12> kNames{"C-", "C#", "D-", "D#", "E-", "F-",
                                                  "F#", "G-", "G#", "A-", "A#", "B-"};

constexpr int kIndexOfA3 = 33;

} // namespace

std::optional<int> noteIndex(std::string_view name) {
    if (name.size() != 3 || name[2] < '1' || name[2] > '3') return std::nullopt;
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (name.substr(0, 2) == kNames[semitone]) return (name[2] - '1') * 12 + semitone;
    }
    return std::nullopt;
}

std::uint16_t notePeriod(int index) { return kPeriods[index]; }

std::uint16_t frequencyValue(std::uint16_t period) { return static_cast<std::uint16_t>(2 * (kRateFactor / period)); }

double playbackRateHz(std::uint16_t period) {
    return kOutputRateHz * static_cast<double>(frequencyValue(period)) / 1024.0;
}

double namedPitchHz(int index) { return 440.0 * std::pow(2.0, (index - kIndexOfA3) / 12.0); }

} // namespace tools::modulegen
