#include "pc/gf1.h"
#include "pc/machine.h"
#include "pc/pic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr std::uint16_t kBase = 0x220;

// One card on its own, driven through its ports, with its audio collected.
struct CardFixture {
    pc::Clock clock;
    pc::Pic pic;
    pc::Gf1 card;
    std::vector<std::int16_t> audio; // interleaved left, right
    std::vector<std::uint32_t> rates;

    explicit CardFixture(std::uint32_t memoryKb = 1024) : card(clock, pic, {kBase, memoryKb, 5}) {
        card.setAudioSink([this](std::span<const std::int16_t> s, std::uint32_t rate) {
            audio.insert(audio.end(), s.begin(), s.end());
            rates.push_back(rate);
        });
    }

    void out(std::uint16_t offset, std::uint8_t v) { card.write(std::uint16_t(kBase + offset), v); }
    std::uint8_t in(std::uint16_t offset) { return card.read(std::uint16_t(kBase + offset)); }
    void reg8(std::uint8_t index, std::uint8_t v) {
        out(0x103, index);
        out(0x105, v);
    }
    void reg16(std::uint8_t index, std::uint16_t v) {
        out(0x103, index);
        card.write16(kBase + 0x104, v);
    }
    std::uint16_t read16(std::uint8_t index) {
        out(0x103, index);
        return card.read16(kBase + 0x104);
    }
    void dram(std::uint32_t address) {
        reg16(0x43, std::uint16_t(address));
        reg8(0x44, std::uint8_t(address >> 16));
    }
    void poke(std::uint32_t address, std::uint8_t v) {
        dram(address);
        out(0x107, v);
    }
    std::uint8_t peek(std::uint32_t address) {
        dram(address);
        return in(0x107);
    }
    void pokeBytes(std::uint32_t address, const std::vector<std::int8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) poke(address + std::uint32_t(i), std::uint8_t(bytes[i]));
    }

    // The card running with its DAC on, line out on, 14 voices.
    void start() {
        reg8(0x4C, 0x07);
        out(0x000, 0x00);
    }
    void voice(int n) { out(0x102, std::uint8_t(n)); }
    static std::uint16_t high(std::uint32_t a) { return std::uint16_t((a >> 7) & 0x1FFF); }
    static std::uint16_t low(std::uint32_t a) { return std::uint16_t((a & 0x7F) << 9); }
    // Programs the selected voice and starts it with `mode`.
    void play(std::uint8_t mode, std::uint32_t position, std::uint32_t loopStart, std::uint32_t end,
              std::uint16_t fc = 0x0400, std::uint16_t volume = 0xFFF0, std::uint8_t pan = 0) {
        reg8(0x00, std::uint8_t(mode | 0x02));
        reg16(0x01, fc);
        reg16(0x09, volume);
        reg8(0x0C, pan);
        reg16(0x02, high(loopStart));
        reg16(0x03, low(loopStart));
        reg16(0x04, high(end));
        reg16(0x05, low(end));
        reg16(0x0A, high(position));
        reg16(0x0B, low(position));
        reg8(0x00, mode);
    }

    // Moves the clock by whole output frames (at 14 voices) and mixes them.
    void runFrames(std::uint64_t frames) {
        framesRun += frames;
        clock.now = startTime + frameTime(framesRun - 1) + 1; // just past the last frame's time
        card.renderUpTo(clock.now);
    }
    pc::Time frameTime(std::uint64_t k) const { return pc::cyclesToTime(k * 14, pc::Gf1::kCrystalHz); }
    std::size_t frames() const { return audio.size() / 2; }
    std::int16_t left(std::size_t k) const { return audio[2 * k]; }
    std::int16_t right(std::size_t k) const { return audio[2 * k + 1]; }

    pc::Time startTime = 0;
    std::uint64_t framesRun = 0;
};

// --- Card memory ---

TEST(Gf1Memory, AnswersOnlyUpToItsInstalledSize) {
    for (std::uint32_t kb : {256u, 512u, 768u, 1024u}) {
        CardFixture f(kb);
        std::uint32_t size = kb * 1024;
        f.poke(size - 1, 0xAA);
        EXPECT_EQ(f.peek(size - 1), 0xAA) << kb;
        if (size < pc::Gf1::kMemoryBytes) {
            f.poke(size, 0xAA);
            EXPECT_EQ(f.peek(size), 0x00) << kb;
            EXPECT_EQ(f.card.state().memory[size], 0x00) << kb; // dropped, not aliased
            EXPECT_EQ(f.peek(size - 0x40000), 0x00) << kb;
        }
    }
}

TEST(Gf1Memory, AddressDoesNotAdvanceAndTakesTwentyBitsFromRegisters43And44) {
    CardFixture f;
    f.dram(0x12345);
    f.out(0x107, 0x11);
    f.out(0x107, 0x22); // same byte again
    EXPECT_EQ(f.card.state().memory[0x12345], 0x22);
    EXPECT_EQ(f.card.state().memory[0x12346], 0x00);
    EXPECT_EQ(f.in(0x107), 0x22);
    f.dram(0xF2345); // bits 7-4 of register 44h are not address bits
    f.reg8(0x44, 0xFF);
    f.out(0x107, 0x33);
    EXPECT_EQ(f.card.state().memory[0xF2345], 0x33);
}

// --- Ports and registers ---

TEST(Gf1Registers, VoiceRegistersReadBackAtIndexPlus80h) {
    CardFixture f;
    f.voice(3);
    f.reg16(0x01, 0x1234);
    f.reg16(0x02, 0x0246);
    f.reg16(0x03, 0x8A00);
    f.reg16(0x09, 0xEFF0);
    f.reg8(0x0C, 9);
    f.reg8(0x0D, 0x03);
    EXPECT_EQ(f.read16(0x81), 0x1234);
    EXPECT_EQ(f.read16(0x82), 0x0246);
    EXPECT_EQ(f.read16(0x83), 0x8A00);
    EXPECT_EQ(f.read16(0x89), 0xEFF0);
    f.out(0x103, 0x8C);
    EXPECT_EQ(f.in(0x105), 9);
    EXPECT_EQ(f.read16(0x8C), 0x0900); // an 8-bit register in the high byte of the data word
    f.out(0x103, 0x89);
    EXPECT_EQ(f.in(0x104), 0xF0);
    EXPECT_EQ(f.in(0x105), 0xEF);
    EXPECT_EQ(f.card.state().voices[3].loopStart, 0x02468A00u); // the 20.9 form of 12345h
    EXPECT_EQ(f.card.state().voices[2].frequency, 0);           // other voices untouched
}

TEST(Gf1Registers, ByteWritesToDataLowThenHighMakeOneWord) {
    CardFixture f;
    f.voice(0);
    f.out(0x103, 0x01);
    f.out(0x104, 0x34);
    EXPECT_EQ(f.card.state().voices[0].frequency, 0); // nothing until the high byte
    f.out(0x105, 0x12);
    EXPECT_EQ(f.card.state().voices[0].frequency, 0x1234);
    // A byte to data low alone does not reach an 8-bit register.
    f.out(0x103, 0x46);
    f.out(0x104, 0x00);
    f.reg8(0x46, 0xFE);
    f.out(0x103, 0x46);
    f.out(0x104, 0x00);
    EXPECT_EQ(f.card.state().global.timer1Count, 0xFE);
}

TEST(Gf1Registers, ActiveVoicesTakesTheLowBitsAsTheCountMinusOneAtLeast14) {
    struct Case {
        std::uint8_t written;
        std::uint8_t voices;
        std::uint32_t rateHz;
    };
    // 0Eh is what a program that writes the count itself sends: one voice more, 7% slower. 20h keeps
    // only its low bits, none of them set.
    for (Case c : {Case{0x00, 14, 44100}, Case{0x0D, 14, 44100}, Case{0x0E, 15, 41160}, Case{0x0F, 16, 38587},
                   Case{0x13, 20, 30870}, Case{0x1F, 32, 19293}, Case{0xCD, 14, 44100}, Case{0xD3, 20, 30870},
                   Case{0x20, 14, 44100}}) {
        CardFixture f;
        f.reg8(0x0E, c.written);
        EXPECT_EQ(f.card.state().global.activeVoices, c.voices) << int(c.written);
        EXPECT_EQ(f.card.outputRateHz(), c.rateHz) << int(c.written);
    }
}

TEST(Gf1Registers, PortsOutsideTheCardsDecodeReadFFh) {
    CardFixture f;
    EXPECT_EQ(f.in(0x000), 0xFF);
    EXPECT_EQ(f.in(0x10F), 0xFF);
    pc::Machine none;
    EXPECT_EQ(none.in8(kBase + 0x107), 0xFF);
    EXPECT_EQ(none.in16(kBase + 0x104), 0xFFFF);
}

TEST(Gf1Registers, LeavingRunForResetClearsTheVoicesButNotCardMemory) {
    CardFixture f;
    f.start();
    f.poke(0x100, 0x5A);
    f.voice(5);
    f.play(0x08, 0, 0, 10);
    EXPECT_EQ(f.card.state().voices[5].control, 0x08);
    f.reg8(0x4C, 0x00);
    EXPECT_EQ(f.card.state().voices[5].control, 0x03);
    EXPECT_EQ(f.card.state().voices[5].frequency, 0);
    EXPECT_EQ(f.card.state().memory[0x100], 0x5A);
}

// --- Gains ---

TEST(Gf1Gains, VolumeFollowsThePseudoLogCurve) {
    struct Case {
        std::uint16_t reg;
        double gain;
    };
    for (Case c : {Case{0xFFF0, 511.0 / 512}, Case{0xF000, 0.5}, Case{0xEFF0, 511.0 / 1024}, Case{0xE000, 0.25},
                   Case{0x8000, 1.0 / 256}, Case{0x0000, 0.0}}) {
        EXPECT_NEAR(pc::Gf1::volumeGain(c.reg) / 65536.0, c.gain, 1e-4) << std::hex << c.reg;
    }
    // Each step of the 12-bit value never lowers the gain.
    for (std::uint32_t v = 1; v < 4096; ++v)
        EXPECT_GE(pc::Gf1::volumeGain(std::uint16_t(v << 4)), pc::Gf1::volumeGain(std::uint16_t((v - 1) << 4)));
}

TEST(Gf1Gains, PanFollowsTheSquareRootLaw) {
    struct Case {
        std::uint8_t pan;
        double left, right;
    };
    for (Case c :
         {Case{0, 1.0, 0.0}, Case{6, 0.775, 0.632}, Case{7, 0.730, 0.683}, Case{9, 0.632, 0.775}, Case{15, 0.0, 1.0}}) {
        EXPECT_NEAR(pc::Gf1::panGain(c.pan, false) / 65536.0, c.left, 1e-3) << int(c.pan);
        EXPECT_NEAR(pc::Gf1::panGain(c.pan, true) / 65536.0, c.right, 1e-3) << int(c.pan);
    }
}

// --- Output ---

TEST(Gf1Output, NoFramesInResetThenExactlyOneFrameEvery14CrystalPeriods) {
    CardFixture f;
    f.clock.now = 5 * pc::kMillisecond;
    f.card.renderUpTo(f.clock.now);
    EXPECT_EQ(f.frames(), 0u); // held in reset
    f.start();
    f.startTime = f.clock.now;
    // Frame k is due at k x 14 / 617,400 s; it is made once the clock has passed that time.
    f.clock.now = f.startTime + f.frameTime(100);
    f.card.renderUpTo(f.clock.now);
    EXPECT_EQ(f.frames(), 100u);
    f.clock.now += 1;
    f.card.renderUpTo(f.clock.now);
    EXPECT_EQ(f.frames(), 101u);
    f.clock.now = f.startTime + pc::kSecond;
    f.card.renderUpTo(f.clock.now);
    EXPECT_EQ(f.frames(), 44100u);
    EXPECT_EQ(f.rates.back(), 44100u);
}

TEST(Gf1Output, TheFlushEventDeliversAudioEveryTenMilliseconds) {
    CardFixture f;
    EXPECT_EQ(f.card.nextEvent(), pc::kNever);
    f.start();
    pc::Time start = f.clock.now;
    for (int i = 1; i <= 3; ++i) {
        pc::Time next = f.card.nextEvent();
        EXPECT_EQ(next, start + i * 10 * pc::kMillisecond);
        f.clock.now = next;
        f.card.runUntil(next);
    }
    EXPECT_EQ(f.frames(), 1323u); // 30 ms at 44,100 Hz, the frame at exactly 30 ms not yet made
}

TEST(Gf1Output, AMachineHandsTheHostItsAudioSteadily) {
    pc::MachineConfig config;
    config.card = pc::Gf1Config{0x220, 1024, 5};
    pc::Machine m(config);
    std::vector<std::size_t> chunks;
    m.card()->setAudioSink([&](std::span<const std::int16_t> s, std::uint32_t rate) {
        EXPECT_EQ(rate, 44100u);
        chunks.push_back(s.size() / 2);
    });
    m.out8(0x220, 0x00); // line out on
    m.out8(0x323, 0x4C);
    m.out8(0x325, 0x07);
    pc::Time start = m.now();             // the card leaves reset
    m.advanceTo(start + pc::kSecond + 1); // the program waits a second without touching the card
    std::size_t total = 0;
    for (std::size_t n : chunks) {
        EXPECT_LE(n, 442u); // never more than 10 ms at once
        total += n;
    }
    EXPECT_EQ(total, 44100u); // up to the last flush, at exactly one second
    EXPECT_GE(chunks.size(), 100u);
    m.card()->renderUpTo(m.now());
    EXPECT_EQ(chunks.back(), 1u); // the frame due at one second
}

TEST(Gf1Output, ChangingTheVoiceCountKeepsTheFramesMadeAndChangesTheRate) {
    CardFixture f;
    f.start();
    f.startTime = f.clock.now;
    f.runFrames(10);
    f.reg8(0x0E, 0x1F);
    // The next frame is due 14 periods after frame 9; after it one every 32.
    f.clock.now = f.startTime + pc::cyclesToTime(10 * 14 + 32 * 5, pc::Gf1::kCrystalHz) + 1;
    f.card.renderUpTo(f.clock.now);
    EXPECT_EQ(f.frames(), 16u);
    EXPECT_EQ(f.rates.back(), 19293u);
}

TEST(Gf1Output, ANoteStartsOnTheFirstFrameAfterItsWrite) {
    CardFixture f;
    f.start();
    f.startTime = f.clock.now;
    f.pokeBytes(0, std::vector<std::int8_t>(64, 100));
    f.voice(0);
    f.play(0x0B, 0, 0, 63); // loaded, stopped
    f.runFrames(100);       // the clock is 1 ps past frame 99's time
    f.reg8(0x00, 0x08);     // start
    f.runFrames(10);
    ASSERT_EQ(f.frames(), 110u);
    for (std::size_t k = 0; k < 100; ++k) ASSERT_EQ(f.left(k), 0) << k;
    EXPECT_NE(f.left(100), 0);
}

TEST(Gf1Output, AOneShotVoiceStopsOnItsEndAddress) {
    CardFixture f;
    f.start();
    f.pokeBytes(0x1000, std::vector<std::int8_t>(20, 64));
    f.voice(1);
    f.play(0x00, 0x1000, 0x1000, 0x1000 + 19);
    f.runFrames(40);
    ASSERT_EQ(f.frames(), 40u);
    for (std::size_t k = 0; k < 40; ++k) EXPECT_EQ(f.left(k) != 0, k < 20) << k;
    const pc::Gf1::Voice& v = f.card.state().voices[1];
    EXPECT_TRUE(v.control & 0x01);
    EXPECT_EQ(v.position >> 9, 0x1000u + 19);
    f.out(0x103, 0x80);
    EXPECT_EQ(f.in(0x105) & 0x01, 0x01); // the stopped bit reads back
}

TEST(Gf1Output, AVoiceStartedAtOrPastItsEndPlaysOneSampleAndStops) {
    CardFixture f;
    f.start();
    f.pokeBytes(0, std::vector<std::int8_t>(16, 64));
    f.voice(0);
    f.play(0x00, 12, 0, 4);
    f.runFrames(5);
    EXPECT_NE(f.left(0), 0);
    for (std::size_t k = 1; k < 5; ++k) EXPECT_EQ(f.left(k), 0) << k;
    EXPECT_TRUE(f.card.state().voices[0].control & 0x01);
}

TEST(Gf1Output, ALoopingVoiceGoesOnFromItsLoopStart) {
    CardFixture f;
    f.start();
    std::vector<std::int8_t> ramp;
    for (int i = 0; i < 16; ++i) ramp.push_back(std::int8_t(8 * (i + 1)));
    f.pokeBytes(0x200, ramp);
    f.voice(2);
    f.play(0x08, 0x200, 0x200 + 10, 0x200 + 15); // plays 0..15, then 10..15 over and over
    f.runFrames(40);
    // Byte 8(i + 1) at FFF0h (gain 511/512) hard left, halved: 8 x 256 x 511/512 / 2 = 1022 a step;
    // the last byte, 80h, is -128: -16352.
    for (std::size_t k = 0; k < 40; ++k) {
        int index = k < 16 ? int(k) : 10 + int((k - 16) % 6);
        EXPECT_EQ(f.left(k), index < 15 ? 1022 * (index + 1) : -16352) << k;
    }
    EXPECT_FALSE(f.card.state().voices[2].control & 0x01);
}

TEST(Gf1Output, SamplesAreInterpolatedLinearly) {
    CardFixture f;
    f.start();
    f.pokeBytes(0, {0, 64, 64, 0});
    f.voice(0);
    f.play(0x00, 0, 0, 3, 0x0200); // half a sample a frame
    f.runFrames(4);
    const std::int32_t full = 8176; // 64 x 256 x 511/512 / 2
    EXPECT_EQ(f.left(0), 0);
    EXPECT_NEAR(f.left(1), full / 2, 1);
    EXPECT_EQ(f.left(2), full);
    EXPECT_EQ(f.left(3), full);
}

TEST(Gf1Output, SixteenBitVoicesReadWordsWithinTheirBank) {
    CardFixture f;
    f.start();
    // Sample 40010h of a 16-bit voice is the word at byte 40020h (bank 1, 2 x 10h).
    f.poke(0x40020, 0x00);
    f.poke(0x40021, 0x40);
    f.voice(0);
    f.play(0x04, 0x40010, 0x40010, 0x40010);
    f.runFrames(2);
    EXPECT_EQ(f.left(0), 8176); // 4000h x 511/512 / 2
    EXPECT_EQ(f.left(1), 0);
}

// Plays a looping square wave of 32 samples (16 high, 16 low) and measures its period in frames.
double squarePeriod(std::uint16_t fc) {
    CardFixture f;
    f.start();
    std::vector<std::int8_t> square(32, 100);
    std::fill(square.begin() + 16, square.end(), std::int8_t(-100));
    f.pokeBytes(0, square);
    f.voice(0);
    f.play(0x08, 0, 0, 31, fc);
    f.runFrames(4410);
    std::vector<std::size_t> rises;
    for (std::size_t k = 1; k < f.frames(); ++k)
        if (f.left(k - 1) < 0 && f.left(k) >= 0) rises.push_back(k);
    if (rises.size() < 2) return 0;
    return double(rises.back() - rises.front()) / double(rises.size() - 1);
}

TEST(Gf1Output, PitchFollowsTheFrequencyControl) {
    EXPECT_DOUBLE_EQ(squarePeriod(0x0400), 32.0);
    EXPECT_DOUBLE_EQ(squarePeriod(0x0800), 16.0);
    EXPECT_DOUBLE_EQ(squarePeriod(0x0200), 64.0);
    EXPECT_NEAR(squarePeriod(0x0300), 32.0 * 4 / 3, 0.05);
    EXPECT_NEAR(squarePeriod(0x0401), 32.0, 0.001); // bit 0 is not part of FC
}

std::int16_t steadyLeft(std::uint16_t volume, std::uint8_t pan, bool right = false) {
    CardFixture f;
    f.start();
    f.pokeBytes(0, std::vector<std::int8_t>(8, 120));
    f.voice(0);
    f.play(0x08, 0, 0, 7, 0x0400, volume, pan);
    f.runFrames(20);
    return right ? f.right(19) : f.left(19);
}

TEST(Gf1Output, VolumeFFF0hIsTwiceTheAmplitudeOfEFF0h) {
    double ratio = double(steadyLeft(0xFFF0, 0)) / steadyLeft(0xEFF0, 0);
    EXPECT_NEAR(ratio, 2.0, 0.01);
    EXPECT_NEAR(double(steadyLeft(0xFFF0, 0)) / steadyLeft(0xDFF0, 0), 4.0, 0.02);
    EXPECT_EQ(steadyLeft(0x0000, 0), 0);
}

TEST(Gf1Output, PanZeroIsLeftOnlyAndFifteenRightOnly) {
    EXPECT_GT(steadyLeft(0xFFF0, 0), 15000);
    EXPECT_EQ(steadyLeft(0xFFF0, 0, true), 0);
    EXPECT_EQ(steadyLeft(0xFFF0, 15), 0);
    EXPECT_GT(steadyLeft(0xFFF0, 15, true), 15000);
    // One full voice hard left peaks at -6 dBFS: the sum is halved.
    EXPECT_EQ(steadyLeft(0xFFF0, 0), 15330); // 120 x 256 x 511/512 / 2
}

TEST(Gf1Output, VoicesAreSummedHalvedAndClipped) {
    CardFixture f;
    f.start();
    f.pokeBytes(0, std::vector<std::int8_t>(8, 127));
    f.pokeBytes(8, std::vector<std::int8_t>(8, -128));
    for (int v = 0; v < 3; ++v) {
        f.voice(v);
        f.play(0x08, 0, 0, 7);
    }
    f.voice(3);
    f.play(0x08, 8, 8, 15, 0x0400, 0xFFF0, 15);
    f.voice(4);
    f.play(0x08, 8, 8, 15, 0x0400, 0xFFF0, 15);
    f.voice(5);
    f.play(0x08, 8, 8, 15, 0x0400, 0xFFF0, 15);
    f.voice(14); // not among the 14 active voices: never heard
    f.play(0x08, 0, 0, 7, 0x0400, 0xFFF0, 15);
    f.runFrames(4);
    EXPECT_EQ(f.left(3), 32767);
    EXPECT_EQ(f.right(3), -32768);
}

TEST(Gf1Output, NothingLeavesWithTheDacOffOrLineOutOffWhileVoicesMoveOn) {
    for (int mute = 0; mute < 2; ++mute) {
        CardFixture f;
        f.start();
        if (mute == 0)
            f.reg8(0x4C, 0x05); // running, DAC off
        else
            f.out(0x000, 0x02); // line out off
        f.pokeBytes(0, std::vector<std::int8_t>(100, 100));
        f.voice(0);
        f.play(0x00, 0, 0, 99);
        f.runFrames(50);
        EXPECT_EQ(f.frames(), 0u) << mute;
        EXPECT_EQ(f.card.state().voices[0].position >> 9, 50u) << mute;
        // Output on again: the voice is heard where it has got to, on the same frame grid.
        if (mute == 0)
            f.reg8(0x4C, 0x07);
        else
            f.out(0x000, 0x00);
        f.runFrames(60);
        EXPECT_EQ(f.frames(), 60u) << mute;
        for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(f.left(k) != 0, k < 50) << mute << " " << k;
    }
}

TEST(Gf1Output, TheDriversResetKeepsTheHostStreamAtOneRate) {
    CardFixture f;
    f.start();
    f.startTime = f.clock.now;
    f.runFrames(10);
    f.out(0x000, 0x03);
    f.reg8(0x0E, 0x1F);
    f.runFrames(100);
    f.reg8(0x0E, 0x0D);
    f.out(0x000, 0x00);
    f.runFrames(120);
    for (std::uint32_t r : f.rates) EXPECT_EQ(r, 44100u);
    EXPECT_GT(f.frames(), 20u);
}

// --- Timers ---

struct TimerFixture : CardFixture {
    void arm(std::uint8_t count, std::uint8_t irqEnable) {
        out(0x000, 0x08); // latches on
        reg8(0x4C, 0x07);
        reg8(0x46, count);
        reg8(0x45, irqEnable);
        out(0x008, 0x04);
        out(0x009, 0x01); // start timer 1
    }
    void runTo(pc::Time t) {
        while (card.nextEvent() <= t) {
            clock.now = card.nextEvent();
            card.runUntil(clock.now);
        }
        clock.now = t;
    }
    bool irqRequested() const { return pic.state().master.irr & (1u << 5); }
};

TEST(Gf1Timers, TimerOneFiresEvery80usPerCountAndRaisesTheCardsLine) {
    for (auto [count, period] : {std::pair{0xFE, 160 * pc::kMicrosecond}, std::pair{0x00, 20480 * pc::kMicrosecond}}) {
        TimerFixture f;
        f.arm(std::uint8_t(count), 0x04);
        pc::Time start = f.clock.now;
        f.runTo(start + period - 1);
        EXPECT_FALSE(f.irqRequested()) << count;
        EXPECT_EQ(f.in(0x006) & 0x04, 0) << count;
        f.runTo(start + period);
        EXPECT_TRUE(f.irqRequested()) << count;
        EXPECT_EQ(f.in(0x006) & 0x04, 0x04) << count;
        EXPECT_EQ(f.in(0x008) & 0x40, 0x40) << count;
        EXPECT_EQ(f.card.state().timers[0].nextExpiry, start + 2 * period) << count; // reloaded
    }
}

TEST(Gf1Timers, TheLineStaysQuietWithoutItsEnables) {
    struct Case {
        std::uint8_t irqEnable;
        std::uint8_t mixControl;
        std::uint8_t reset;
    };
    for (Case c : {Case{0x02, 0x08, 0x07}, Case{0x04, 0x00, 0x07}, Case{0x04, 0x08, 0x03}}) {
        TimerFixture f;
        f.arm(0xFE, c.irqEnable);
        f.out(0x000, c.mixControl);
        f.reg8(0x4C, c.reset);
        f.runTo(f.clock.now + pc::kMillisecond);
        EXPECT_FALSE(f.irqRequested()) << int(c.irqEnable) << " " << int(c.mixControl) << " " << int(c.reset);
        EXPECT_EQ(f.in(0x008) & 0x40, 0x40); // the AdLib-style flag sets anyway
    }
}

TEST(Gf1Timers, ClearingTheEnableClearsTheStatusAndBase9ClearsTheFlags) {
    TimerFixture f;
    f.arm(0xFE, 0x04);
    f.runTo(f.clock.now + 200 * pc::kMicrosecond);
    EXPECT_EQ(f.in(0x006) & 0x04, 0x04);
    f.reg8(0x45, 0x00);
    EXPECT_EQ(f.in(0x006) & 0x04, 0);
    f.out(0x009, 0x80);
    EXPECT_EQ(f.in(0x008) & 0x40, 0);
    f.out(0x009, 0x00); // stop
    EXPECT_EQ(f.card.state().timers[0].nextExpiry, pc::kNever);
}

TEST(Gf1Timers, AMachineDeliversTheCardsInterrupt) {
    pc::MachineConfig config;
    config.card = pc::Gf1Config{0x240, 256, 7};
    pc::Machine m(config);
    int count = 0;
    pc::FarPtr handler = m.installRoutine(0x5000, [&](pc::Regs&) {
        ++count;
        m.out8(0x20, 0x20);
    });
    m.memory().writeFar(0, 0x0F * 4, handler);
    m.out8(0x21, std::uint8_t(m.in8(0x21) & ~0x80));
    m.out8(0x240, 0x08);
    m.out8(0x343, 0x4C);
    m.out8(0x345, 0x07);
    m.out8(0x343, 0x46);
    m.out8(0x345, 0xFE);
    m.out8(0x343, 0x45);
    m.out8(0x345, 0x04);
    m.out8(0x248, 0x04);
    m.out8(0x249, 0x01);
    m.advanceTo(m.now() + 10 * pc::kMillisecond);
    EXPECT_NEAR(count, 62, 1); // 6,250 a second
}

} // namespace
