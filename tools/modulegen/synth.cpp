#include "tools/modulegen/synth.h"

#include "tools/modulegen/pitch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tools::modulegen {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A fixed generator, so that the noise is the same on every build.
class XorShift {
  public:
    double next() { // -1 to 1
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state_ = 0x2545F491u;
};

// Raised-cosine ramps: a few samples in at the start, a longer fade to silence at the end.
void shapeEnds(std::vector<double>& s, int attack, int release) {
    const int n = static_cast<int>(s.size());
    for (int i = 0; i < attack && i < n; ++i) s[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * i / attack);
    for (int i = 0; i < release && i < n; ++i) { s[n - 1 - i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * i / release); }
}

// A first-order high-pass at 20 Hz: a waveform that starts every partial at phase 0 leans to one side
// at first, and a replayed sample should add no offset to the mix.
void blockDc(std::vector<double>& s, double rateHz) {
    const double pole = std::exp(-kTwoPi * 20.0 / rateHz);
    double previousIn = 0.0, previousOut = 0.0;
    for (double& v : s) {
        const double out = v - previousIn + pole * previousOut;
        previousIn = v;
        previousOut = out;
        v = out;
    }
}

// Scales to the peak, rounds to 8 bits and pins both ends to zero.
std::vector<std::int8_t> quantise(const std::vector<double>& s, double peak) {
    double largest = 0.0;
    for (double v : s) largest = std::max(largest, std::abs(v));
    const double scale = largest > 0.0 ? peak / largest : 0.0;
    std::vector<std::int8_t> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out[i] = static_cast<std::int8_t>(std::clamp<long>(std::lround(s[i] * scale), -127, 127));
    }
    out.front() = 0;
    out.back() = 0;
    return out;
}

std::vector<std::int8_t> kick(int length, double rateHz) {
    std::vector<double> s(static_cast<std::size_t>(length));
    double phase = 0.0;
    for (int i = 0; i < length; ++i) {
        const double t = i / rateHz;
        const double pitchHz = 48.0 + 122.0 * std::exp(-t / 0.028);
        const double body = std::sin(phase) * std::exp(-t / 0.075);
        const double tick = std::sin(3.1 * phase) * std::exp(-t / 0.004);
        s[i] = std::tanh(1.6 * (body + 0.35 * tick));
        phase += kTwoPi * pitchHz / rateHz;
    }
    blockDc(s, rateHz);
    shapeEnds(s, 3, length / 5);
    return quantise(s, 124.0);
}

std::vector<std::int8_t> noise(int length, double rateHz) {
    std::vector<double> s(static_cast<std::size_t>(length));
    XorShift random;
    double previous = 0.0;
    for (int i = 0; i < length; ++i) {
        const double t = i / rateHz;
        const double white = random.next();
        const double bright = white - 0.6 * previous; // tilts the noise towards its upper half
        previous = white;
        const double rattle = bright * std::exp(-t / 0.030);
        const double body = std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.018);
        s[i] = 0.75 * rattle + 0.6 * body;
    }
    blockDc(s, rateHz);
    shapeEnds(s, 4, length / 4);
    return quantise(s, 120.0);
}

std::vector<std::int8_t> pluck(int length, double rateHz, double pitchHz) {
    std::vector<double> s(static_cast<std::size_t>(length), 0.0);
    const int partials = std::min(14, static_cast<int>(0.45 * rateHz / pitchHz));
    for (int k = 1; k <= partials; ++k) {
        const double amplitude = std::pow(k, -1.15) * (k % 2 == 0 ? 0.8 : 1.0);
        const double decay = 0.09 / (1.0 + 0.4 * (k - 1));
        for (int i = 0; i < length; ++i) {
            const double t = i / rateHz;
            s[i] += amplitude * std::sin(kTwoPi * k * pitchHz * t) * std::exp(-t / decay);
        }
    }
    blockDc(s, rateHz);
    shapeEnds(s, 12, length / 4);
    return quantise(s, 118.0);
}

} // namespace

std::vector<std::int8_t> synthesise(const SampleDefinition& sample) {
    const double rateHz = playbackRateHz(notePeriod(sample.designNote));
    switch (sample.voice) {
    case Voice::kick: return kick(sample.lengthBytes, rateHz);
    case Voice::noise: return noise(sample.lengthBytes, rateHz);
    case Voice::pluck: return pluck(sample.lengthBytes, rateHz, namedPitchHz(sample.designNote));
    case Voice::empty: break;
    }
    return {};
}

} // namespace tools::modulegen
