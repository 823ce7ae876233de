// The standard replay, its effects: what a cell does on its row's first tick (the note, then the
// effects that act once), and what its effect does on the row's later ticks.
#include "player/engine.h"
#include "player/standard_tables.h"

#include <algorithm>

namespace player {

namespace {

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

// A slide of the period within the tracker's octaves; a channel that has had no note keeps none.
void slide(StandardChannel& ch, int step) {
    if (ch.period != 0)
        ch.period = std::uint16_t(std::clamp<int>(ch.period + step, kLowestTrackerPeriod, kHighestTrackerPeriod));
}

} // namespace

// The row's first tick on one channel: the note, then the effects that act once.
void StandardReplay::cell(std::uint8_t c, const Cell& given) {
    StandardChannel& ch = s_.channels[c];
    Cell cell = given;
    if (cell.sample > e_.state().moduleInfo.sampleCount) cell.sample = 0;
    const std::uint8_t x = cell.parameter, xh = x >> 4, xl = x & 0x0F;
    const bool protracker = s_.song.protracker;
    // Arpeggio, vibrato and tremolo end with their row; in ProTracker a row's first tick plays the
    // note and the volume themselves, while the PC's trackers hold vibrato's and tremolo's there.
    if (protracker || (cell.command != kVibrato && cell.command != kVibratoVolumeSlide)) ch.shownPeriod = 0;
    if (protracker || cell.command != kTremolo) ch.tremoloDelta = 0;
    ch.command = cell.command == kArpeggio && x == 0 ? std::uint8_t(kNoCommand) : cell.command;
    ch.parameter = x;
    ch.rowNote = cell.period != 0;
    // A note delayed past its row's last tick takes over the pitch on the next row, without a
    // start of its own, unless that row has a note.
    if (protracker && ch.delayTick != 0 && !ch.delayPlayed && cell.period == 0 && ch.delayedPeriod != 0 &&
        ch.sampleIndex != 0xFF) {
        ch.period = notePeriod(nearestNote(ch.delayedPeriod), ch.finetune);
    }
    ch.delayTick = 0;

    // In ProTracker the sample's volume and finetune come at once, a delayed note or not; E5x
    // then sets its own.
    const bool delayed = cell.command == kExtended && xh == kNoteDelay && xl != 0;
    if (cell.sample != 0 && (protracker || !delayed)) takeSample(c, cell.sample);
    if (cell.command == kExtended && xh == kSetFinetune) ch.finetune = std::int8_t(std::int8_t(xl << 4) >> 4);
    if (delayed) {
        ch.delayTick = xl;
        ch.delayedSample = protracker ? 0 : cell.sample;
        ch.delayedPeriod = cell.period;
        ch.delayPlayed = false;
        if (cell.sample != 0) askSwap(c);
        return;
    }
    if (cell.command == kSampleOffset && x != 0) ch.offsetMemory = x;
    note(c, cell.period, cell.command == kTonePortamento || cell.command == kPortamentoVolumeSlide,
         cell.command == kSampleOffset);
    rowEffect(c, cell);
    if (cell.sample != 0) askSwap(c);
}

void StandardReplay::rowEffect(std::uint8_t c, const Cell& cell) {
    StandardChannel& ch = s_.channels[c];
    StandardSong& song = s_.song;
    const std::uint8_t x = cell.parameter, xh = x >> 4, xl = x & 0x0F;
    switch (cell.command) {
    case kTonePortamento:
        if (x != 0) ch.portamentoSpeed = x;
        break;
    case kVibrato:
        if (xh != 0) ch.vibratoSpeed = xh;
        if (xl != 0) ch.vibratoDepth = xl;
        break;
    case kTremolo:
        if (xh != 0) ch.tremoloSpeed = xh;
        if (xl != 0) ch.tremoloDepth = xl;
        break;
    case kSetPan:
        ch.pan = x;
        e_.driver().gf1WritePan(pan(ch.pan));
        break;
    case kPositionJump: // after a break in an earlier channel, the jump's entry from its row 0
        song.jump = true;
        song.jumpOrder = x;
        song.rowBreak = false;
        song.breakRow = 0;
        break;
    case kSetVolume: ch.volume = clampVolume(x); break;
    case kPatternBreak: {
        // Two decimal digits; a row past the pattern's last is row 0.
        std::uint8_t row = std::uint8_t(xh * 10 + xl);
        song.rowBreak = true;
        song.breakRow = row < kRowsPerPattern ? row : 0;
        break;
    }
    case kExtended: extendedRowEffect(c, cell); break;
    case kSetSpeed:
        if (x == 0) {
            e_.state().halted = true; // the song ends here
        } else if (x < 0x20) {
            song.speed = x;
        } else if (song.protracker) {
            song.pendingTempo = x;
        } else {
            e_.setTempo(x);
        }
        break;
    default: break;
    }
}

void StandardReplay::extendedRowEffect(std::uint8_t c, const Cell& cell) {
    StandardChannel& ch = s_.channels[c];
    const std::uint8_t xh = cell.parameter >> 4, xl = cell.parameter & 0x0F;
    switch (xh) {
    case kFineSlideUp: slide(ch, -xl); break;
    case kFineSlideDown: slide(ch, xl); break;
    case kGlissando: ch.glissando = xl != 0; break;
    case kVibratoWave: ch.vibratoWave = xl; break;
    case kPatternLoop: patternLoop(ch, xl); break;
    case kTremoloWave: ch.tremoloWave = xl; break;
    case kCoarsePan:
        ch.pan = std::uint8_t(xl * 17);
        e_.driver().gf1WritePan(pan(ch.pan));
        break;
    case kFineVolumeUp: ch.volume = clampVolume(ch.volume + xl); break;
    case kFineVolumeDown: ch.volume = clampVolume(ch.volume - xl); break;
    case kRetrigger:
        // The note itself is tick 0's start; without one the sample starts again.
        if (xl != 0 && cell.period == 0 && ch.playingIndex != 0xFF) restart(c);
        break;
    case kNoteCut:
        if (xl == 0) ch.volume = 0;
        break;
    case kPatternDelay: // in ProTracker a later channel's counts, EE0 too; elsewhere the first
        if (s_.song.protracker || s_.song.delayRepeats == 0) s_.song.delayRepeats = xl;
        break;
    default: break;
    }
}

// E60 marks the row; E6y plays the section from the mark y more times.
void StandardReplay::patternLoop(StandardChannel& ch, std::uint8_t y) {
    StandardSong& song = s_.song;
    if (y == 0) {
        ch.loopRow = song.row;
    } else if (ch.loopCount == 0) {
        ch.loopCount = y;
        song.loopJump = true;
        song.loopRow = ch.loopRow;
    } else if (--ch.loopCount != 0) {
        song.loopJump = true;
        song.loopRow = ch.loopRow;
    }
}

// The row's later ticks on one channel.
void StandardReplay::tickEffect(std::uint8_t c) {
    StandardChannel& ch = s_.channels[c];
    const std::uint8_t x = ch.parameter, xh = x >> 4, xl = x & 0x0F;
    auto volumeSlide = [&] { ch.volume = clampVolume(xh ? ch.volume + xh : ch.volume - xl); };
    switch (ch.command) {
    case kArpeggio: arpeggio(ch); break;
    case kSlideUp: slide(ch, -x); break;
    case kSlideDown: slide(ch, x); break;
    case kTonePortamento: portamento(ch); break;
    case kVibrato: vibrato(ch); break;
    case kPortamentoVolumeSlide: portamento(ch), volumeSlide(); break;
    case kVibratoVolumeSlide: vibrato(ch), volumeSlide(); break;
    case kTremolo: tremolo(ch); break;
    case kVolumeSlide: volumeSlide(); break;
    case kExtended: extendedTickEffect(c); break;
    default: break;
    }
}

// The E commands on the row's later ticks, and on the first tick of each further pass of a row
// that EEx delays: there the fine slides and volumes act again, as in ProTracker.
void StandardReplay::extendedTickEffect(std::uint8_t c) {
    StandardChannel& ch = s_.channels[c];
    const std::uint8_t tick = s_.song.tick;
    const std::uint8_t xh = ch.parameter >> 4, xl = ch.parameter & 0x0F;
    if (tick == 0 && s_.song.protracker) {
        switch (xh) {
        case kFineSlideUp: slide(ch, -xl); break;
        case kFineSlideDown: slide(ch, xl); break;
        case kFineVolumeUp: ch.volume = clampVolume(ch.volume + xl); break;
        case kFineVolumeDown: ch.volume = clampVolume(ch.volume - xl); break;
        default: break;
        }
    }
    // Retrigger: the row's note is its first tick's start, on every pass.
    if (xh == kRetrigger && xl != 0 && tick % xl == 0 && !(tick == 0 && ch.rowNote && s_.song.protracker) &&
        ch.playingIndex != 0xFF)
        restart(c);
    if (xh == kNoteCut && tick == xl) ch.volume = 0;
    if (xh == kNoteDelay && tick == ch.delayTick && ch.delayTick != 0 && (s_.song.protracker || !ch.delayPlayed)) {
        ch.delayPlayed = true;
        if (ch.delayedSample != 0) takeSample(c, ch.delayedSample);
        note(c, ch.delayedPeriod, false, false);
    }
}

// The period, then xh and xl semitones above the note it plays, a tick each. The note is looked
// up in the channel's table from the period as it stands, slides included.
void StandardReplay::arpeggio(StandardChannel& ch) {
    const std::uint8_t tick = s_.song.tick;
    std::uint8_t steps = tick % 3 == 1 ? ch.parameter >> 4 : tick % 3 == 2 ? ch.parameter & 0x0F : 0;
    if (steps == 0 || ch.period == 0) {
        ch.shownPeriod = 0;
        return;
    }
    std::uint16_t period = periodAbove(noteAtOrAbove(ch.period, ch.finetune), steps, ch.finetune);
    ch.shownPeriod = period == kEndMark ? kStandStill : period;
}

void StandardReplay::portamento(StandardChannel& ch) {
    if (ch.portamentoTarget == 0 || ch.period == 0) return;
    if (ch.period > ch.portamentoTarget)
        ch.period = std::uint16_t(std::max<int>(ch.period - ch.portamentoSpeed, ch.portamentoTarget));
    else
        ch.period = std::uint16_t(std::min<int>(ch.period + ch.portamentoSpeed, ch.portamentoTarget));
    // Reached, the target is spent in ProTracker: a later 3xx without a note slides nowhere.
    if (ch.period == ch.portamentoTarget && s_.song.protracker) ch.portamentoTarget = 0;
    // Glissando: the pitch moves in semitones, each the first of the table at or above the period's.
    std::uint8_t note = std::min<std::uint8_t>(noteAtOrAbove(ch.period, ch.finetune), kNotes - 1);
    ch.shownPeriod = ch.glissando ? notePeriod(note, ch.finetune) : 0;
}

void StandardReplay::vibrato(StandardChannel& ch) {
    int delta = waveValue(ch.vibratoWave, ch.vibratoPosition) * ch.vibratoDepth / 128;
    ch.shownPeriod = std::uint16_t(std::max(ch.period + delta, 1));
    ch.vibratoPosition = std::uint8_t(ch.vibratoPosition + ch.vibratoSpeed);
}

void StandardReplay::tremolo(StandardChannel& ch) {
    int delta = waveValue(ch.tremoloWave, ch.tremoloPosition) * ch.tremoloDepth / 64;
    ch.tremoloDelta = std::int8_t(std::clamp(int(ch.volume) + delta, 0, 64) - ch.volume);
    ch.tremoloPosition = std::uint8_t(ch.tremoloPosition + ch.tremoloSpeed);
}

} // namespace player
