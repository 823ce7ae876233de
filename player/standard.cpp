// The standard replay: modules played as the common trackers play them, on the same card. A row
// is read on its first tick (tick 0), where notes start and the row's once-only effects act (the
// fine slides and volumes, the position commands, the speed and tempo); slides, vibrato, tremolo,
// arpeggio, retrigger, note cut and note delay act on the row's later ticks. Pitch follows the
// Amiga's sample clock and each sample's finetune; periods stay within the tracker's three octaves.
#include "player/engine.h"

#include <algorithm>

namespace player {

namespace {

constexpr std::uint8_t kRowsPerPattern = 64;

// A period at finetune 0 moved to the sample's finetune.
std::uint16_t tuned(std::uint16_t period, std::int8_t finetune) {
    return std::uint16_t((std::uint32_t(period) * kFinetuneFactors[std::size_t(finetune + 8)] + 0x8000) >> 16);
}

// The note of the tracker's table nearest to a period at finetune 0.
std::uint8_t nearestNote(std::uint16_t period) {
    std::uint8_t best = 0;
    int bestDistance = 0x7FFF;
    for (std::uint8_t n = 0; n < kNotePeriods.size(); ++n) {
        int distance = period > kNotePeriods[n] ? period - kNotePeriods[n] : kNotePeriods[n] - period;
        if (distance < bestDistance) best = n, bestDistance = distance;
    }
    return best;
}

// A waveform of 64 steps, -255..255: 0 sine, 1 a ramp (the period rising), 2 square; 3, random
// in the trackers, plays the sine.
int waveValue(std::uint8_t wave, std::uint8_t position) {
    position &= 0x3F;
    switch (wave & 0x03) {
    case 1: return position < 32 ? position * 8 : (position - 32) * 8 - 255;
    case 2: return position < 32 ? 255 : -255;
    default: return position < 32 ? kHalfSine[position] : -kHalfSine[position - 32];
    }
}

std::uint8_t clampVolume(int v) { return std::uint8_t(std::clamp(v, 0, 64)); }

// A slide of the period within the tracker's octaves; a channel that has had no note keeps none.
void slide(StandardChannel& ch, int step) {
    if (ch.period != 0)
        ch.period = std::uint16_t(std::clamp<int>(ch.period + step, kLowestTrackerPeriod, kHighestTrackerPeriod));
}

// Gain for the channel count in 1/256ths: 0.59 x 4 / channels, at most 1. The channels of a
// module mostly play apart, so their sum grows by less than their number; the common players
// scale by the number, and so the level stays near theirs and a wide module does not clip.
std::uint32_t channelGain(std::uint8_t channels) {
    return std::min<std::uint32_t>(256, 600u / std::max<std::uint8_t>(channels, 1));
}

} // namespace

std::uint16_t Engine::standardFrequency(std::uint16_t period) const {
    // FC / 1024 samples a frame: FC = 1024 x clock / (period x rate), bit 0 unused.
    std::uint32_t divisor = std::uint32_t(period) * s_.outputRate;
    if (divisor == 0) return 0;
    std::uint32_t half = (kAmigaClockHz * 512u + divisor / 2) / divisor;
    return std::uint16_t(std::min<std::uint32_t>(2 * half, 0xFFFE));
}

std::uint16_t Engine::standardVolume(std::uint8_t volume) const {
    std::uint32_t master = s_.masterVolume;
    return volumeForLevel(std::uint32_t(volume) * master * 510 * channelGain(s_.moduleInfo.channelCount) / 256);
}

// Left, right, right, left, with the separation drawing them towards the centre: pan 0..15.
std::uint8_t Engine::standardPan(std::uint8_t pan) const {
    int centred = (int(pan) - 128) * s_.stereoSeparation / 100 + 128;
    return std::uint8_t(std::clamp((centred * 15 + 127) / 255, 0, 15));
}

void Engine::resetStandard() {
    s_.standardSong = {};
    for (std::uint8_t c = 0; c < kChannelRecords; ++c) {
        StandardChannel& ch = s_.standardChannels[c];
        ch = {};
        ch.pan = (c & 3) == 0 || (c & 3) == 3 ? 0x00 : 0xFF;
        s_.panTable[c] = std::uint8_t(standardPan(ch.pan) * 16);
    }
}

void Engine::standardTick() {
    StandardSong& song = s_.standardSong;
    if (s_.halted) return;
    bool dirty = s_.volumeDirty;
    s_.volumeDirty = false;
    if (song.tick == 0 && song.delayRepeats == 0) {
        standardReadRow();
    } else {
        if (song.tick == 0) --song.delayRepeats;
        for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c) {
            driver_.gf1SelectVoice(c);
            standardTickEffect(c);
        }
    }
    for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c) {
        StandardChannel& ch = s_.standardChannels[c];
        if (dirty) ch.shownVolume = 0xFFFF;
        driver_.gf1SelectVoice(c);
        standardShow(c);
    }
    song.tick = std::uint8_t(song.tick + 1);
    if (song.tick >= s_.speed) song.tick = 0;
}

void Engine::standardReadRow() {
    StandardSong& song = s_.standardSong;
    std::uint8_t order = s_.orderPosition;
    std::uint8_t row = 0;
    if (!song.started) {
        song.started = true;
        order = s_.orderPosition == 0xFF ? 0 : s_.orderPosition;
    } else if (song.loopJump) {
        row = song.loopRow;
    } else if (song.jump || song.rowBreak) {
        order = song.jump ? song.jumpOrder : std::uint8_t(order + 1);
        row = song.rowBreak ? song.breakRow : 0;
    } else if (song.row + 1 < kRowsPerPattern) {
        row = std::uint8_t(song.row + 1);
    } else {
        order = std::uint8_t(order + 1);
    }
    bool wrapped = order >= s_.songLength;
    if (wrapped) order = 0;
    song.jump = song.rowBreak = song.loopJump = false;
    song.row = row;
    s_.orderPosition = order;
    s_.currentPattern = s_.patternBlock + std::uint32_t(s_.orderTable[order]) * s_.patternBytes;
    s_.rowOffset = std::uint16_t(row * s_.rowBytes);
    bool looping = false;
    for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c) looping |= s_.standardChannels[c].loopCount != 0;
    noteRow(looping, wrapped);

    std::uint32_t at = s_.currentPattern + s_.rowOffset;
    for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c, at += 4) {
        Cell cell = decodeCell(readLinear(at), readLinear(at + 1), readLinear(at + 2), readLinear(at + 3));
        driver_.gf1SelectVoice(c);
        standardCell(c, cell);
    }
    // F00 ends the song: its voices stop with it.
    if (s_.halted) {
        for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c) {
            driver_.gf1SelectVoice(c);
            driver_.gf1WriteVoiceControl(gus::kVoiceStopped | gus::kVoiceStop);
            s_.standardChannels[c].playingIndex = 0xFF;
        }
    }
}

// The row's first tick on one channel: the note, then the effects that act once.
void Engine::standardCell(std::uint8_t c, const Cell& given) {
    StandardChannel& ch = s_.standardChannels[c];
    StandardSong& song = s_.standardSong;
    Cell cell = given;
    if (cell.sample > s_.moduleInfo.sampleCount) cell.sample = 0;
    const std::uint8_t x = cell.parameter, xh = x >> 4, xl = x & 0x0F;
    // Arpeggio and vibrato end with their row, tremolo too.
    if (cell.command != 0x4 && cell.command != 0x6) ch.shownPeriod = 0;
    if (cell.command != 0x7) ch.tremoloDelta = 0;
    ch.command = cell.command;
    ch.parameter = x;
    if (cell.command == 0x0 && x == 0) ch.command = 0xFF; // no effect

    if (cell.command == 0xE && xh == 0xD && xl != 0) {
        ch.delayTick = xl;
        ch.delayedSample = cell.sample;
        ch.delayedPeriod = cell.period;
        return;
    }
    if (cell.command == 0xE && xh == 0x5) ch.finetune = std::int8_t(std::int8_t(xl << 4) >> 4);
    if (cell.command == 0x9 && x != 0) ch.offsetMemory = x;
    standardNote(c, cell.sample, cell.period, cell.command == 0x3 || cell.command == 0x5,
                 cell.command == 0x9 ? ch.offsetMemory : 0);

    switch (cell.command) {
    case 0x3:
        if (x != 0) ch.portamentoSpeed = x;
        break;
    case 0x4:
        if (xh != 0) ch.vibratoSpeed = xh;
        if (xl != 0) ch.vibratoDepth = xl;
        break;
    case 0x7:
        if (xh != 0) ch.tremoloSpeed = xh;
        if (xl != 0) ch.tremoloDepth = xl;
        break;
    case 0x8:
        ch.pan = x;
        driver_.gf1WritePan(standardPan(ch.pan));
        break;
    case 0xB:
        song.jump = true;
        song.jumpOrder = x;
        break;
    case 0xC:
        ch.volume = clampVolume(x);
        break;
    case 0xD: {
        // Two decimal digits; a row past the pattern's last is row 0.
        std::uint8_t row = std::uint8_t(xh * 10 + xl);
        song.rowBreak = true;
        song.breakRow = row < kRowsPerPattern ? row : 0;
        break;
    }
    case 0xE:
        switch (xh) {
        case 0x1: slide(ch, -xl); break;
        case 0x2: slide(ch, xl); break;
        case 0x3: ch.glissando = xl != 0; break;
        case 0x4: ch.vibratoWave = xl; break;
        case 0x6:
            if (xl == 0) {
                ch.loopRow = song.row;
            } else if (ch.loopCount == 0) {
                ch.loopCount = xl;
                song.loopJump = true;
                song.loopRow = ch.loopRow;
            } else if (--ch.loopCount != 0) {
                song.loopJump = true;
                song.loopRow = ch.loopRow;
            }
            break;
        case 0x7: ch.tremoloWave = xl; break;
        case 0x8:
            ch.pan = std::uint8_t(xl * 17);
            driver_.gf1WritePan(standardPan(ch.pan));
            break;
        case 0xA: ch.volume = clampVolume(ch.volume + xl); break;
        case 0xB: ch.volume = clampVolume(ch.volume - xl); break;
        case 0x9:
            // Retrigger: the note itself is tick 0's start; without one the sample starts again.
            if (xl != 0 && cell.period == 0 && ch.playingIndex != 0xFF) standardRestart(c, 0);
            break;
        case 0xC:
            if (xl == 0) ch.volume = 0;
            break;
        case 0xE:
            if (s_.standardSong.delayRepeats == 0) s_.standardSong.delayRepeats = xl;
            break;
        default: break;
        }
        break;
    case 0xF:
        if (x == 0) {
            s_.halted = true; // the song ends here
        } else if (x < 0x20) {
            s_.speed = x;
        } else {
            setTempo(x);
        }
        break;
    default: break;
    }
}

// A cell's sample number and note. A sample number alone sets the sample's volume for the next
// note; a note with tone portamento becomes its target and starts nothing.
void Engine::standardNote(std::uint8_t c, std::uint8_t sample, std::uint16_t period, bool portamento,
                          std::uint8_t offset) {
    StandardChannel& ch = s_.standardChannels[c];
    if (sample != 0) {
        ch.sampleIndex = std::uint8_t(sample - 1);
        const SampleRecord& r = s_.sampleTable[ch.sampleIndex];
        ch.volume = r.volume;
        ch.finetune = r.finetune;
    }
    if (period == 0 || ch.sampleIndex == 0xFF) return;
    std::uint8_t note = nearestNote(period);
    std::uint16_t target = tuned(kNotePeriods[note], ch.finetune);
    if (portamento && ch.playingIndex != 0xFF) {
        ch.portamentoTarget = target;
        return;
    }
    ch.note = note;
    ch.period = target;
    ch.shownPeriod = 0;
    if (!(ch.vibratoWave & 4)) ch.vibratoPosition = 0;
    if (!(ch.tremoloWave & 4)) ch.tremoloPosition = 0;
    ch.tremoloDelta = 0;
    standardRestart(c, offset);
}

void Engine::standardRestart(std::uint8_t c, std::uint8_t offset) {
    StandardChannel& ch = s_.standardChannels[c];
    ch.playingIndex = ch.sampleIndex;
    const SampleRecord& r = s_.sampleTable[ch.sampleIndex];
    if (r.length == 0) {
        driver_.gf1WriteVoiceControl(gus::kVoiceStopped | gus::kVoiceStop);
        return;
    }
    // An offset past the sample's end plays nothing, or goes round the loop where there is one.
    std::uint32_t start = r.cardStart + 256u * offset;
    if (256u * offset >= r.length) start = r.loopEnd ? r.cardLoopStart : r.cardEnd;
    ch.shownVolume = 0xFFFF;
    standardShow(c);
    driver_.gf1RestartVoice(r.mode, start, r.cardLoopStart, r.cardEnd);
}

void Engine::standardTickEffect(std::uint8_t c) {
    StandardChannel& ch = s_.standardChannels[c];
    const std::uint8_t tick = s_.standardSong.tick;
    const std::uint8_t x = ch.parameter, xh = x >> 4, xl = x & 0x0F;
    auto volumeSlide = [&] { ch.volume = clampVolume(xh ? ch.volume + xh : ch.volume - xl); };
    switch (ch.command) {
    case 0x0: {
        std::uint8_t steps = tick % 3 == 1 ? xh : tick % 3 == 2 ? xl : 0;
        std::uint8_t note = std::uint8_t(std::min<int>(ch.note + steps, int(kNotePeriods.size()) - 1));
        ch.shownPeriod = steps ? tuned(kNotePeriods[note], ch.finetune) : 0;
        break;
    }
    case 0x1: slide(ch, -x); break;
    case 0x2: slide(ch, x); break;
    case 0x3: standardPortamento(ch); break;
    case 0x4: standardVibrato(ch); break;
    case 0x5: standardPortamento(ch), volumeSlide(); break;
    case 0x6: standardVibrato(ch), volumeSlide(); break;
    case 0x7: {
        int delta = waveValue(ch.tremoloWave, ch.tremoloPosition) * ch.tremoloDepth / 64;
        ch.tremoloDelta = std::int8_t(std::clamp(int(ch.volume) + delta, 0, 64) - ch.volume);
        ch.tremoloPosition = std::uint8_t(ch.tremoloPosition + ch.tremoloSpeed);
        break;
    }
    case 0xA: volumeSlide(); break;
    case 0xE:
        if (xh == 0x9 && xl != 0 && tick % xl == 0 && ch.playingIndex != 0xFF) standardRestart(c, 0);
        if (xh == 0xC && tick == xl) ch.volume = 0;
        if (xh == 0xD && tick == ch.delayTick && ch.delayTick != 0) {
            ch.delayTick = 0;
            standardNote(c, ch.delayedSample, ch.delayedPeriod, false, 0);
        }
        break;
    default: break;
    }
}

void Engine::standardPortamento(StandardChannel& ch) {
    if (ch.portamentoTarget == 0 || ch.period == 0) return;
    if (ch.period > ch.portamentoTarget)
        ch.period = std::uint16_t(std::max<int>(ch.period - ch.portamentoSpeed, ch.portamentoTarget));
    else
        ch.period = std::uint16_t(std::min<int>(ch.period + ch.portamentoSpeed, ch.portamentoTarget));
    // Glissando: the pitch moves in semitones.
    ch.shownPeriod = ch.glissando ? tuned(kNotePeriods[nearestNote(tuned(ch.period, std::int8_t(-ch.finetune)))], ch.finetune)
                                  : 0;
}

void Engine::standardVibrato(StandardChannel& ch) {
    int delta = waveValue(ch.vibratoWave, ch.vibratoPosition) * ch.vibratoDepth / 128;
    ch.shownPeriod = std::uint16_t(std::max(ch.period + delta, 1));
    ch.vibratoPosition = std::uint8_t(ch.vibratoPosition + ch.vibratoSpeed);
}

// Writes the channel's frequency and volume where they changed.
void Engine::standardShow(std::uint8_t c) {
    StandardChannel& ch = s_.standardChannels[c];
    if (ch.playingIndex == 0xFF) return;
    std::uint16_t volume = standardVolume(clampVolume(ch.volume + ch.tremoloDelta));
    if (volume != ch.shownVolume) {
        driver_.gf1WriteVolume(volume);
        ch.shownVolume = volume;
    }
    std::uint16_t period = ch.shownPeriod ? ch.shownPeriod : ch.period;
    if (period != 0 && period != ch.writtenPeriod) {
        driver_.gf1WriteFrequency(standardFrequency(period));
        ch.writtenPeriod = period;
    }
}

} // namespace player
