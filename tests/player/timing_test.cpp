// Replay timing: the interval timer with the clock chained, the card's timer, external calls.
#include "fixture.h"
#include "native/frame_pull.h"

#include <cmath>

namespace player::test {
namespace {

ModuleBuilder oneNote() {
    ModuleBuilder b;
    b.sample(1, {500, 64}).cell(0, 0, 0, 1, 428);
    return b;
}

TEST(ExternalMode, StartValuesFollowTheCallRate) {
    struct Case {
        std::uint8_t rate;
        std::uint16_t reload, factor, accumulator, step;
        double ticksPerSecond;
    };
    for (const Case& c : {Case{70, 8960, 1828, 4480, 6398, 49.98}, Case{100, 12800, 1280, 6400, 4480, 35.0}}) {
        Rig rig;
        ASSERT_TRUE(rig.loadMemory(oneNote()).ok);
        std::uint32_t address = rig.player.playerStart(std::uint16_t(0x8000 | c.rate));
        EXPECT_NE(address, 0u);
        const PlayerState& s = rig.s();
        EXPECT_EQ(s.tempoReload, c.reload);
        EXPECT_EQ(s.externalFactor, c.factor);
        EXPECT_EQ(s.tempoAccumulator, c.accumulator);
        EXPECT_EQ(s.tempoStep, c.step);
        // 100 seconds of calls.
        for (int i = 0; i < c.rate * 100; ++i) rig.player.playerTick();
        EXPECT_NEAR(rig.player.position().ticks, c.ticksPerSecond * 100, 1.0) << int(c.rate);
        // The address is playerTick's: segment low, offset high.
        pc::FarPtr tick{std::uint16_t(address >> 16), std::uint16_t(address)};
        std::uint32_t before = rig.player.position().ticks;
        pc::Regs r;
        for (int i = 0; i < c.rate; ++i) rig.m.farCall(tick, r);
        EXPECT_NEAR(rig.player.position().ticks - before, c.ticksPerSecond, 1.0);
    }
}

TEST(ExternalMode, TheTempoRuleIncludesTheRate) {
    Rig rig;
    ASSERT_TRUE(rig.loadMemory(oneNote()).ok);
    rig.player.playerStart(0x8000 | 100);
    rig.engine().setTempo(125);
    EXPECT_EQ(rig.s().tempoStep, 6400);
    std::uint32_t before = rig.player.position().ticks;
    for (int i = 0; i < 1000; ++i) rig.player.playerTick();
    EXPECT_NEAR(rig.player.position().ticks - before, 500, 1);
}

TEST(ExternalMode, RatesBelowTwoStartNothing) {
    for (std::uint16_t rate : {0, 1}) {
        Rig rig;
        ASSERT_TRUE(rig.loadMemory(oneNote()).ok);
        EXPECT_EQ(rig.player.playerStart(std::uint16_t(0x8000 | rate)), 0u);
        EXPECT_EQ(rig.s().timingMode, TimingMode::none);
        rig.player.playerTick();
        EXPECT_EQ(rig.player.position().ticks, 0u);
    }
}

// A host pulling frames calls playerTick at the rate external mode was started with, also after
// a restart at another rate.
TEST(ExternalMode, FramesPulledAfterARestartAtAnotherRateCallAtTheNewRate) {
    auto ticksInTwoSecondsAt70 = [](bool first100) {
        ModelRig rig;
        EXPECT_TRUE(rig.load(oneNote()).ok);
        native::FramePull pull(rig.m, rig.player);
        std::vector<std::int16_t> second(2 * 44100);
        if (first100) {
            rig.player.playerStart(0x8000 | 100);
            pull.read(second);
        }
        rig.player.playerStart(0x8000 | 70);
        std::uint32_t before = rig.player.position().ticks;
        pull.read(second);
        pull.read(second);
        return rig.player.position().ticks - before;
    };
    EXPECT_NEAR(ticksInTwoSecondsAt70(false), 100, 1);
    EXPECT_NEAR(ticksInTwoSecondsAt70(true), 100, 1);
}

TEST(PlayerStart, WritesThePanOfAll32Voices) {
    Rig rig;
    ASSERT_TRUE(rig.loadMemory(oneNote()).ok);
    for (auto& v : rig.card.voices) v[0x0C] = 0xFF;
    rig.player.playerStart(0x8000 | 70);
    for (int v = 0; v < 32; ++v) EXPECT_EQ(rig.card.voiceRegister(v, 0x0C), (v % 4 == 0 || v % 4 == 3) ? 6 : 9) << v;
    EXPECT_EQ(rig.card.mixControl.back(), 0x00);
}

struct IntervalTimer : ::testing::Test {
    Rig rig;
    pc::FarPtr biosClock;
    void SetUp() override {
        ASSERT_TRUE(rig.loadMemory(oneNote()).ok);
        biosClock = rig.m.memory().readFar(0, 0x20);
    }
    std::uint32_t biosTicks() { return rig.m.bios().tickCount(); }
    void run(pc::Time t) { rig.m.advanceTo(rig.m.now() + t); }
};

TEST_F(IntervalTimer, FiftyTicksASecondWithTheBiosClockKeepingItsRate) {
    rig.player.playerStart(kStartChainClock);
    EXPECT_EQ(rig.m.pit().divisor(), 0x0952u);
    EXPECT_EQ(rig.s().tempoStep, 6400);
    std::uint32_t clock = biosTicks();
    run(10 * pc::kSecond);
    EXPECT_NEAR(rig.player.position().ticks, 500, 1);
    EXPECT_NEAR(biosTicks() - clock, 182, 1); // 18.2 a second
    // Rows every six ticks: 83 rows in 10 s, the first on the sixth tick.
    EXPECT_EQ(rig.demo().orderPosition, 0);
    EXPECT_EQ(rig.demo().rowOffset / 16, (500 - 6) / 6 % 64 + 0);

    rig.player.playerStop();
    EXPECT_EQ(rig.m.pit().divisor(), 65536u);
    EXPECT_EQ(rig.m.memory().readFar(0, 0x20), biosClock);
    std::uint32_t ticks = rig.player.position().ticks;
    clock = biosTicks();
    run(10 * pc::kSecond);
    EXPECT_EQ(rig.player.position().ticks, ticks);
    EXPECT_NEAR(biosTicks() - clock, 182, 1);
}

TEST_F(IntervalTimer, ProgramsCounter0AndPutsItBack) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> timerWrites;
    rig.m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.direction == pc::Direction::Out && a.port >= 0x40 && a.port <= 0x43)
            timerWrites.push_back({a.port, a.value});
    });
    rig.player.playerStart(kStartChainClock);
    EXPECT_EQ(timerWrites,
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x43, 0x36}, {0x40, 0x52}, {0x40, 0x09}}));
    timerWrites.clear();
    rig.player.playerStop();
    rig.m.setTraceSink({});
    EXPECT_EQ(timerWrites,
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
}

TEST_F(IntervalTimer, EachInterruptIsEndedOnceWhetherChainedOrNot) {
    rig.player.playerStart(kStartChainClock);
    int endOfInterrupts = 0;
    rig.m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.port == 0x20 && a.direction == pc::Direction::Out && a.value == 0x20) ++endOfInterrupts;
    });
    run(pc::kSecond);
    rig.m.setTraceSink({});
    EXPECT_NEAR(endOfInterrupts, 500, 1); // the chained ones by the BIOS handler, the rest by the player
}

TEST_F(IntervalTimer, WithoutChainingTheClockStandsStill) {
    rig.player.playerStart(0);
    std::uint32_t clock = biosTicks();
    run(2 * pc::kSecond);
    EXPECT_NEAR(rig.player.position().ticks, 100, 1);
    EXPECT_EQ(biosTicks(), clock);
    rig.player.playerStop();
    EXPECT_EQ(rig.m.memory().readFar(0, 0x20), biosClock);
}

TEST(CardTimer, EachInterruptLatches00hForTimer1AndRestartsIt) {
    Rig rig;
    ASSERT_TRUE(rig.loadMemory(oneNote()).ok);
    rig.player.playerStart(kStartCardTimer);
    EXPECT_EQ(rig.card.globals[0x46], 0xE7);
    rig.card.dataLowBytes.clear();
    rig.card.portWrites.clear();
    pc::Regs r;
    rig.engine().cardTimerHandler(r);
    ASSERT_EQ(rig.card.dataLowBytes.size(), 1u);
    EXPECT_EQ(rig.card.dataLowBytes[0].what, 0x46);
    EXPECT_EQ(rig.card.dataLowBytes[0].value, 0x00);
    EXPECT_EQ(rig.card.globals[0x46], 0xE7) << "the count set at start stays";
    ASSERT_EQ(rig.card.portWrites.size(), 1u);
    EXPECT_EQ(rig.card.portWrites[0].what, 0x009);
    EXPECT_EQ(rig.card.portWrites[0].value, 0x01);
    rig.player.playerStop();
}

// The card's timer, on the machine's own GF1 model: the same rows at the same times as the
// interval timer, within one tick.
std::vector<std::pair<pc::Time, std::uint32_t>> rowTimes(std::uint16_t startFlags, int irq) {
    pc::Gf1Config card;
    card.irq = irq;
    pc::Machine m(pc::MachineConfig{card, {"ULTRASND=220,1,1," + std::to_string(irq) + ",7"}});
    pc::LoadedProgram program = m.dos().loadTrimmed();
    native::MachinePlatform platform(m, program.imageSegment);
    Player player(platform);
    if (!player.playerInit(7, 0, program.psp).ok) {
        ADD_FAILURE() << "the machine's GF1 model does not answer detection";
        return {};
    }
    ModuleBuilder b;
    b.sample(1, {500, 64}).orders({0, 0}).cell(0, 0, 0, 1, 428).cell(0, 5, 0, 0, 0, 0xF, 3);
    std::vector<std::uint8_t> bytes = b.bytes();
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = std::uint16_t(bytes.size() / 16 + 1);
    m.intr(0x21, r);
    m.memory().copyIn(r.ax, 0, bytes);
    if (!player.playerLoad(kLoadMemory, {0, r.ax}, 0).ok) return {};
    player.playerSetVolume(64);
    std::uint8_t vector = std::uint8_t(irq < 8 ? 0x08 + irq : 0x68 + irq);
    std::uint16_t maskPort = irq < 8 ? 0x21 : 0xA1;
    pc::FarPtr previous = m.memory().readFar(0, std::uint16_t(vector * 4));
    // The slave's lines reach the processor through line 2 of the master: masked here, so that
    // the card-timer mode opens it for a slave line and must close it again.
    if (irq >= 8) m.out8(0x21, std::uint8_t(m.in8(0x21) | 0x04));
    std::uint8_t mask = m.in8(maskPort);
    std::uint8_t masterMask = m.in8(0x21);
    player.playerStart(startFlags);
    if (startFlags & kStartCardTimer) {
        EXPECT_FALSE(m.pic().masked(irq)) << "irq " << irq;
        EXPECT_NE(m.memory().readFar(0, std::uint16_t(vector * 4)), previous);
        EXPECT_EQ(m.pit().divisor(), 65536u) << "the interval timer keeps its rate";
    }
    std::vector<std::pair<pc::Time, std::uint32_t>> rows;
    std::uint32_t last = 0xFFFFFFFF;
    pc::Time start = m.now();
    while (m.now() - start < 5 * pc::kSecond) {
        m.advanceTo(m.now() + 100 * pc::kMicrosecond);
        Position p = player.position();
        std::uint32_t at = std::uint32_t(p.order) << 8 | p.row;
        if (at != last) rows.push_back({m.now() - start, at});
        last = at;
    }
    player.playerStop();
    EXPECT_EQ(m.memory().readFar(0, std::uint16_t(vector * 4)), previous) << "irq " << irq;
    EXPECT_EQ(m.in8(maskPort), mask) << "irq " << irq;
    EXPECT_EQ(m.in8(0x21), masterMask) << "irq " << irq;
    EXPECT_EQ(m.card()->state().global.timerControl & 0x04, 0) << "timer 1 interrupts off";
    return rows;
}

TEST(CardTimer, GivesTheSameRowsAtTheSameTimesAsTheIntervalTimer) {
    for (int irq : {5, 11}) {
        auto card = rowTimes(kStartCardTimer, irq);
        auto pit = rowTimes(0, irq);
        ASSERT_GT(pit.size(), 40u);
        ASSERT_GE(card.size(), pit.size() - 1) << "irq " << irq;
        for (std::size_t i = 0; i + 1 < pit.size(); ++i) {
            EXPECT_EQ(card[i].second, pit[i].second) << "row " << i << " irq " << irq;
            EXPECT_NEAR(double(card[i].first), double(pit[i].first), double(20 * pc::kMillisecond))
                << "row " << i << " irq " << irq;
        }
    }
}

// The card's active voices set the rate it mixes at and the voices it mixes. A 20-channel module
// whose only notes are on channel 19, one on every row.
ModuleBuilder lastOfTwentyChannels() {
    ModuleBuilder b("20CH", 20);
    b.sample(1, {500, 64});
    for (int row = 0; row < 64; ++row) b.cell(0, row, 19, 1, 428);
    return b;
}

double loudness(native::FramePull& pull, std::size_t frames) {
    std::vector<std::int16_t> samples(2 * frames);
    pull.read(samples);
    double sum = 0;
    for (std::int16_t v : samples) sum += double(v) * v;
    return std::sqrt(sum / double(samples.size()));
}

TEST(ActiveVoices, ARestartedWideModuleKeepsItsRateAndItsLastChannel) {
    ModelRig rig;
    ASSERT_TRUE(rig.load(lastOfTwentyChannels()).ok);
    native::FramePull pull(rig.m, rig.player);
    for (bool stopFirst : {false, true}) {
        ASSERT_NE(rig.player.playerStart(0x8000 | 70), 0u);
        EXPECT_GT(loudness(pull, 30870 / 2), 100.0);
        if (stopFirst) rig.player.playerStop();
        ASSERT_NE(rig.player.playerStart(0x8000 | 70), 0u); // a start while playing stops first
        EXPECT_EQ(rig.card().outputRateHz(), 30870u) << stopFirst;
        EXPECT_EQ(PlayerInternals::state(rig.player).outputRate, 30870u);
        EXPECT_GT(loudness(pull, 30870 / 2), 100.0) << "channel 19 is mixed, stop first " << stopFirst;
        rig.player.playerStop();
    }
}

TEST(ActiveVoices, ANarrowModuleAfterAWideOneGoesBackTo14Voices) {
    ModelRig rig;
    ASSERT_TRUE(rig.load(lastOfTwentyChannels()).ok);
    EXPECT_EQ(rig.card().outputRateHz(), 30870u);
    ASSERT_TRUE(rig.load(oneNote()).ok);
    EXPECT_EQ(rig.card().state().global.activeVoices, 14);
    EXPECT_EQ(rig.card().outputRateHz(), 44100u);
    EXPECT_EQ(PlayerInternals::state(rig.player).outputRate, 44100u);
}

} // namespace
} // namespace player::test
