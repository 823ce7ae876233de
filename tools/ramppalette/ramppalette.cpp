#include "tools/ramppalette/ramppalette.h"

#include <cmath>
#include <numbers>

namespace tools::ramppalette {

// A raised cosine: slow out of black, even through the middle tones, easing into the full colour.
// Its first three steps round to black, so the ends of every ramp are black in all three guns.
double rampShape(int t) {
    const double x = t / 63.0;
    return (1.0 - std::cos(std::numbers::pi * x)) / 2.0;
}

namespace {

std::uint8_t gun(std::uint8_t full, int t) { return static_cast<std::uint8_t>(std::lround(full * rampShape(t))); }

void putEntry(std::array<std::uint8_t, 768>& out, int entry, Rgb full, int t) {
    out[entry * 3 + 0] = gun(full.r, t);
    out[entry * 3 + 1] = gun(full.g, t);
    out[entry * 3 + 2] = gun(full.b, t);
}

} // namespace

std::array<std::uint8_t, 768> buildRampPalette() {
    std::array<std::uint8_t, 768> out{};
    for (int t = 0; t < 64; ++t) {
        putEntry(out, t, kPink, t);           // 0..63 rise
        putEntry(out, 127 - t, kPink, t);     // 64..127 fall
        putEntry(out, 128 + t, kLavender, t); // 128..191 rise
        putEntry(out, 255 - t, kLavender, t); // 192..255 fall
    }
    return out;
}

} // namespace tools::ramppalette
