/*
 * Runs the timer, the interrupt controller and the keyboard in virtual time and checks how many
 * interrupts arrive, when, and in what order. The timer tests hook vector 08h with a routine that
 * counts or records and then calls the BIOS handler, so the BIOS work goes on underneath. Masks
 * and divisors are set through the ports as a program would set them.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

namespace {

// Counts the interrupts on `vector` over `seconds` of virtual time.
int countInterrupts(pc::Machine& m, std::uint8_t vector, pc::Time span) {
    int count = 0;
    pc::FarPtr previous = m.memory().readFar(0, std::uint16_t(vector * 4));
    // The hook sends no end of interrupt itself; it leaves that and the tick count to the handler
    // it chains to.
    pc::FarPtr counter = m.installRoutine(0x5000, [&, previous](pc::Regs& r) {
        ++count;
        m.farCall(previous, r);
    });
    m.memory().writeFar(0, std::uint16_t(vector * 4), counter);
    m.advanceTo(m.now() + span);
    // The routine refers to the local count, so the vector must be put back before this function
    // returns.
    m.memory().writeFar(0, std::uint16_t(vector * 4), previous);
    return count;
}

void setDivisor(pc::Machine& m, std::uint16_t divisor) {
    // Selects channel 0, low byte then high byte, square wave; the two data writes must follow in
    // that order.
    m.out8(0x43, 0x36);
    m.out8(0x40, std::uint8_t(divisor));
    m.out8(0x40, std::uint8_t(divisor >> 8));
}

TEST(Timer, StandardDivisorGivesEighteenPointTwoTicksAndTheBiosCountsThem) {
    pc::Machine m;
    std::uint32_t before = m.bios().tickCount();
    int n = countInterrupts(m, 0x08, 10 * pc::kSecond);
    // 1,193,182 / 65536 = 18.2065 a second.
    EXPECT_EQ(n, 182);
    EXPECT_EQ(m.bios().tickCount() - before, 182u);
    // A full 16-bit count is 65536, which does not fit the 16-bit register and so is reported as
    // 10000h.
    EXPECT_EQ(m.pit().divisor(), 0x10000u);
}

TEST(Timer, Divisor0952hGivesAboutFiveHundredInterruptsASecond) {
    pc::Machine m;
    setDivisor(m, 0x0952);
    EXPECT_EQ(m.pit().divisor(), 0x0952u);
    int n = countInterrupts(m, 0x08, 100 * pc::kSecond);
    EXPECT_NEAR(n, 50008, 1); // 1,193,182 / 2386 = 500.076
}

TEST(Timer, InterruptsFallAtExactMultiplesOfTheDivisor) {
    pc::Machine m;
    setDivisor(m, 0x0952);
    pc::Time start = m.now();
    std::vector<pc::Time> times;
    pc::FarPtr previous = m.memory().readFar(0, 0x20);
    m.memory().writeFar(0, 0x20, m.installRoutine(0x5000, [&](pc::Regs& r) {
        times.push_back(m.now());
        m.farCall(previous, r);
    }));
    m.advanceTo(start + 10 * pc::kMillisecond);
    // A period is 2386 / 1,193,182 s, about 1.9997 ms, so the fifth interrupt falls at 9.998 ms,
    // just inside the 10 ms.
    ASSERT_EQ(times.size(), 5u);
    // Each time is worked out from the start, not from the one before, so rounding cannot add up.
    for (std::size_t k = 0; k < times.size(); ++k)
        EXPECT_EQ(times[k], start + pc::cyclesToTime((k + 1) * 0x952, pc::Pit::kInputHz)) << k;
}

TEST(InterruptController, AMaskedLineDeliversNothingAndItsRequestWaitsForTheUnmask) {
    pc::Machine m;
    m.out8(0x21, std::uint8_t(m.in8(0x21) | 0x01));
    int n = countInterrupts(m, 0x08, pc::kSecond);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(m.pic().state().master.irr & 0x01) << "the edge is latched while masked";

    int delivered = 0;
    pc::FarPtr previous = m.memory().readFar(0, 0x20);
    m.memory().writeFar(0, 0x20, m.installRoutine(0x5000, [&](pc::Regs& r) {
        ++delivered;
        m.farCall(previous, r);
    }));
    m.out8(0x21, std::uint8_t(m.in8(0x21) & ~0x01));
    // About 18 edges came while the line was masked, but one request bit holds them all, so one
    // interrupt follows.
    EXPECT_EQ(delivered, 1) << "the pending request arrives once the line is unmasked";
}

TEST(InterruptController, NoInterruptsWhileTheCpuHasThemDisabled) {
    pc::Machine m;
    m.cli();
    EXPECT_EQ(countInterrupts(m, 0x08, pc::kSecond), 0);
    std::uint32_t before = m.bios().tickCount();
    m.sti(); // the latched request is taken at once
    EXPECT_EQ(m.bios().tickCount(), before + 1);
}

TEST(InterruptController, PriorityAndEndOfInterrupt) {
    pc::Pic pic;
    pic.write(0x21, 0x00);
    pic.write(0xA1, 0x00);
    pic.raise(1);
    pic.raise(0);
    EXPECT_EQ(pic.acknowledge(), 0x08); // line 0 first
    EXPECT_EQ(pic.pendingVector(), -1) << "line 1 waits behind line 0 in service";
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.acknowledge(), 0x09);
    pic.write(0x20, 0x20);

    pic.raise(10); // slave line 2: vector 72h through the cascade
    EXPECT_EQ(pic.acknowledge(), 0x72);
    EXPECT_EQ(pic.state().master.isr, 0x04);
    EXPECT_EQ(pic.state().slave.isr, 0x04);
}

TEST(Keyboard, PressesWhileLineOneIsMaskedAreDropped) {
    pc::Machine m;
    m.out8(0x21, std::uint8_t(m.in8(0x21) | 0x02));
    m.keyboard().press(0x1E);
    m.out8(0x21, std::uint8_t(m.in8(0x21) & ~0x02));
    // Unlike a timer edge, a key pressed under the mask leaves no request to deliver later.
    EXPECT_EQ(m.keyboard().state().dropped, 1u);
    EXPECT_FALSE(m.pic().state().master.irr & 0x02);

    m.keyboard().press(0x1E);
    m.advanceTo(m.now() + pc::kMicrosecond);
    EXPECT_FALSE(m.keyboard().state().outputFull) << "the BIOS handler read the scan code";
}

} // namespace
