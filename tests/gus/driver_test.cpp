#include "gus/driver.h"
#include "native/machine_platform.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using pc::BusAccess;
using pc::Direction;

pc::MachineConfig withCard(std::uint16_t port, std::uint32_t memoryKb = 1024) {
    pc::MachineConfig config;
    config.card = pc::Gf1Config{port, memoryKb, 5};
    return config;
}

// A machine with its bus accesses recorded.
struct Traced {
    pc::Machine machine;
    native::MachinePlatform platform{machine, 0x1000};
    std::vector<BusAccess> trace;
    explicit Traced(const pc::MachineConfig& config = {}) : machine(config) {
        machine.setTraceSink([this](const BusAccess& a) { trace.push_back(a); });
    }
    // The accesses to the card's port range at `base`, as (offset, width, direction, value).
    std::vector<BusAccess> at(std::uint16_t base) const {
        std::vector<BusAccess> out;
        for (BusAccess a : trace) {
            std::uint16_t o = std::uint16_t(a.port - base);
            if (o <= 0x0F || (o >= 0x100 && o <= 0x10F)) {
                a.port = o;
                a.time = 0;
                out.push_back(a);
            }
        }
        return out;
    }
    // The values written to one register (index written to base+103h, then data).
    std::vector<std::uint16_t> registerWrites(std::uint16_t base, std::uint8_t index) const {
        std::vector<std::uint16_t> out;
        std::optional<std::uint8_t> selected;
        for (const BusAccess& a : at(base)) {
            if (a.direction != Direction::Out) continue;
            if (a.port == 0x103)
                selected = std::uint8_t(a.value);
            else if ((a.port == 0x104 || a.port == 0x105) && selected == index)
                out.push_back(a.value);
        }
        return out;
    }
};

BusAccess out8(std::uint16_t offset, std::uint16_t v) { return {0, offset, 8, Direction::Out, v}; }
BusAccess out16(std::uint16_t offset, std::uint16_t v) { return {0, offset, 16, Direction::Out, v}; }
BusAccess in8(std::uint16_t offset, std::uint16_t v) { return {0, offset, 8, Direction::In, v}; }

// --- Detection ---

TEST(Gf1Detect, CheckingAPortWritesAAhToAddressZeroAndReadsItBack) {
    Traced t(withCard(0x220));
    gus::Gf1Driver d(t.platform);
    EXPECT_TRUE(d.gf1CheckPort(0x220));
    // clang-format off
    std::vector<BusAccess> expected = {
        out8(0x103, 0x4C), out8(0x105, 0x07),
        out8(0x103, 0x43), out16(0x104, 0x0000), out8(0x103, 0x44), out8(0x105, 0x00), out8(0x107, 0xAA),
        out8(0x103, 0x43), out16(0x104, 0x0000), out8(0x103, 0x44), out8(0x105, 0x00), in8(0x107, 0xAA),
    };
    // clang-format on
    EXPECT_EQ(t.at(0x220), expected);
    EXPECT_FALSE(d.gf1CheckPort(0x230));
}

TEST(Gf1Detect, ProbingSettlesOnTheFirstCardIn210hTo260hOrder) {
    Traced t(withCard(0x220));
    pc::Gf1 second(t.machine.clock(), t.machine.pic(), {0x240, 1024, 7});
    t.machine.bus().map(0x240, 0x24F, second);
    t.machine.bus().map(0x340, 0x34F, second);
    gus::Gf1Driver d(t.platform);
    gus::DetectResult r = d.gf1Detect(0, 0);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.basePort, 0x220);
    EXPECT_EQ(d.state().basePort, 0x220);
    EXPECT_EQ(r.memoryKb, 1024);
    EXPECT_FALSE(t.at(0x210).empty());
    EXPECT_TRUE(t.at(0x230).empty());
    EXPECT_TRUE(t.at(0x240).empty());
    EXPECT_EQ(second.state().memory[0], 0x00); // never touched
}

TEST(Gf1Detect, ProbingFindsALaterCardAndFailsWithNone) {
    {
        Traced t(withCard(0x260, 256));
        gus::Gf1Driver d(t.platform);
        gus::DetectResult r = d.gf1Detect(0, 0);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.basePort, 0x260);
        EXPECT_EQ(r.memoryKb, 256);
        for (std::uint16_t p : {0x210, 0x220, 0x230, 0x240, 0x250})
            EXPECT_EQ(t.registerWrites(p, 0x4C), std::vector<std::uint16_t>{0x07}) << std::hex << p;
    }
    {
        Traced t;
        gus::Gf1Driver d(t.platform);
        gus::DetectResult r = d.gf1Detect(0, 0);
        EXPECT_FALSE(r.found);
        // Nothing but the six checks: no reset, no sizing.
        for (std::uint16_t p : {0x210, 0x220, 0x230, 0x240, 0x250, 0x260}) {
            EXPECT_EQ(t.at(p).size(), 12u) << std::hex << p;
            EXPECT_TRUE(t.registerWrites(p, 0x0E).empty()) << std::hex << p;
        }
    }
}

TEST(Gf1Detect, AGivenPortIsTheOnlyOneTried) {
    for (std::uint16_t given : {0x220, 0x230}) {
        Traced t(withCard(0x220));
        gus::Gf1Driver d(t.platform);
        gus::DetectResult r = d.gf1Detect(gus::kDetectGivenPort, given);
        EXPECT_EQ(r.found, given == 0x220);
        for (const BusAccess& a : t.trace) {
            std::uint16_t base = std::uint16_t(a.port >= 0x300 ? a.port - 0x100 : a.port) & 0xFFF0;
            EXPECT_EQ(base, given) << std::hex << a.port;
        }
        if (given == 0x230) {
            EXPECT_EQ(t.trace.size(), 12u); // the check alone, nothing reset
        }
    }
}

TEST(Gf1Detect, MemorySizingStopsAtTheFirstAddressThatDoesNotAnswer) {
    struct Case {
        std::uint32_t installedKb;
        std::uint16_t reported;
        std::vector<std::uint16_t> highWrites; // register 44h after the reset
    };
    for (const Case& c : {Case{256, 256, {4, 4}}, Case{512, 512, {4, 4, 8, 8}}, Case{768, 768, {4, 4, 8, 8, 0xC, 0xC}},
                          Case{1024, 1024, {4, 4, 8, 8, 0xC, 0xC}}}) {
        Traced t(withCard(0x240, c.installedKb));
        gus::Gf1Driver d(t.platform);
        gus::DetectResult r = d.gf1Detect(gus::kDetectGivenPort, 0x240);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.memoryKb, c.reported);
        EXPECT_EQ(d.state().cardMemoryKb, c.reported);
        std::vector<std::uint16_t> high = t.registerWrites(0x240, 0x44);
        high.erase(high.begin(), high.begin() + 2); // the check's two
        EXPECT_EQ(high, c.highWrites) << c.installedKb;
        // The test bytes stay where they answered.
        for (std::uint32_t a = 0x40000; a < c.installedKb * 1024; a += 0x40000)
            EXPECT_EQ(t.machine.card()->state().memory[a], 0xAA) << std::hex << a;
    }
}

// --- Reset ---

TEST(Gf1Reset, WritesItsRegistersInOrder) {
    Traced t(withCard(0x220));
    gus::Gf1Driver d(t.platform);
    ASSERT_TRUE(d.gf1CheckPort(0x220));
    t.trace.clear();
    d.gf1Reset();
    std::vector<BusAccess> expected = {out8(0x000, 0x03), out8(0x103, 0x4C), out8(0x105, 0x07), out8(0x103, 0x0E),
                                       out8(0x105, 0x1F)};
    for (int v = 31; v >= 0; --v) {
        expected.push_back(out8(0x102, std::uint16_t(v)));
        expected.push_back(out8(0x103, 0x00));
        expected.push_back(out8(0x105, 0x03));
        expected.push_back(out8(0x103, 0x0D));
        expected.push_back(out8(0x105, 0x03));
    }
    expected.push_back(out8(0x103, 0x0E));
    expected.push_back(out8(0x105, 0x0D));
    expected.push_back(out8(0x000, 0x00));
    EXPECT_EQ(t.at(0x220), expected);
}

TEST(Gf1Reset, LeavesEveryVoiceStoppedWithItsRampStoppedAndOutputOn) {
    pc::Machine m(withCard(0x220));
    native::MachinePlatform p{m, 0x1000};
    gus::Gf1Driver d(p);
    ASSERT_TRUE(d.gf1Detect(0, 0).found);
    // Start a few voices, then reset again as the player's stop does.
    for (std::uint8_t v : {0, 13, 31}) {
        d.gf1SelectVoice(v);
        d.gf1WriteVolume(0xFFF0);
        d.gf1WriteFrequency(0x0400);
        d.gf1RestartVoice(0x08, 0, 0, 100);
    }
    d.gf1Reset();
    const pc::Gf1::State& s = m.card()->state();
    for (int v = 0; v < 32; ++v) {
        EXPECT_EQ(s.voices[std::size_t(v)].control & 0x03, 0x03) << v;
        EXPECT_EQ(s.voices[std::size_t(v)].rampControl & 0x03, 0x03) << v;
    }
    EXPECT_EQ(s.ports.mixControl & 0x03, 0x00);
    EXPECT_EQ(s.global.reset, 0x07);
    EXPECT_EQ(s.global.activeVoices, 14);
    EXPECT_EQ(m.card()->outputRateHz(), 44100u);
}

// --- Upload ---

TEST(Gf1Upload, TwoBytesAcrossA64KBoundaryRewriteRegister44h) {
    Traced t(withCard(0x220));
    gus::Gf1Driver d(t.platform);
    ASSERT_TRUE(d.gf1CheckPort(0x220));
    t.trace.clear();
    const std::uint8_t bytes[] = {0x12, 0x34};
    d.gf1Upload(bytes, 0xFFFF);
    // clang-format off
    std::vector<BusAccess> expected = {
        out8(0x103, 0x43), out16(0x104, 0xFFFF), out8(0x103, 0x44), out8(0x105, 0x00),
        out8(0x107, 0x12), out8(0x103, 0x44), out8(0x105, 0x01), out8(0x103, 0x43), out16(0x104, 0x0000),
        out8(0x107, 0x34), out8(0x103, 0x43), out16(0x104, 0x0001),
    };
    // clang-format on
    EXPECT_EQ(t.at(0x220), expected);
    EXPECT_EQ(t.machine.card()->state().memory[0xFFFF], 0x12);
    EXPECT_EQ(t.machine.card()->state().memory[0x10000], 0x34);
}

TEST(Gf1Upload, NothingForACountOfZero) {
    Traced t(withCard(0x220));
    gus::Gf1Driver d(t.platform);
    d.gf1CheckPort(0x220);
    t.trace.clear();
    d.gf1Upload(std::span<const std::uint8_t>{}, 0x1000);
    d.gf1Upload(pc::FarPtr{0, 0x2000}, 0, 0x1000);
    EXPECT_TRUE(t.trace.empty());
}

TEST(Gf1Upload, SeventyThousandBytesArriveWholeFromHostAndFromPcMemory) {
    std::vector<std::uint8_t> data(70000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + i / 251);
    for (int source = 0; source < 2; ++source) {
        pc::Machine m(withCard(0x220));
        native::MachinePlatform p{m, 0x1000};
        gus::Gf1Driver d(p);
        ASSERT_TRUE(d.gf1Detect(0, 0).found);
        const std::uint32_t cardStart = 0x1FFF0; // crosses 20000h
        if (source == 0) {
            d.gf1Upload(data, cardStart);
        } else {
            // From 2000:FFF0h on: the source crosses two 64 KB segments.
            pc::FarPtr from{0xFFF0, 0x2000};
            for (std::size_t i = 0; i < data.size(); ++i) m.memory().write8(from.linear() + std::uint32_t(i), data[i]);
            d.gf1Upload(from, std::uint32_t(data.size()), cardStart);
        }
        const std::vector<std::uint8_t>& mem = m.card()->state().memory;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), mem.begin() + cardStart)) << source;
        EXPECT_EQ(mem[cardStart - 1], 0x00);
        EXPECT_EQ(mem[cardStart + data.size()], 0x00);
    }
}

// --- Voice programming ---

TEST(Gf1Voice, AddressesAreWrittenAsHighAndLowParts) {
    EXPECT_EQ(gus::gf1VoiceAddress(0x12345), (gus::VoiceAddress{0x0246, 0x8A00}));
    EXPECT_EQ(gus::gf1VoiceAddress(0xFFFFF), (gus::VoiceAddress{0x1FFF, 0xFE00}));
    EXPECT_EQ(gus::gf1VoiceAddress(0), (gus::VoiceAddress{0, 0}));
}

TEST(Gf1Voice, RestartStopsWritesLoopEndPositionThenRuns) {
    Traced t(withCard(0x220));
    gus::Gf1Driver d(t.platform);
    d.gf1CheckPort(0x220);
    d.gf1SelectVoice(3);
    t.trace.clear();
    d.gf1RestartVoice(0x08, 0x12345, 0x00080, 0x20000);
    // clang-format off
    std::vector<BusAccess> expected = {
        out8(0x103, 0x00), out8(0x105, 0x0A),
        out8(0x103, 0x02), out16(0x104, 0x0001), out8(0x103, 0x03), out16(0x104, 0x0000),
        out8(0x103, 0x04), out16(0x104, 0x0400), out8(0x103, 0x05), out16(0x104, 0x0000),
        out8(0x103, 0x0A), out16(0x104, 0x0246), out8(0x103, 0x0B), out16(0x104, 0x8A00),
        out8(0x103, 0x00), out8(0x105, 0x08),
    };
    // clang-format on
    EXPECT_EQ(t.at(0x220), expected);
    const pc::Gf1::Voice& v = t.machine.card()->state().voices[3];
    EXPECT_EQ(v.position >> 9, 0x12345u);
    EXPECT_EQ(v.loopStart >> 9, 0x80u);
    EXPECT_EQ(v.end >> 9, 0x20000u);
    EXPECT_EQ(v.control, 0x08);
}

// A card with a sample in its memory, and the driver that plays it.
struct Playing {
    pc::Machine machine{withCard(0x220)};
    native::MachinePlatform platform{machine, 0x1000};
    gus::Gf1Driver driver{platform};
    std::vector<std::int16_t> audio;
    Playing() {
        machine.card()->setAudioSink(
            [this](std::span<const std::int16_t> s, std::uint32_t) { audio.insert(audio.end(), s.begin(), s.end()); });
        EXPECT_TRUE(driver.gf1Detect(0, 0).found);
        driver.gf1Upload(std::vector<std::uint8_t>(1000, 0x50), 0x100);
        driver.gf1SelectVoice(0);
        driver.gf1WriteVolume(0xFFF0);
        driver.gf1WriteFrequency(0x0400);
        driver.gf1WritePan(6);
    }
    const pc::Gf1::Voice& voice() { return machine.card()->state().voices[0]; }
    std::size_t soundingFrames() const {
        std::size_t n = 0;
        for (std::size_t k = 0; k < audio.size(); k += 2) n += audio[k] != 0;
        return n;
    }
};

TEST(Gf1Voice, AOneShotSampleStopsAtItsEndAndALoopGoesOnFromItsLoopStart) {
    {
        Playing p;
        p.driver.gf1RestartVoice(0x00, 0x100, 0x100, 0x100 + 999);
        p.machine.advanceTo(p.machine.now() + 100 * pc::kMillisecond);
        EXPECT_EQ(p.voice().control & 0x01, 0x01);
        EXPECT_EQ(p.voice().position >> 9, 0x100u + 999);
        EXPECT_EQ(p.soundingFrames(), 1000u);
    }
    {
        Playing p;
        p.driver.gf1RestartVoice(0x08, 0x100, 0x100 + 500, 0x100 + 999);
        p.machine.advanceTo(p.machine.now() + 100 * pc::kMillisecond);
        EXPECT_EQ(p.voice().control & 0x01, 0x00);
        EXPECT_GE(p.voice().position >> 9, 0x100u + 500);
        EXPECT_LE(p.voice().position >> 9, 0x100u + 999);
        EXPECT_GT(p.soundingFrames(), 4000u); // 100 ms at 44,100 Hz, all of it sounding
        // Cutting the voice: the mode with bits 0 and 1.
        p.driver.gf1WriteVoiceControl(0x08 | 0x03);
        std::size_t before = p.soundingFrames();
        p.machine.advanceTo(p.machine.now() + 20 * pc::kMillisecond);
        EXPECT_EQ(p.soundingFrames(), before);
    }
}

TEST(Gf1Voice, PlayerAccessesReachTheirRegistersAndPorts) {
    pc::Machine m(withCard(0x220));
    native::MachinePlatform p{m, 0x1000};
    gus::Gf1Driver d(p);
    ASSERT_TRUE(d.gf1Detect(0, 0).found);
    d.gf1SetActiveVoices(0x13);
    EXPECT_EQ(m.card()->outputRateHz(), 30870u);
    d.gf1SelectVoice(9);
    d.gf1WritePan(9);
    EXPECT_EQ(m.card()->state().voices[9].pan, 9);
    d.gf1SetMixControl(0x0A);
    EXPECT_EQ(m.card()->state().ports.mixControl, 0x0A);
    d.gf1WriteRegister8(gus::kTimer1Count, 0xFE);
    d.gf1SelectRegister(gus::kTimer1Count);
    d.gf1WriteDataLow8(0x00);
    EXPECT_EQ(m.card()->state().global.timer1Count, 0xFE);
    d.gf1WritePort(gus::kTimerControl, 0x04);
    d.gf1WritePort(gus::kTimerData, 0x01);
    EXPECT_TRUE(m.card()->state().timers[0].running);
}

} // namespace
