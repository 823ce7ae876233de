#include "tools/sinetable/sinetable.h"

#include <cmath>
#include <numbers>

namespace tools::sinetable {

namespace {

// sin(2 pi i / 1024) scaled and rounded to the nearest integer; no entry falls on a half.
long scaledSine(int i, double scale) { return std::lround(scale * std::sin(2.0 * std::numbers::pi * i / 1024.0)); }

void putWord(std::vector<std::uint8_t>& out, long value) {
    const auto word = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(word));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
}

} // namespace

std::vector<std::uint8_t> buildSineTable() {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < kSineEntries; ++i) putWord(out, scaledSine(i, 128.0));
    return out;
}

std::vector<std::uint8_t> buildRowWave() {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < kRowWaveEntries; ++i) putWord(out, 80 * (50 + scaledSine(i, 49.0)));
    return out;
}

} // namespace tools::sinetable
