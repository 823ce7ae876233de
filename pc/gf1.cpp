// The GF1 card's ports, registers and timers. The voices and the mixer are in gf1_mixer.cpp.
#include "pc/gf1.h"

#include "pc/machine.h"
#include "pc/pic.h"

#include <algorithm>

namespace pc {

namespace {

// Offsets from the base port.
constexpr std::uint16_t kMixControl = 0x000;
constexpr std::uint16_t kIrqStatus = 0x006;
constexpr std::uint16_t kAdlibIndex = 0x008;
constexpr std::uint16_t kAdlibData = 0x009;
constexpr std::uint16_t kIrqDmaLatch = 0x00B;
constexpr std::uint16_t kVoiceSelect = 0x102;
constexpr std::uint16_t kRegisterSelect = 0x103;
constexpr std::uint16_t kDataLow = 0x104;
constexpr std::uint16_t kDataHigh = 0x105;
constexpr std::uint16_t kDramData = 0x107;

// Register indices. Voice registers are 00h-0Dh; reads of them are at index + 80h.
constexpr std::uint8_t kLastVoiceRegister = 0x0D;
constexpr std::uint8_t kReadOffset = 0x80;

constexpr Time kTimerStep[2] = {80 * kMicrosecond, 320 * kMicrosecond};
constexpr std::uint8_t kTimerIrqEnable[2] = {0x04, 0x08}; // register 45h
constexpr std::uint8_t kTimerIrqStatus[2] = {0x04, 0x08}; // base+6
constexpr std::uint8_t kAdlibExpired[2] = {0x40, 0x20};   // base+8 read
constexpr std::uint8_t kAdlibMask[2] = {0x40, 0x20};      // base+9, index 04h
constexpr std::uint8_t kAdlibStart[2] = {0x01, 0x02};

constexpr std::uint8_t kMixLatchesOn = 0x08;
constexpr std::uint8_t kMixIrqLatch = 0x40;
constexpr std::uint8_t kResetIrqEnable = 0x04;

} // namespace

Gf1::Gf1(const Clock& clock, Pic& pic, const Gf1Config& config)
    : clock_(clock), pic_(pic), config_(config),
      installedBytes_(std::min<std::uint32_t>(config.memoryKb, 1024) * 1024) {
    reset();
}

Gf1::~Gf1() = default;

void Gf1::reset() {
    s_ = State{};
    renderedUntil_ = clock_.now;
    nextFlush_ = kNever;
    leftReset_ = clock_.now;
    epochCycle_ = 0;
    epochFrames_ = 0;
}

// What the chip's reset line clears: every register but the reset register itself. Card memory,
// the board's mix control and latches are not part of the chip and keep their contents.
void Gf1::resetRegisters() {
    s_.voices = {};
    std::uint8_t resetValue = s_.global.reset;
    s_.global = Global{};
    s_.global.reset = resetValue;
    s_.timers = {};
    s_.ports.irqStatus = 0;
    s_.ports.adlibStatus = 0;
    s_.ports.adlibControl = 0;
}

Gf1::Width Gf1::registerWidth(std::uint8_t index) {
    switch (index) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x42:
    case 0x43: return Width::Word;
    default: return Width::Byte;
    }
}

std::uint32_t Gf1::dramAddress() const { return (std::uint32_t(s_.global.dramHigh & 0x0F) << 16) | s_.global.dramLow; }

std::uint32_t Gf1::outputRateHz() const { return std::uint32_t(kCrystalHz / s_.global.activeVoices); }

void Gf1::setAudioSink(AudioSink sink) { sink_ = std::move(sink); }

// --- Ports ---

std::uint8_t Gf1::read(std::uint16_t port) {
    std::uint16_t offset = offsetOf(port);
    s_.ports.latchArmed = false;
    switch (offset) {
    case kIrqStatus: return s_.ports.irqStatus;
    case kAdlibIndex: return s_.ports.adlibStatus;
    case kVoiceSelect: return s_.ports.voiceSelect;
    case kRegisterSelect: return s_.ports.registerSelect;
    case kDataLow: return std::uint8_t(dataWord());
    case kDataHigh: return std::uint8_t(dataWord() >> 8);
    case kDramData: {
        std::uint32_t a = dramAddress();
        return a < installedBytes_ ? s_.memory[a] : 0x00;
    }
    default: return 0xFF; // write-only or not decoded
    }
}

std::uint16_t Gf1::read16(std::uint16_t port) {
    if (offsetOf(port) == kDataLow) {
        s_.ports.latchArmed = false;
        return dataWord();
    }
    return IoDevice::read16(port);
}

void Gf1::write(std::uint16_t port, std::uint8_t value) {
    std::uint16_t offset = offsetOf(port);
    bool armed = s_.ports.latchArmed;
    s_.ports.latchArmed = false;
    switch (offset) {
    case kMixControl:
        renderUpTo(clock_.now);
        s_.ports.mixControl = value;
        s_.ports.latchArmed = true;
        break;
    case kAdlibIndex: s_.ports.adlibIndex = value; break;
    case kAdlibData: writeAdlibData(value); break;
    case kIrqDmaLatch:
        if (!armed) break;
        if (s_.ports.mixControl & kMixIrqLatch)
            s_.ports.irqLatch = value;
        else
            s_.ports.dmaLatch = value;
        break;
    case kVoiceSelect: s_.ports.voiceSelect = value & 0x1F; break;
    case kRegisterSelect: s_.ports.registerSelect = value; break;
    case kDataLow: s_.ports.dataLow = value; break;
    case kDataHigh: {
        std::uint8_t index = s_.ports.registerSelect;
        if (registerWidth(index) == Width::Word)
            writeRegister(index, std::uint16_t(s_.ports.dataLow | value << 8));
        else
            writeRegister(index, value);
        break;
    }
    case kDramData: writeDram(value); break;
    default: break;
    }
}

// A 16-bit access to the data port carries the whole register value; an 8-bit register takes its
// high byte, as it would from base+105h.
void Gf1::write16(std::uint16_t port, std::uint16_t value) {
    if (offsetOf(port) != kDataLow) {
        IoDevice::write16(port, value);
        return;
    }
    s_.ports.latchArmed = false;
    s_.ports.dataLow = std::uint8_t(value);
    std::uint8_t index = s_.ports.registerSelect;
    writeRegister(index, registerWidth(index) == Width::Word ? value : std::uint16_t(value >> 8));
}

void Gf1::writeDram(std::uint8_t value) {
    std::uint32_t a = dramAddress();
    if (a >= installedBytes_) return; // no bank fitted there
    renderUpTo(clock_.now);
    s_.memory[a] = value;
}

// --- Registers ---

void Gf1::writeRegister(std::uint8_t index, std::uint16_t value) {
    if (index <= kLastVoiceRegister)
        writeVoiceRegister(s_.voices[s_.ports.voiceSelect], index, value);
    else
        writeGlobalRegister(index, value);
}

void Gf1::writeVoiceRegister(Voice& v, std::uint8_t index, std::uint16_t value) {
    renderUpTo(clock_.now);
    auto setHigh = [value](std::uint32_t& a) { a = (std::uint32_t(value & 0x1FFF) << 16) | (a & 0xFFFF); };
    auto setLow = [value](std::uint32_t& a) { a = (a & 0x1FFF0000) | value; };
    switch (index) {
    case 0x00:
        // The IRQ pending bit is the chip's to set. Bidirectional loops, playing downwards and the
        // wave IRQ are not modelled: the voice plays up and loops forward.
        if (value & 0x50) Machine::notice("gf1", "bidirectional or downward voice not modelled");
        if (value & 0x20) Machine::notice("gf1", "voice wave IRQ not modelled");
        v.control = std::uint8_t((value & 0x7F) | (v.control & 0x80));
        break;
    case 0x01: v.frequency = value; break;
    case 0x02: setHigh(v.loopStart); break;
    case 0x03: setLow(v.loopStart); break;
    case 0x04: setHigh(v.end); break;
    case 0x05: setLow(v.end); break;
    case 0x06: v.rampRate = std::uint8_t(value); break;
    case 0x07: v.rampStart = std::uint8_t(value); break;
    case 0x08: v.rampEnd = std::uint8_t(value); break;
    case 0x09: v.volume = value; break;
    case 0x0A: setHigh(v.position); break;
    case 0x0B: setLow(v.position); break;
    case 0x0C: v.pan = value & 0x0F; break;
    case 0x0D:
        if (!(value & 0x03)) Machine::notice("gf1", "volume ramp not modelled");
        v.rampControl = std::uint8_t(value);
        break;
    default: break;
    }
}

void Gf1::writeGlobalRegister(std::uint8_t index, std::uint16_t value) {
    Global& g = s_.global;
    std::uint8_t byte = std::uint8_t(value);
    switch (index) {
    case 0x0E: setActiveVoices(byte); break;
    case 0x41: g.dmaControl = byte; break;
    case 0x42: g.dmaAddress = value; break;
    case 0x43: g.dramLow = value; break;
    case 0x44: g.dramHigh = byte; break;
    case 0x45:
        g.timerControl = byte;
        for (int t = 0; t < 2; ++t)
            if (!(byte & kTimerIrqEnable[t])) s_.ports.irqStatus &= std::uint8_t(~kTimerIrqStatus[t]);
        break;
    case 0x46: g.timer1Count = byte; break;
    case 0x47: g.timer2Count = byte; break;
    case 0x48: g.samplingRate = byte; break;
    case 0x49: g.samplingControl = byte; break;
    case 0x4C: writeReset(byte); break;
    default: Machine::notice("gf1", "write to a global register the card does not model"); break;
    }
}

// The chip takes bits 4-0 as the voice count minus one (drivers write C0h OR (N - 1)) and never
// runs fewer than 14 voices.
void Gf1::setActiveVoices(std::uint8_t value) {
    std::uint8_t n = std::max<std::uint8_t>(std::uint8_t((value & 0x1F) + 1), 14);
    if (n == s_.global.activeVoices) return;
    renderUpTo(clock_.now);
    // The frames made so far keep their times; the next one starts a new epoch.
    epochCycle_ += epochFrames_ * s_.global.activeVoices;
    epochFrames_ = 0;
    s_.global.activeVoices = n;
}

void Gf1::writeReset(std::uint8_t value) {
    renderUpTo(clock_.now);
    bool wasRunning = running();
    s_.global.reset = value;
    if (!running()) {
        if (wasRunning) {
            resetRegisters();
            nextFlush_ = kNever;
        }
        return;
    }
    if (!wasRunning) {
        leftReset_ = clock_.now;
        renderedUntil_ = clock_.now;
        epochCycle_ = 0;
        epochFrames_ = 0;
        nextFlush_ = clock_.now + kFlushPeriod;
    }
}

// The selected register as the data ports present it: a 16-bit register whole, an 8-bit one in the
// high byte (base+105h).
std::uint16_t Gf1::dataWord() {
    std::uint8_t index = s_.ports.registerSelect;
    bool voice = index >= kReadOffset && index - kReadOffset <= kLastVoiceRegister;
    std::uint8_t target = voice ? std::uint8_t(index - kReadOffset) : index;
    std::uint16_t v = readRegister(index);
    return registerWidth(target) == Width::Word ? v : std::uint16_t(v << 8);
}

std::uint16_t Gf1::readRegister(std::uint8_t index) {
    if (index >= kReadOffset && index - kReadOffset <= kLastVoiceRegister) {
        renderUpTo(clock_.now); // positions and the stopped bit as of now
        const Voice& v = s_.voices[s_.ports.voiceSelect];
        auto high = [](std::uint32_t a) { return std::uint16_t((a >> 16) & 0x1FFF); };
        auto low = [](std::uint32_t a) { return std::uint16_t(a & 0xFFFF); };
        switch (index - kReadOffset) {
        case 0x00: return v.control;
        case 0x01: return v.frequency;
        case 0x02: return high(v.loopStart);
        case 0x03: return low(v.loopStart);
        case 0x04: return high(v.end);
        case 0x05: return low(v.end);
        case 0x06: return v.rampRate;
        case 0x07: return v.rampStart;
        case 0x08: return v.rampEnd;
        case 0x09: return v.volume;
        case 0x0A: return high(v.position);
        case 0x0B: return low(v.position);
        case 0x0C: return v.pan;
        case 0x0D: return v.rampControl;
        default: return 0;
        }
    }
    const Global& g = s_.global;
    switch (index) {
    case 0x41: return g.dmaControl;
    case 0x45: return g.timerControl;
    case 0x49: return g.samplingControl;
    case 0x4C: return g.reset;
    case 0x8E: return std::uint8_t(0xC0 | (g.activeVoices - 1));
    case 0x8F: return 0xE0; // no wave or ramp IRQ pending
    default: return 0xFF;
    }
}

// --- Timers ---
// Timer 1 counts in 80 us steps, timer 2 in 320 us steps; each period is (256 - N) steps and the
// count reloads by itself. An expiry sets the AdLib-style flag unless masked at base+9, and with
// its enable in register 45h sets its bit at base+6 and raises the card's line, when the board's
// latches (mix control bit 3) and the chip's master IRQ enable (4Ch bit 2) let it through.

Time Gf1::timerPeriod(int t) const {
    std::uint8_t n = t == 0 ? s_.global.timer1Count : s_.global.timer2Count;
    return (256 - n) * kTimerStep[t];
}

void Gf1::startTimer(int t) {
    Timer& timer = s_.timers[t];
    if (timer.running) return;
    timer.running = true;
    timer.nextExpiry = clock_.now + timerPeriod(t);
}

void Gf1::writeAdlibData(std::uint8_t value) {
    if (s_.ports.adlibIndex != 0x04) return;
    if (value & 0x80) { // clear the flags; the other bits are ignored
        s_.ports.adlibStatus = 0;
        return;
    }
    s_.ports.adlibControl = value;
    for (int t = 0; t < 2; ++t) {
        if (value & kAdlibStart[t]) {
            startTimer(t);
        } else {
            s_.timers[t].running = false;
            s_.timers[t].nextExpiry = kNever;
        }
    }
}

void Gf1::expireTimer(int t) {
    if (!(s_.ports.adlibControl & kAdlibMask[t])) s_.ports.adlibStatus |= std::uint8_t(kAdlibExpired[t] | 0x80);
    if (s_.global.timerControl & kTimerIrqEnable[t]) {
        s_.ports.irqStatus |= kTimerIrqStatus[t];
        raiseIrq();
    }
}

void Gf1::raiseIrq() {
    if ((s_.ports.mixControl & kMixLatchesOn) && (s_.global.reset & kResetIrqEnable) && running())
        pic_.raise(config_.irq);
}

Time Gf1::stableUntil(std::uint16_t port) const {
    std::uint16_t offset = offsetOf(port);
    if (offset != kIrqStatus && offset != kAdlibIndex) return 0;
    return std::min(s_.timers[0].nextExpiry, s_.timers[1].nextExpiry);
}

void Gf1::runUntil(Time now) {
    for (int t = 0; t < 2; ++t) {
        Timer& timer = s_.timers[t];
        while (timer.running && timer.nextExpiry <= now) {
            expireTimer(t);
            timer.nextExpiry += timerPeriod(t);
        }
    }
    if (nextFlush_ <= now) {
        renderUpTo(now);
        while (nextFlush_ <= now) nextFlush_ += kFlushPeriod;
    }
}

} // namespace pc
