#include "native/machine_platform.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

namespace {

// A port whose value changes at known times, to see the poll rule at work.
class Clockwork : public pc::IoDevice {
  public:
    explicit Clockwork(const pc::Clock& clock) : clock_(clock) {}
    std::uint8_t read(std::uint16_t) override { return clock_.now >= flip ? 1 : 0; }
    void write(std::uint16_t, std::uint8_t) override {}
    // Before the flip the device promises its value up to that time. Afterwards it returns 0, a
    // time already past, so a later read has nothing to skip to.
    pc::Time stableUntil(std::uint16_t) const override { return clock_.now < flip ? flip : 0; }
    pc::Time flip = 5 * pc::kMillisecond;

  private:
    const pc::Clock& clock_;
};

TEST(Machine, PortAccessesTakeBusTimeAndForegroundWorkTakesNone) {
    pc::Machine m;
    const pc::Time bus = pc::MachineConfig{}.busAccessTime;
    pc::Time t0 = m.now();
    for (int i = 0; i < 1000; ++i) m.memory().write8(0x5000, std::uint16_t(i), 1);
    EXPECT_EQ(m.now(), t0);
    // A write and a read cost one bus access each, so the two add 2 us.
    m.out8(0x80, 0);
    m.in8(0x80);
    EXPECT_EQ(m.now(), t0 + 2 * bus);
    EXPECT_EQ(bus, pc::kMicrosecond);
}

// A byte or a word of video memory, read or written, is one cycle of the 16-bit card, a
// doubleword two, by the machine's memory and by the program's platform alike; addresses the
// window does not decode (mode 03h's is B8000h-BFFFFh) take none.
TEST(Machine, VideoMemoryAccessesTakeTheCardsCycles) {
    const pc::Time cycle = 500 * pc::kNanosecond;
    EXPECT_EQ(pc::MachineConfig{}.videoCycleTime, cycle);
    struct Case {
        const char* what;
        int cycles;
        void (*make)(pc::Machine&, platform::Platform&);
    };
    const Case cases[] = {
        {"byte write", 1, [](pc::Machine& m, platform::Platform&) { m.memory().write8(0xB800, 0, 0x41); }},
        {"byte read", 1, [](pc::Machine& m, platform::Platform&) { m.memory().read8(0xB800, 0); }},
        {"word write", 1, [](pc::Machine& m, platform::Platform&) { m.memory().write16(0xB800, 2, 0x0741); }},
        {"word read", 1, [](pc::Machine& m, platform::Platform&) { m.memory().read16(0xB800, 2); }},
        {"doubleword write", 2, [](pc::Machine& m, platform::Platform&) { m.memory().write32(0xB800, 4, 1); }},
        {"doubleword read", 2, [](pc::Machine& m, platform::Platform&) { m.memory().read32(0xB800, 4); }},
        {"the program's byte read", 1, [](pc::Machine&, platform::Platform& p) { p.read8(0xB800, 0); }},
        {"the program's word read", 1, [](pc::Machine&, platform::Platform& p) { p.read16(0xB800, 2); }},
        {"the program's word write", 1, [](pc::Machine&, platform::Platform& p) { p.write16(0xB800, 2, 0x0741); }},
        {"the program's doubleword read", 2, [](pc::Machine&, platform::Platform& p) { p.read32(0xB800, 4); }},
        {"the program's doubleword write", 2, [](pc::Machine&, platform::Platform& p) { p.write32(0xB800, 4, 1); }},
        {"outside the window", 0,
         [](pc::Machine& m, platform::Platform& p) {
             m.memory().write8(0xA000, 0, 1);
             m.memory().read16(0xA000, 0);
             p.read32(0xA000, 4);
         }},
    };
    for (const Case& c : cases) {
        pc::Machine m;
        native::MachinePlatform p{m, 0x1000};
        const pc::Time t0 = m.now();
        c.make(m, p);
        EXPECT_EQ(m.now(), t0 + c.cycles * cycle) << c.what;
    }
}

TEST(Machine, APollThatWouldReadTheSameValueSkipsToTheChange) {
    pc::Machine m;
    Clockwork dev(m.clock());
    m.bus().map(0x300, 0x300, dev);
    m.out8(0x21, 0xFF); // no timer interrupts in the way
    int polls = 0;
    while (m.in8(0x300) == 0) ++polls;
    EXPECT_EQ(m.now(), dev.flip) << "returns at the exact time of the change";
    // The first read returns 0 and is counted. The second skips to the flip and returns 1, which
    // ends the loop.
    EXPECT_EQ(polls, 1);
}

// Like the display-enable bit: the value flips every 10 us.
class Toggle : public pc::IoDevice {
  public:
    static constexpr pc::Time kPeriod = 10 * pc::kMicrosecond;
    explicit Toggle(const pc::Clock& clock) : clock_(clock) {}
    std::uint8_t read(std::uint16_t) override { return std::uint8_t((clock_.now / kPeriod) & 1); }
    void write(std::uint16_t, std::uint8_t) override {}
    // The next multiple of the period strictly after now: at 13 us it is (1 + 1) x 10 = 20 us, and
    // at exactly 20 us it is 30 us.
    pc::Time stableUntil(std::uint16_t) const override { return (clock_.now / kPeriod + 1) * kPeriod; }

  private:
    const pc::Clock& clock_;
};

TEST(Machine, APollOfAPortThatKeepsChangingReturnsAtEachChangeWithItsNewValue) {
    pc::Machine m;
    Toggle dev(m.clock());
    m.bus().map(0x300, 0x300, dev);
    m.out8(0x21, 0xFF);
    std::vector<pc::BusAccess> trace;
    // Set after the mask write, so the trace holds just the polls: one first read and 100 more.
    m.setTraceSink([&](const pc::BusAccess& a) { trace.push_back(a); });
    m.in8(0x300);
    for (int k = 1; k <= 100; ++k) {
        std::uint8_t v = m.in8(0x300);
        ASSERT_EQ(m.now(), k * Toggle::kPeriod) << "poll " << k;
        ASSERT_EQ(v, k & 1) << "poll " << k;
    }
    EXPECT_EQ(trace.size(), 101u) << "one access each";
    EXPECT_EQ(trace.back().time, 100 * Toggle::kPeriod);
}

TEST(Machine, InterruptsThatFallDuringAPollRunAtTheirTimesInOrder) {
    pc::Machine m;
    Clockwork dev(m.clock());
    dev.flip = 200 * pc::kMillisecond;
    m.bus().map(0x300, 0x300, dev);
    std::vector<pc::Time> ticks;
    pc::FarPtr bios = m.memory().readFar(0, 0x20);
    m.memory().writeFar(0, 0x20, m.installRoutine(0x5000, [&](pc::Regs& r) {
        ticks.push_back(m.now());
        m.farCall(bios, r);
    }));
    while (m.in8(0x300) == 0) {}
    ASSERT_EQ(ticks.size(), 3u); // 54.9 ms apart
    for (std::size_t k = 0; k < ticks.size(); ++k)
        EXPECT_EQ(ticks[k], pc::cyclesToTime((k + 1) * 65536, pc::Pit::kInputHz));
    EXPECT_GE(m.now(), dev.flip);
}

// A timer interrupt that falls inside an access runs at its own time; the access's own time
// still passes after the handler, so the access ends the handler's time after it would have.
TEST(Machine, AnInterruptDuringABusAccessRunsAtItsTimeAndTheAccessEndsAfterIt) {
    struct Case {
        const char* what;
        pc::Time access;
        void (*make)(pc::Machine&);
    };
    const Case cases[] = {
        {"a port read", pc::kMicrosecond, [](pc::Machine& m) { m.in8(0x80); }},
        {"a port write", pc::kMicrosecond, [](pc::Machine& m) { m.out8(0x80, 0); }},
        {"a byte of video memory", 500 * pc::kNanosecond, [](pc::Machine& m) { m.memory().write8(0xB800, 0, 1); }},
        {"a word of video memory", 500 * pc::kNanosecond, [](pc::Machine& m) { m.memory().read16(0xB800, 0); }},
    };
    for (const Case& c : cases) {
        pc::Machine m;
        // Divisor 12: the first interrupt 10.057 us after the divisor's write.
        m.out8(0x43, 0x36);
        m.out8(0x40, 12);
        m.out8(0x40, 0);
        const pc::Time due = m.now() + pc::cyclesToTime(12, pc::Pit::kInputHz);
        pc::Time ran = 0;
        m.memory().writeFar(0, 0x20, m.installRoutine(0x5000, [&](pc::Regs&) {
            ran = m.now();
            m.out8(0x80, 0);
            m.out8(0x80, 0);
            m.out8(0x20, 0x20); // three accesses: 3 us
        }));
        while (m.now() + c.access <= due) c.make(m);
        const pc::Time start = m.now();
        c.make(m);
        EXPECT_EQ(ran, due) << c.what;
        EXPECT_EQ(m.now(), start + c.access + 3 * pc::kMicrosecond) << c.what;
    }
}

// The host's advanceTo moves the clock to a time, not by one: a handler that runs in the way ends
// where it ends, or the clock stops at the time asked for.
TEST(Machine, AdvanceToEndsAtItsTargetOrAtTheEndOfAHandlerPastIt) {
    pc::Machine m;
    m.out8(0x43, 0x36);
    m.out8(0x40, 12);
    m.out8(0x40, 0);
    const pc::Time due = m.now() + pc::cyclesToTime(12, pc::Pit::kInputHz);
    m.memory().writeFar(0, 0x20, m.installRoutine(0x5000, [&](pc::Regs&) {
        for (int i = 0; i < 5; ++i) m.out8(0x80, 0);
        m.out8(0x20, 0x20);
        m.out8(0x21, 0x01); // no more ticks
    }));
    m.advanceTo(due + pc::kMicrosecond);
    EXPECT_EQ(m.now(), due + 7 * pc::kMicrosecond);
    m.advanceTo(m.now() + 100 * pc::kMicrosecond);
    EXPECT_EQ(m.now(), due + 107 * pc::kMicrosecond);
}

TEST(Machine, AnEmptyBusReadsFFAndTheTraceRecordsEveryAccess) {
    pc::Machine m;
    std::vector<pc::BusAccess> trace;
    m.setTraceSink([&](const pc::BusAccess& a) { trace.push_back(a); });
    EXPECT_EQ(m.in8(0x220), 0xFF);
    // A word write is traced as one access of width 16, not as two bytes.
    m.out16(0x3C4, 0x0F02);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].port, 0x220);
    EXPECT_EQ(trace[0].direction, pc::Direction::In);
    EXPECT_EQ(trace[0].value, 0xFF);
    EXPECT_EQ(trace[1].width, 16);
    EXPECT_EQ(trace[1].value, 0x0F02);
    EXPECT_LT(trace[0].time, trace[1].time);
}

TEST(Machine, SoftwareInterruptsRunTheRoutineTheVectorNames) {
    pc::Machine m;
    pc::FarPtr p = m.installRoutine(0x6000, [](pc::Regs& r) { r.ax = std::uint16_t(r.ax + 1); });
    m.memory().writeFar(0, 0x60 * 4, p);
    pc::Regs r;
    r.ax = 41;
    m.intr(0x60, r);
    EXPECT_EQ(r.ax, 42);
    // A vector that points nowhere is survived.
    m.memory().writeFar(0, 0x61 * 4, pc::FarPtr{0x1234, 0x5678});
    m.intr(0x61, r);
    // The registers come back as they were, so 42 is still the result of the earlier call.
    EXPECT_EQ(r.ax, 42);
}

TEST(Machine, AHaltRequestStopsTheProgramAtItsNextAccess) {
    pc::Machine m;
    pc::LoadedProgram p = m.dos().load({});
    int accesses = 0;
    int code = m.run(p, [&](pc::Regs&) {
        for (;;) {
            m.in8(0x80);
            // The request takes effect at the next port access and not here. The eleventh read
            // doesn't return to the loop, so the count stays at 10 and run gives -1.
            if (++accesses == 10) m.requestHalt();
        }
    });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(accesses, 10);
}

} // namespace
