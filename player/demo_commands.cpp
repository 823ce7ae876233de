// The show's replay, its effect commands: each has a row action, run when its cell is read, and
// some leave a tick effect running for the rest of the row. E is split into sixteen subcommands
// by the parameter's high half. Slides keep periods within 83..832 and volumes within 0..64.
#include "player/engine.h"

#include <algorithm>

namespace player {

namespace {
constexpr std::uint16_t kLowestPeriod = 83;
constexpr std::uint16_t kHighestPeriod = 832;
constexpr std::uint8_t kLastBreakRow = 63;
} // namespace

// Whether the cell's period is then taken as a new note.
bool DemoReplay::rowAction(std::uint8_t channel, const Cell& cell) {
    PlayerState& shared = e_.state();
    ChannelState& ch = s_.channelTable[channel];
    const SampleRecord& r = record(ch);
    const std::uint8_t x = cell.parameter;
    const std::uint8_t xh = x >> 4;
    const std::uint8_t xl = x & 0x0F;
    const std::uint16_t p = cell.period;
    const std::uint16_t lastRow = std::uint16_t(shared.patternBytes - shared.rowBytes);

    switch (cell.command) {
    case 0x1:
        ch.slideUpStep = std::int16_t(-x);
        ch.tickEffect = TickEffect::slideUp;
        return true;
    case 0x2:
        ch.slideDownStep = x;
        ch.tickEffect = TickEffect::slideDown;
        return true;
    case 0x3:
        if (x != 0) ch.toneSpeed = x;
        if (p != 0) ch.toneTarget = p;
        ch.tickEffect = TickEffect::tonePortamento;
        return false;
    case 0x9:
        s_.restartPosition = std::min(r.cardStart + 256u * x, r.cardEnd);
        s_.updateFlags |= kUpdateRestart;
        return true;
    case 0xA:
        if (x != 0) {
            ch.volumeSlide = std::int16_t(xh - xl);
            ch.tickEffect = TickEffect::volumeSlide;
        }
        return true;
    case 0xB: {
        // A position past the song's end starts the song again.
        std::uint8_t target = x > shared.songLength ? shared.songLength : x;
        s_.orderPosition = std::uint8_t(target - 1);
        s_.rowOffset = lastRow;
        return true;
    }
    case 0xC:
        ch.volume = std::min<std::uint8_t>(x, 64);
        s_.updateFlags |= kUpdateVolume;
        return true;
    case 0xD:
        // x counts rows directly; a row past the pattern's last breaks to row 0.
        if (x == 0 || x > kLastBreakRow) {
            s_.rowOffset = lastRow;
        } else {
            std::uint8_t next = std::uint8_t(s_.orderPosition + 1);
            if (next >= shared.songLength) next = 0;
            s_.orderPosition = next;
            s_.currentPattern = patternOf(next);
            s_.rowOffset = std::uint16_t((x - 1) * shared.rowBytes);
        }
        return true;
    case 0xE: return extendedAction(channel, cell);
    case 0xF:
        if (x < 0x20) {
            s_.speed = x;
            s_.tickCounter = x;
        } else {
            e_.setTempo(x);
        }
        return true;
    default: return true;
    }
}

// The subcommands of E, by the parameter's high half.
bool DemoReplay::extendedAction(std::uint8_t channel, const Cell& cell) {
    ChannelState& ch = s_.channelTable[channel];
    const std::uint8_t xh = cell.parameter >> 4;
    const std::uint8_t xl = cell.parameter & 0x0F;
    const std::uint16_t p = cell.period;
    switch (xh) {
    case 0x1:
        if (p != 0) {
            ch.period = std::uint16_t(std::min<int>(p + xl, kHighestPeriod));
            s_.updateFlags |= kUpdateFrequency;
        }
        return false;
    case 0x2:
        if (p != 0) {
            ch.period = std::uint16_t(std::max<int>(p - xl, kLowestPeriod));
            s_.updateFlags |= kUpdateFrequency;
        }
        return false;
    case 0x6: patternLoop(channel, xl); return true;
    case 0xA:
        if (ch.volume + xl <= 64) {
            ch.volume = std::uint8_t(ch.volume + xl);
            s_.updateFlags |= kUpdateVolume;
        }
        return true;
    case 0xB:
        if (ch.volume >= xl) {
            ch.volume = std::uint8_t(ch.volume - xl);
            s_.updateFlags |= kUpdateVolume;
        }
        return true;
    case 0xC:
        if (xl != 0) {
            ch.cutCountdown = xl;
            ch.tickEffect = TickEffect::noteCut;
        }
        return true;
    case 0xF: s_.updateFlags |= kUpdateRestart; return true;
    default: return true;
    }
}

// E6y, by the channel's loop counter: idle, marked, 1..15 counting, done. A section between E60
// and E6y plays y + 1 times; the E6y after the last pass clears the state.
void DemoReplay::patternLoop(std::uint8_t channel, std::uint8_t y) {
    ChannelState& ch = s_.channelTable[channel];
    auto jump = [&] {
        if (ch.loopPosition != s_.orderPosition) s_.currentPattern = patternOf(ch.loopPosition & 0x7F);
        s_.rowOffset = ch.loopRowOffset;
    };
    auto countDown = [&] {
        ch.loopCounter = std::uint8_t(ch.loopCounter - 1);
        if (ch.loopCounter == 0) ch.loopCounter = kLoopDone;
    };
    if (y == 0) {
        if (ch.loopCounter == kLoopIdle) {
            ch.loopCounter = kLoopMarked;
            ch.loopPosition = s_.orderPosition;
            ch.loopRowOffset = std::uint16_t(s_.rowOffset - e_.state().rowBytes);
        }
        return;
    }
    switch (ch.loopCounter) {
    case kLoopIdle:
        jump();
        ch.loopCounter = kLoopMarked;
        break;
    case kLoopMarked:
        ch.loopCounter = y;
        jump();
        countDown();
        break;
    case kLoopDone: ch.loopCounter = kLoopIdle; break;
    default:
        jump();
        countDown();
        break;
    }
}

void DemoReplay::runTickEffect(std::uint8_t channel) {
    ChannelState& ch = s_.channelTable[channel];
    switch (ch.tickEffect) {
    case TickEffect::none: return;
    case TickEffect::slideUp: slideUp(ch); return;
    case TickEffect::slideDown: slideDown(ch); return;
    case TickEffect::tonePortamento: tonePortamento(ch); return;
    case TickEffect::volumeSlide: volumeSlide(ch); return;
    case TickEffect::noteCut: noteCut(ch, record(ch)); return;
    }
}

// A period is written after every tick of a slide or tone portamento, also when it did not change.
void DemoReplay::writeFrequency(const ChannelState& ch) {
    if (ch.period != 0) e_.driver().gf1WriteFrequency(frequencyValue(record(ch), ch.period));
}

void DemoReplay::slideUp(ChannelState& ch) {
    ch.period = std::uint16_t(ch.period + ch.slideUpStep);
    if (std::int16_t(ch.period) <= std::int16_t(kLowestPeriod)) {
        ch.period = kLowestPeriod;
        ch.tickEffect = TickEffect::none;
    }
    writeFrequency(ch);
}

void DemoReplay::slideDown(ChannelState& ch) {
    if (ch.period == 0) {
        ch.period = kHighestPeriod;
        ch.tickEffect = TickEffect::none;
    } else {
        ch.period = std::uint16_t(ch.period + ch.slideDownStep);
        if (ch.period >= kHighestPeriod) {
            ch.period = kHighestPeriod;
            ch.tickEffect = TickEffect::none;
        }
    }
    writeFrequency(ch);
}

void DemoReplay::tonePortamento(ChannelState& ch) {
    std::uint16_t target = ch.toneTarget;
    std::uint16_t step = ch.toneSpeed;
    if (target < ch.period) {
        int next = int(ch.period) - step;
        if (next < 0 || next < target) {
            ch.period = target;
            ch.tickEffect = TickEffect::none;
        } else {
            ch.period = std::uint16_t(next);
        }
    } else {
        std::uint32_t next = std::uint32_t(ch.period) + step;
        if (next > target) {
            ch.period = target;
            ch.tickEffect = TickEffect::none;
        } else {
            ch.period = std::uint16_t(next);
        }
    }
    writeFrequency(ch);
}

void DemoReplay::volumeSlide(ChannelState& ch) {
    int v = std::int8_t(std::uint8_t(ch.volume + ch.volumeSlide));
    if (v < 0) {
        ch.volume = 0;
        ch.tickEffect = TickEffect::none;
    } else if (v >= 64) {
        ch.volume = 64;
        ch.tickEffect = TickEffect::none;
    } else {
        ch.volume = std::uint8_t(v);
    }
    e_.driver().gf1WriteVolume(e_.state().volumeTable[ch.volume]);
}

// The voice stops; the channel's volume stays.
void DemoReplay::noteCut(ChannelState& ch, const SampleRecord& r) {
    ch.cutCountdown = std::uint8_t(ch.cutCountdown - 1);
    if (ch.cutCountdown == 0) {
        e_.driver().gf1WriteVoiceControl(std::uint8_t(r.mode | gus::kVoiceStopped | gus::kVoiceStop));
        ch.tickEffect = TickEffect::none;
    }
}

} // namespace player
