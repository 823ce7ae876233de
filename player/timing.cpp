// Replay timing. Whatever the source (the interval timer at about 500 interrupts a second, the
// card's timer 1 at 500, or the host's calls at its own rate), a 16-bit accumulator counts down
// by tempoStep and each borrow is one replay tick: f x tempoStep / tempoReload ticks a second,
// 50 at tempo 125.
//
// Interval timer: divisor 0952h (2386, 500.08 Hz). With chainClock every 27th or 28th interrupt
// (each carry of a 16-bit sum of 0952h) goes on to the BIOS clock handler, which keeps 18.2 Hz.
#include "player/engine.h"

#include <algorithm>

namespace player {

namespace {

constexpr std::uint16_t kPicMasterCommand = 0x20;
constexpr std::uint16_t kPicMasterMask = 0x21;
constexpr std::uint8_t kCascadeLine = 0x04; // the master's line 2, which the slave is wired to
constexpr std::uint16_t kPicSlaveCommand = 0xA0;
constexpr std::uint16_t kPicSlaveMask = 0xA1;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint16_t kPitControl = 0x43;
constexpr std::uint16_t kPitCounter0 = 0x40;
constexpr std::uint8_t kPitCounter0Mode3 = 0x36; // counter 0, low then high byte, mode 3, binary
constexpr std::uint8_t kClockVector = 0x08;
constexpr std::uint16_t kPitReload = 0xFA09;
constexpr std::uint16_t kCardReload = 0xFA00;
constexpr std::uint16_t kStartStep = 0x1900; // the tempo rule's value for 125
// Timer 1 counts 80 us steps up to 256: 256 - 25 gives 2 ms, the 500 interrupts a second that
// kCardReload is made for. The count set at start stays: the byte that each interrupt writes to
// the data-low port only latches there, and nothing writes the register again.
constexpr std::uint8_t kTimer1Count = 0xE7;
constexpr std::uint8_t kTimer1IrqEnable = 0x04; // register 45h
// Mix control: line in and out on, and the board's IRQ and DMA latches on, without which the
// card's interrupt never reaches its line.
constexpr std::uint8_t kMixLatchesOn = 0x08;

bool usableCardLine(std::uint8_t irq) { return (irq >= 3 && irq <= 7) || (irq >= 9 && irq <= 15); }

} // namespace

std::uint16_t tempoStepFor(std::uint16_t tempoReload, std::uint8_t tempo) {
    return std::uint16_t(std::uint32_t(tempoReload) * tempo / kTempoDivisor);
}

void Engine::setTempo(std::uint8_t tempo) {
    std::uint16_t step = tempoStepFor(s_.tempoReload, tempo);
    if (s_.timingMode == TimingMode::external) step = std::uint16_t(std::uint32_t(step) * s_.externalFactor / 256);
    s_.tempoStep = step;
    s_.tempo = tempo;
}

void Engine::setPans() {
    for (std::uint8_t voice = 0; voice < kChannelRecords; ++voice) {
        driver_.gf1SelectVoice(voice);
        driver_.gf1WritePan(std::uint8_t(s_.panTable[voice] / 16));
    }
}

std::uint32_t Engine::playerStart(std::uint16_t flags) {
    if (!s_.moduleLoaded || !s_.cardReady) return 0;
    if (s_.timingMode != TimingMode::none) playerStop();
    // A reset since the load (playerStop) has set the card back to 14 voices.
    std::uint8_t voices = std::max<std::uint8_t>(s_.moduleInfo.channelCount, 14);
    if (s_.activeVoices != voices) setActiveVoices(voices);
    if (flags & kStartExternal) return startExternal(std::uint8_t(flags & 0xFF));

    m_.cli();
    bool cardTimer = (flags & kStartCardTimer) && usableCardLine(s_.cardIrq);
    platform::FarPtr handler = cardTimer ? startCardTimer() : startIntervalTimer(flags & kStartChainClock);
    s_.previousHandler = m_.readFar(0, std::uint16_t(s_.hookedVector * 4));
    m_.writeFar(0, std::uint16_t(s_.hookedVector * 4), handler);

    s_.clockAccumulator = 0;
    s_.clockStep = kPitDivisor;
    s_.tempoAccumulator = s_.tempoReload;
    s_.tempoStep = kStartStep;
    s_.tempo = 125;
    startReplay();
    setPans();
    driver_.gf1SetMixControl(cardTimer ? kMixLatchesOn : 0x00);
    m_.sti();
    return 0;
}

// No vector and no timer: the host calls playerTick `rate` times a second. Returns its address.
std::uint32_t Engine::startExternal(std::uint8_t rate) {
    if (rate < 2) return 0;
    s_.timingMode = TimingMode::external;
    s_.externalRate = rate;
    s_.chainClock = false;
    s_.tempoReload = std::uint16_t(rate * 128);
    s_.externalFactor = std::uint16_t(128000 / rate);
    s_.tempoAccumulator = std::uint16_t(s_.tempoReload / 2);
    s_.tempoStep = std::uint16_t(896u * s_.externalFactor / 256);
    s_.tempo = 125;
    startReplay();
    setPans();
    driver_.gf1SetMixControl(0x00);
    return std::uint32_t(tickAddress_.offset) << 16 | tickAddress_.segment;
}

// Counter 0 at divisor 0952h on vector 08h. Returns the handler for the vector.
platform::FarPtr Engine::startIntervalTimer(bool chainClock) {
    s_.timingMode = TimingMode::intervalTimer;
    s_.chainClock = chainClock;
    s_.hookedVector = kClockVector;
    s_.tempoReload = kPitReload;
    m_.out8(kPitControl, kPitCounter0Mode3);
    m_.out8(kPitCounter0, std::uint8_t(kPitDivisor & 0xFF));
    m_.out8(kPitCounter0, std::uint8_t(kPitDivisor >> 8));
    return pitHandlerAddress_;
}

// The card's timer 1 on the card's IRQ line. Returns the handler for that line's vector.
platform::FarPtr Engine::startCardTimer() {
    std::uint8_t irq = s_.cardIrq;
    bool slave = irq >= 8;
    s_.timingMode = TimingMode::cardTimer;
    s_.chainClock = false;
    s_.hookedVector = std::uint8_t(slave ? 0x68 + irq : 0x08 + irq);
    s_.acknowledgePort = slave ? kPicSlaveCommand : kPicMasterCommand;
    s_.maskPort = slave ? kPicSlaveMask : kPicMasterMask;
    s_.maskBit = std::uint8_t(1u << (irq & 7));
    s_.tempoReload = kCardReload;
    driver_.gf1SetMixControl(0x1A);
    driver_.gf1WritePort(gus::kIrqDmaControl, 0x24);
    driver_.gf1WriteRegister8(gus::kTimer1Count, kTimer1Count);
    driver_.gf1WriteRegister8(gus::kTimerIrqControl, kTimer1IrqEnable);
    // The card's own line, at the controller it is wired to; a slave line also needs the
    // cascade line 2 of the master open.
    std::uint8_t mask = m_.in8(s_.maskPort);
    s_.lineWasMasked = mask & s_.maskBit;
    m_.out8(s_.maskPort, std::uint8_t(mask & ~s_.maskBit));
    if (slave) {
        std::uint8_t master = m_.in8(kPicMasterMask);
        s_.cascadeWasMasked = master & kCascadeLine;
        m_.out8(kPicMasterMask, std::uint8_t(master & ~kCascadeLine));
    }
    driver_.gf1SetMixControl(0x0A);
    driver_.gf1WritePort(gus::kTimerControl, 0x04);
    driver_.gf1WritePort(gus::kTimerData, 0x01);
    return cardTimerAddress_;
}

// One step of the accumulator; true when it borrowed and a tick ran.
bool Engine::accumulate() {
    std::uint16_t before = s_.tempoAccumulator;
    s_.tempoAccumulator = std::uint16_t(before - s_.tempoStep);
    if (s_.tempoStep <= before) return false;
    s_.tempoAccumulator = std::uint16_t(s_.tempoAccumulator + s_.tempoReload);
    replayTick();
    return true;
}

void Engine::pitHandler(platform::Regs& regs) {
    accumulate();
    if (s_.chainClock) {
        std::uint32_t sum = std::uint32_t(s_.clockAccumulator) + s_.clockStep;
        s_.clockAccumulator = std::uint16_t(sum);
        if (sum > 0xFFFF) {
            m_.farCall(s_.previousHandler, regs); // it ends the interrupt itself
            return;
        }
    }
    m_.out8(kPicMasterCommand, kEndOfInterrupt);
}

void Engine::cardTimerHandler(platform::Regs&) {
    accumulate();
    driver_.gf1SelectRegister(gus::kTimer1Count);
    driver_.gf1WriteDataLow8(0x00);
    driver_.gf1WritePort(gus::kTimerData, 0x01);
    m_.out8(s_.acknowledgePort, kEndOfInterrupt);
    if (s_.acknowledgePort == kPicSlaveCommand) m_.out8(kPicMasterCommand, kEndOfInterrupt);
}

void Engine::playerTick() {
    if (s_.timingMode != TimingMode::external) return;
    accumulate();
}

void Engine::playerStop() {
    TimingMode mode = s_.timingMode;
    if (mode == TimingMode::intervalTimer || mode == TimingMode::cardTimer) {
        m_.cli();
        if (mode == TimingMode::intervalTimer) {
            m_.out8(kPitControl, kPitCounter0Mode3);
            m_.out8(kPitCounter0, 0x00);
            m_.out8(kPitCounter0, 0x00);
        } else {
            stopCardTimer();
        }
        m_.writeFar(0, std::uint16_t(s_.hookedVector * 4), s_.previousHandler);
        m_.sti();
    }
    s_.timingMode = TimingMode::none;
    s_.externalRate = 0;
    if (s_.cardReady) {
        driver_.gf1Reset();
        s_.activeVoices = 14;
    }
}

// The card's timer interrupt off, and its lines masked again where they were.
void Engine::stopCardTimer() {
    driver_.gf1WriteRegister8(gus::kTimerIrqControl, 0x00);
    if (s_.lineWasMasked) m_.out8(s_.maskPort, std::uint8_t(m_.in8(s_.maskPort) | s_.maskBit));
    if (s_.cascadeWasMasked) m_.out8(kPicMasterMask, std::uint8_t(m_.in8(kPicMasterMask) | kCascadeLine));
    s_.lineWasMasked = s_.cascadeWasMasked = false;
}

} // namespace player
