#pragma once
// The GF1 wavetable card: its ports at a base from 210h to 260h, global and voice registers, card
// memory of 256 to 1024 KB, 32 voices mixed at 617,400 Hz / active voices, and the two timers.
#include "pc/bus.h"
#include "pc/time.h"

#include <cstdint>
#include <functional>
#include <span>

namespace pc {

class Pic;

struct Gf1Config {
    std::uint16_t port = 0x220;
    std::uint32_t memoryKb = 1024; // 256, 512, 768 or 1024
    int irq = 5;                   // the line the card's interrupt is wired to
};

// Stereo 16-bit frames, left then right, at `rateHz`, in the order the card made them.
using AudioSink = std::function<void(std::span<const std::int16_t> interleaved, std::uint32_t rateHz)>;

class Gf1 : public IoDevice, public Clocked {
  public:
    Gf1(const Clock& clock, Pic& pic, const Gf1Config& config);
    ~Gf1() override;
    void reset();

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t read16(std::uint16_t port) override;
    void write16(std::uint16_t port, std::uint16_t value) override;

    Time nextEvent() const override;
    void runUntil(Time now) override;

    // Mixes the output up to `now` and hands it to the sink.
    void renderUpTo(Time now);
    void setAudioSink(AudioSink sink);
    std::uint32_t outputRateHz() const;
    const Gf1Config& config() const;
};

} // namespace pc
