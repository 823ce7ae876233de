// The GF1's voices and output: each frame, every running voice among the active ones takes its
// sample at the current position (linear interpolation with the next sample in card memory),
// scales it by its volume and pan gains and adds it into the frame; the sum is halved and clipped
// to 16 bits. Then the position advances by FC / 1024 samples.
#include "pc/gf1.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

constexpr std::uint8_t kStopped = 0x01;
constexpr std::uint8_t kStop = 0x02;
constexpr std::uint8_t k16Bit = 0x04;
constexpr std::uint8_t kLoop = 0x08;
constexpr std::uint8_t kResetDac = 0x02;
constexpr std::uint8_t kMixLineOutOff = 0x02;

constexpr std::uint32_t kFractionBits = 9;
constexpr std::uint32_t kAddressMask = Gf1::kMemoryBytes - 1;
constexpr std::size_t kChunkFrames = 512;

// The chip's pseudo-logarithmic volume: V = register >> 4, exponent E = V >> 8, mantissa M =
// V & FFh, gain (1 + M / 256) x 2^(E - 16), 6 dB an exponent step and linear within one. V = 0 is
// silence. In 16.16 fixed point that is (256 + M) << E >> 8.
struct VolumeTable {
    std::array<std::uint32_t, 4096> gain{};
    constexpr VolumeTable() {
        for (std::uint32_t v = 1; v < 4096; ++v) gain[v] = ((256 + (v & 0xFF)) << (v >> 8)) >> 8;
    }
};
constexpr VolumeTable kVolume;

// The card's square-root pan law: left sqrt((15 - p) / 15), right sqrt(p / 15), in 16.16.
struct PanTable {
    std::array<std::uint32_t, 16> left{};
    std::array<std::uint32_t, 16> right{};
    PanTable() {
        for (int p = 0; p < 16; ++p) {
            left[std::size_t(p)] = std::uint32_t(std::lround(65536.0 * std::sqrt((15 - p) / 15.0)));
            right[std::size_t(p)] = std::uint32_t(std::lround(65536.0 * std::sqrt(p / 15.0)));
        }
    }
};
const PanTable& panTable() {
    static const PanTable table;
    return table;
}

// 16-bit voices address samples, not bytes: sample n lies at byte 2n within its 256 KB bank.
inline std::uint32_t wordAddress(std::uint32_t n) { return (n & 0xC0000) | ((n << 1) & 0x3FFFE); }

inline std::int32_t byteSample(const std::uint8_t* mem, std::uint32_t n) { return std::int8_t(mem[n & kAddressMask]); }

inline std::int32_t sample16(const std::uint8_t* mem, std::uint32_t n) {
    std::uint32_t a = wordAddress(n & kAddressMask);
    return std::int16_t(std::uint16_t(mem[a] | mem[a + 1] << 8));
}

// The voice's samples at `count` positions `step` apart from `pos`, each interpolated with the
// sample after it, as 16-bit values before the gains. Returns the position after the last. `Wrap`:
// whether a position may lie in the last byte of card memory or beyond, so that the address must
// wrap; within a run no position passes the voice's end address, so only a voice that ends there
// needs it.
template <bool Wrap>
std::uint32_t interpolate8(const std::uint8_t* mem, std::uint32_t pos, std::uint32_t step, std::int32_t* out,
                           std::size_t count) {
    // The 16-bit path's arithmetic on a byte scaled by 256: (d x 256 x f) >> 9 is (d x f) >> 1.
    for (std::size_t i = 0; i < count; ++i, pos += step) {
        std::uint32_t n = pos >> kFractionBits;
        std::int32_t b0, b1;
        if constexpr (Wrap) {
            b0 = byteSample(mem, n);
            b1 = byteSample(mem, n + 1);
        } else {
            b0 = std::int8_t(mem[n]);
            b1 = std::int8_t(mem[n + 1]);
        }
        out[i] = b0 * 256 + (((b1 - b0) * std::int32_t(pos & 0x1FF)) >> 1);
    }
    return pos;
}

std::uint32_t interpolate16(const std::uint8_t* mem, std::uint32_t pos, std::uint32_t step, std::int32_t* out,
                            std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pos += step) {
        std::uint32_t n = pos >> kFractionBits;
        std::int32_t s0 = sample16(mem, n), s1 = sample16(mem, n + 1);
        out[i] = s0 + (((s1 - s0) * std::int32_t(pos & 0x1FF)) >> kFractionBits);
    }
    return pos;
}

// Adds one voice's samples, scaled by its left and right gains, into the interleaved frames. Apart
// from the interpolation, whose loads depend on the position, this loop has no branch nor gather.
void addScaled(std::int32_t* frames, const std::int32_t* samples, std::size_t count, std::int32_t gainL,
               std::int32_t gainR) {
    for (std::size_t i = 0; i < count; ++i) {
        frames[2 * i] += (samples[i] * gainL) >> 16;
        frames[2 * i + 1] += (samples[i] * gainR) >> 16;
    }
}

} // namespace

std::uint32_t Gf1::volumeGain(std::uint16_t volumeRegister) { return kVolume.gain[volumeRegister >> 4]; }

std::uint32_t Gf1::panGain(std::uint8_t pan, bool right) {
    return right ? panTable().right[pan & 0x0F] : panTable().left[pan & 0x0F];
}

// Frame j of an epoch is due at crystal period epochCycle_ + j x N after leaving reset, and is
// made once the clock has passed that instant.
std::uint64_t Gf1::framesDueBy(Time now) const {
    if (!running() || now <= leftReset_) return 0;
    Wide elapsed = Wide(now - leftReset_) * kCrystalHz;
    std::uint64_t lastCycle = std::uint64_t((elapsed + kSecond - 1) / kSecond) - 1;
    if (lastCycle < epochCycle_) return 0;
    std::uint64_t due = (lastCycle - epochCycle_) / s_.global.activeVoices + 1;
    return due > epochFrames_ ? due - epochFrames_ : 0;
}

void Gf1::renderUpTo(Time now) {
    if (now <= renderedUntil_) return;
    renderedUntil_ = now;
    std::uint64_t frames = framesDueBy(now);
    while (frames > 0) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(frames, kChunkFrames));
        mixFrames(n);
        epochFrames_ += n;
        frames -= n;
    }
}

void Gf1::mixFrames(std::size_t frames) {
    mix_.assign(frames * 2, 0);
    for (int i = 0; i < s_.global.activeVoices; ++i) mixVoice(s_.voices[std::size_t(i)], mix_.data(), frames);

    // With the DAC or line out off nothing leaves the card, though its voices move on. (The
    // driver's reset runs all 32 voices at 19,293 Hz for a moment with line out off; the host
    // never sees those frames, so its stream keeps one rate.)
    bool audible = (s_.global.reset & kResetDac) && !(s_.ports.mixControl & kMixLineOutOff);
    if (!audible || !sink_) return;
    out_.resize(frames * 2);
    for (std::size_t i = 0; i < frames * 2; ++i)
        out_[i] = std::int16_t(std::min(std::max(mix_[i] >> 1, -32768), 32767));
    sink_(out_, outputRateHz());
}

// Plays `frames` frames of one voice into the interleaved sum. The end test is hoisted out of the
// inner loop: the voice runs free for as many frames as it takes to pass its end address.
void Gf1::mixVoice(Voice& v, std::int32_t* out, std::size_t frames) {
    if (v.control & (kStopped | kStop)) return;
    const std::uint8_t* mem = s_.memory.data();
    const std::uint32_t vol = volumeGain(v.volume);
    // At most 65408 (FFF0h, hard to one side): a gain times a 16-bit sample fits 32 bits.
    const std::int32_t gainL = std::int32_t((std::uint64_t(vol) * panGain(v.pan, false)) >> 16);
    const std::int32_t gainR = std::int32_t((std::uint64_t(vol) * panGain(v.pan, true)) >> 16);
    const std::uint32_t step = v.frequency >> 1; // FC / 1024 samples = FC / 2 in 1/512ths
    const std::uint32_t endAddress = v.end >> kFractionBits;
    const std::uint32_t limit = (endAddress + 1) << kFractionBits; // the first position past the end
    const bool wide = v.control & k16Bit;
    std::uint32_t pos = v.position;

    std::array<std::int32_t, kChunkFrames> samples;
    std::size_t done = 0;
    while (done < frames) {
        std::size_t run = frames - done;
        if (pos >= limit) {
            run = 1; // started at or past its end: that one sample, then the end is passed
        } else if (step != 0) {
            run = std::min<std::size_t>(run, (limit - pos + step - 1) / step);
        }
        std::int32_t* into = &samples[done];
        if (wide)
            pos = interpolate16(mem, pos, step, into, run);
        else if (pos < limit && endAddress < kAddressMask)
            pos = interpolate8<false>(mem, pos, step, into, run);
        else
            pos = interpolate8<true>(mem, pos, step, into, run);
        done += run;
        if (pos < limit) continue;

        // Past the end: a looping voice moves back by the loop's length, keeping its overshoot; a
        // one-shot voice stops on its end address.
        if (v.control & kLoop) {
            std::uint32_t loopAddress = v.loopStart >> kFractionBits;
            std::uint32_t loopStart = loopAddress << kFractionBits;
            if (loopAddress <= endAddress) {
                std::uint32_t length = limit - loopStart;
                pos = loopStart + (pos - limit) % length;
            } else {
                pos = loopStart | (pos & 0x1FF);
            }
        } else {
            pos = endAddress << kFractionBits;
            v.control |= kStopped;
            break;
        }
    }
    addScaled(out, samples.data(), done, gainL, gainR);
    v.position = pos & 0x1FFFFFFF;
}

} // namespace pc
