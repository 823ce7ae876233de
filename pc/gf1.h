#pragma once
// The GF1 wavetable card: its ports at a base from 210h to 260h, global and voice registers, card
// memory of 256 to 1024 KB, 32 voices mixed at 617,400 Hz / active voices, and the two timers.
//
// Ports (base+): 0 mix control, 6 IRQ status, 8/9 AdLib-style timer index and data, 0Bh IRQ/DMA
// latch, 102h voice select, 103h register select, 104h data low (or the whole word with a 16-bit
// access), 105h data high (8-bit registers), 107h the card-memory byte at registers 43h/44h.
//
// Output: while the card runs (register 4Ch bit 0), frame k is due k x N crystal periods after it
// left reset, N the active voices. Frames are mixed up to the current time before every write that
// can change them; while the DAC (4Ch bit 1) or line out (mix control bit 1) is off they are mixed
// (the voices move on) but not handed to the sink.
#include "pc/bus.h"
#include "pc/time.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pc {

class Pic;

struct Gf1Config {
    std::uint16_t port = 0x220;
    std::uint32_t memoryKb = 1024; // 256, 512, 768 or 1024
    int irq = 5;                   // the line the card's interrupt is wired to
};

// Stereo 16-bit frames, left then right, at `rateHz`, in the order the card made them.
using AudioSink = std::function<void(std::span<const std::int16_t> interleaved, std::uint32_t rateHz)>;

class Gf1 final : public IoDevice {
  public:
    static constexpr std::uint64_t kCrystalHz = 617'400;
    static constexpr int kVoices = 32;
    static constexpr std::uint32_t kMemoryBytes = 1u << 20;
    static constexpr Time kFlushPeriod = 10 * kMillisecond;

    // One voice, as its registers hold it. The address registers are kept as the 20.9 fixed-point
    // number the high and low words form together: (high & 1FFFh) << 16 | low.
    struct Voice {
        std::uint8_t control = 0x03;     // 00h: 0 stopped, 1 stop, 2 16-bit, 3 loop, 4 bidirectional,
                                         //      5 wave IRQ, 6 down, 7 IRQ pending
        std::uint16_t frequency = 0;     // 01h: FC, 6.9 samples per frame in bits 15-1
        std::uint32_t loopStart = 0;     // 02h/03h
        std::uint32_t end = 0;           // 04h/05h
        std::uint8_t rampRate = 0;       // 06h
        std::uint8_t rampStart = 0;      // 07h
        std::uint8_t rampEnd = 0;        // 08h
        std::uint16_t volume = 0;        // 09h: exponent in bits 15-12, mantissa in 11-4
        std::uint32_t position = 0;      // 0Ah/0Bh
        std::uint8_t pan = 7;            // 0Ch: 0 left ... 15 right
        std::uint8_t rampControl = 0x03; // 0Dh
    };

    struct Global {
        std::uint8_t activeVoices = 14;   // 0Eh decoded: the count of voices, 14..32
        std::uint8_t dmaControl = 0;      // 41h
        std::uint16_t dmaAddress = 0;     // 42h
        std::uint16_t dramLow = 0;        // 43h: card-memory address bits 15-0
        std::uint8_t dramHigh = 0;        // 44h: bits 19-16 in bits 3-0
        std::uint8_t timerControl = 0;    // 45h: 2 timer 1 IRQ, 3 timer 2 IRQ
        std::uint8_t timer1Count = 0;     // 46h: period (256 - N) x 80 us
        std::uint8_t timer2Count = 0;     // 47h: period (256 - N) x 320 us
        std::uint8_t samplingRate = 0;    // 48h
        std::uint8_t samplingControl = 0; // 49h
        std::uint8_t reset = 0x00;        // 4Ch: 0 run, 1 DAC enable, 2 master IRQ enable
    };

    struct Ports {
        std::uint8_t mixControl = 0x03;  // base+0: 0 line in off, 1 line out off, 3 latches, 6 IRQ latch
        std::uint8_t irqLatch = 0;       // base+0Bh after a mix control write with bit 6 set
        std::uint8_t dmaLatch = 0;       // base+0Bh after one with bit 6 clear
        bool latchArmed = false;         // the previous access was a mix control write
        std::uint8_t irqStatus = 0;      // base+6: 2 timer 1, 3 timer 2
        std::uint8_t adlibIndex = 0;     // base+8
        std::uint8_t adlibControl = 0;   // base+9 at index 04h: 6/5 masks, 1/0 start
        std::uint8_t adlibStatus = 0;    // base+8 read: 6 timer 1 expired, 5 timer 2, 7 either
        std::uint8_t voiceSelect = 0;    // base+102h
        std::uint8_t registerSelect = 0; // base+103h
        std::uint8_t dataLow = 0;        // base+104h, written as a byte
    };

    struct Timer {
        bool running = false;
        Time nextExpiry = kNever;
    };

    struct State {
        Ports ports;
        Global global;
        std::array<Voice, kVoices> voices;
        std::array<Timer, 2> timers;
        std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kMemoryBytes); // 00h where not fitted
    };

    Gf1(const Clock& clock, Pic& pic, const Gf1Config& config);
    ~Gf1() override;
    void reset();

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t read16(std::uint16_t port) override;
    void write16(std::uint16_t port, std::uint16_t value) override;
    Time stableUntil(std::uint16_t port) const override;

    // The earlier of the next timer expiry and the next audio flush.
    Time nextEvent() const { return std::min({s_.timers[0].nextExpiry, s_.timers[1].nextExpiry, nextFlush_}); }
    void runUntil(Time now);

    // Mixes the output up to `now` and hands it to the sink.
    void renderUpTo(Time now);
    void setAudioSink(AudioSink sink);
    std::uint32_t outputRateHz() const;
    const State& state() const { return s_; }

    // The mixer's gains in 16.16 fixed point: for a volume register value, and for a pan position
    // on the left (right = false) or right channel.
    static std::uint32_t volumeGain(std::uint16_t volumeRegister);
    static std::uint32_t panGain(std::uint8_t pan, bool right);

  private:
    enum class Width { Byte, Word };
    static Width registerWidth(std::uint8_t index);
    std::uint16_t offsetOf(std::uint16_t port) const { return std::uint16_t(port - config_.port); }
    std::uint32_t dramAddress() const;
    bool running() const { return s_.global.reset & 0x01; } // 4Ch bit 0: out of reset

    void writeRegister(std::uint8_t index, std::uint16_t value);
    void writeVoiceRegister(Voice& v, std::uint8_t index, std::uint16_t value);
    void writeGlobalRegister(std::uint8_t index, std::uint16_t value);
    std::uint16_t readRegister(std::uint8_t index);
    std::uint16_t dataWord();
    void writeReset(std::uint8_t value);
    void setActiveVoices(std::uint8_t value);
    void writeAdlibData(std::uint8_t value);
    void writeDram(std::uint8_t value);

    void resetRegisters();
    void startTimer(int t);
    Time timerPeriod(int t) const;
    void expireTimer(int t);
    void raiseIrq();

    std::uint64_t framesDueBy(Time now) const;
    void mixFrames(std::size_t frames);
    void mixVoice(Voice& v, std::int32_t* out, std::size_t frames);

    const Clock& clock_;
    Pic& pic_;
    Gf1Config config_;
    std::uint32_t installedBytes_;
    State s_;
    AudioSink sink_;

    // Output clock: crystal periods since the card left reset. A change of the voice count takes
    // effect at the next frame boundary.
    Time leftReset_ = 0;
    std::uint64_t epochCycle_ = 0;  // crystal period of frame 0 of the current voice count
    std::uint64_t epochFrames_ = 0; // frames made since then
    Time renderedUntil_ = 0;
    Time nextFlush_ = kNever;
    std::vector<std::int32_t> mix_;
    std::vector<std::int16_t> out_;
};

} // namespace pc
