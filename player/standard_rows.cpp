// The standard replay, its ticks and rows: where the next row comes from, the notes and the
// voice's writes. The effects of a row are in standard_effects.cpp.
#include "player/engine.h"
#include "player/standard_tables.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace player {

namespace {

// Gain for the channel count in 1/256ths: 0.74 x 4 / channels, at most 1. The channels of a
// module mostly play apart, so their sum grows by less than their number; the common players
// scale by the number, and so the level stays near theirs and a wide module does not clip.
std::uint32_t channelGain(std::uint8_t channels) {
    return std::min<std::uint32_t>(256, 760u / std::max<std::uint8_t>(channels, 1));
}

// The card's gain at volume register FFF0h: (1 + 255 / 256) x 2^15.
constexpr std::uint64_t kLargestGain = 65408;

} // namespace

std::uint16_t StandardReplay::frequency(std::uint16_t period) const {
    // FC / 1024 samples a frame: FC = 1024 x clock / (period x rate), bit 0 unused.
    std::uint32_t divisor = std::uint32_t(period) * e_.state().outputRate;
    if (divisor == 0) return 0;
    std::uint32_t half = (kAmigaClockHz * 512u + divisor / 2) / divisor;
    return std::uint16_t(std::min<std::uint32_t>(2 * half, 0xFFFE));
}

// The volume register for a channel volume: the card's gain is (1 + M / 256) x 2^E for the
// register's exponent E and mantissa M (6 dB a step of E, linear within one), so the gain follows
// the volume, master volume and channel gain in proportion, as a tracker's volume does: 64 and
// full master volume at one channel's full gain give FFF0h.
std::uint16_t StandardReplay::volume(std::uint8_t volume) const {
    const PlayerState& shared = e_.state();
    std::uint64_t gain = std::uint64_t(volume) * shared.masterVolume * channelGain(shared.moduleInfo.channelCount) *
                         kLargestGain / (64 * 64 * 256);
    if (gain == 0) return 0;
    int exponent = std::bit_width(gain) - 1;
    std::uint64_t mantissa = ((gain << 8) >> exponent) - 256;
    return std::uint16_t(exponent << 12 | mantissa << 4);
}

// Left, right, right, left, with the separation drawing them towards the centre: pan 0..15.
std::uint8_t StandardReplay::pan(std::uint8_t pan) const {
    int centred = (int(pan) - 128) * e_.state().stereoSeparation / 100 + 128;
    return std::uint8_t(std::clamp((centred * 15 + 127) / 255, 0, 15));
}

void StandardReplay::reset() {
    PlayerState& shared = e_.state();
    s_.song = {};
    const char* tag = shared.information.tag;
    s_.song.protracker = shared.moduleInfo.channelCount == 4 && std::string_view(tag + 1, 3) != "CHN" &&
                         std::string_view(tag + 2, 2) != "CH";
    for (std::uint8_t c = 0; c < kChannelRecords; ++c) {
        StandardChannel& ch = s_.channels[c];
        ch = {};
        ch.pan = (c & 3) == 0 || (c & 3) == 3 ? 0x00 : 0xFF;
        shared.panTable[c] = std::uint8_t(pan(ch.pan) * 16);
    }
}

// Trackers start the song at once, and keep time from the first tick at tempo 125.
void StandardReplay::start() {
    e_.setTempo(125);
    e_.state().tempoAccumulator = 0;
}

void StandardReplay::seekOrder(std::uint8_t order) {
    StandardSong& song = s_.song;
    song.started = true;
    song.jump = true;
    song.rowBreak = song.loopJump = false;
    song.jumpOrder = order;
    song.tick = 0;
    song.delayRepeats = 0;
    song.skipAfterDelay = false;
    for (StandardChannel& ch : s_.channels) ch.loopCount = 0;
}

void StandardReplay::tick() {
    PlayerState& shared = e_.state();
    gus::Gf1Driver& driver = e_.driver();
    StandardSong& song = s_.song;
    if (shared.halted) return;
    bool dirty = shared.volumeDirty;
    shared.volumeDirty = false;
    // ProTracker sets a new tempo after the tick that reads it: the row's first tick keeps the old.
    if (song.pendingTempo != 0) {
        e_.setTempo(song.pendingTempo);
        song.pendingTempo = 0;
    }
    if (song.tick == 0 && song.delayRepeats == 0) {
        readRow();
    } else {
        if (song.tick == 0) --song.delayRepeats;
        for (std::uint8_t c = 0; c < shared.moduleInfo.channelCount; ++c) {
            driver.gf1SelectVoice(c);
            tickEffect(c);
        }
    }
    for (std::uint8_t c = 0; c < shared.moduleInfo.channelCount; ++c) {
        if (dirty) s_.channels[c].shownVolume = 0xFFFF;
        driver.gf1SelectVoice(c);
        if (s_.channels[c].swapIndex != 0xFF) swapAtLoopEnd(c);
        show(c);
    }
    song.tick = std::uint8_t(song.tick + 1);
    if (song.tick >= song.speed) song.tick = 0;
}

// The row after the one read last, as the last row's position commands and pattern loops say.
void StandardReplay::moveToNextRow() {
    const PlayerState& shared = e_.state();
    StandardSong& song = s_.song;
    std::uint8_t order = song.order;
    std::uint8_t row = 0;
    if (!song.started) {
        song.started = true;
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
    // ProTracker moves to the target at once and steps a row on when the delay ends: the target
    // row itself is not played.
    if (song.skipAfterDelay && ++row == kRowsPerPattern) {
        row = 0;
        order = std::uint8_t(order + 1);
    }
    song.skipAfterDelay = false;
    bool wrapped = order >= shared.songLength;
    if (wrapped) order = 0;
    song.jump = song.rowBreak = song.loopJump = false;
    song.row = row;
    song.order = order;
    bool repeat = false;
    for (std::uint8_t c = 0; c < shared.moduleInfo.channelCount; ++c) repeat |= s_.channels[c].loopCount != 0;
    e_.noteRow(order, shared.orderTable[order], row, repeat, wrapped);
}

void StandardReplay::readRow() {
    PlayerState& shared = e_.state();
    moveToNextRow();
    std::uint32_t at = shared.patternBlock + std::uint32_t(shared.orderTable[s_.song.order]) * shared.patternBytes +
                       std::uint32_t(s_.song.row) * shared.rowBytes;
    s_.song.delayRepeats = 0;
    for (std::uint8_t c = 0; c < shared.moduleInfo.channelCount; ++c, at += 4) {
        Cell given = e_.readCell(at);
        e_.driver().gf1SelectVoice(c);
        cell(c, given);
    }
    StandardSong& song = s_.song;
    song.skipAfterDelay = song.protracker && song.delayRepeats != 0 && (song.jump || song.rowBreak || song.loopJump);
    if (shared.halted) stopAll();
}

// F00 ends the song: its voices stop with it.
void StandardReplay::stopAll() {
    for (std::uint8_t c = 0; c < e_.state().moduleInfo.channelCount; ++c) {
        e_.driver().gf1SelectVoice(c);
        e_.driver().gf1WriteVoiceControl(gus::kVoiceStopped | gus::kVoiceStop);
        s_.channels[c].playingIndex = 0xFF;
    }
}

// A cell's sample number: the sample, its volume and finetune for the notes to come, and where
// they start in it. The voice plays on as it was.
void StandardReplay::takeSample(std::uint8_t c, std::uint8_t sample) {
    StandardChannel& ch = s_.channels[c];
    ch.sampleIndex = std::uint8_t(sample - 1);
    const SampleRecord& r = e_.state().sampleTable[ch.sampleIndex];
    ch.volume = r.volume;
    ch.finetune = r.finetune;
    ch.noteStart = 0;
    ch.noteLength = r.loopEnd ? r.loopEnd : r.length;
}

// A cell's note. With tone portamento it becomes the target and starts nothing; with 9xx the
// note starts where the offset moves the start to.
void StandardReplay::note(std::uint8_t c, std::uint16_t period, bool portamento, bool offset) {
    StandardChannel& ch = s_.channels[c];
    if (period == 0 || ch.sampleIndex == 0xFF) return;
    std::uint16_t target = notePeriod(nearestNote(period), ch.finetune);
    if (portamento && ch.playingIndex != 0xFF) {
        ch.portamentoTarget = target;
        return;
    }
    ch.period = target;
    ch.shownPeriod = 0;
    if (!(ch.vibratoWave & 4)) ch.vibratoPosition = 0;
    if (!(ch.tremoloWave & 4)) ch.tremoloPosition = 0;
    ch.tremoloDelta = 0;
    // ProTracker moves the start on once before the note starts and once after; the PC's
    // trackers start every note from the sample's start, or the offset.
    if (!s_.song.protracker) {
        const SampleRecord& r = e_.state().sampleTable[ch.sampleIndex];
        ch.noteStart = 0;
        ch.noteLength = r.loopEnd ? r.loopEnd : r.length;
    }
    if (offset) moveStart(ch);
    restart(c);
    if (offset && s_.song.protracker) moveStart(ch);
}

// 9xx: the start moves on by the offset, unless the offset reaches past what is left, which
// leaves nothing to play before the loop.
void StandardReplay::moveStart(StandardChannel& ch) {
    std::uint32_t bytes = 256u * ch.offsetMemory;
    if (bytes >= ch.noteLength) {
        ch.noteLength = 0;
    } else {
        ch.noteStart += bytes;
        ch.noteLength -= bytes;
    }
}

// The voice starts the channel's sample where its notes start; with nothing left there, it plays
// the loop, or nothing.
void StandardReplay::restart(std::uint8_t c) {
    StandardChannel& ch = s_.channels[c];
    ch.playingIndex = ch.sampleIndex;
    ch.swapIndex = 0xFF;
    const SampleRecord& r = e_.state().sampleTable[ch.sampleIndex];
    if (r.length == 0 || (ch.noteLength == 0 && r.loopEnd == 0)) {
        e_.driver().gf1WriteVoiceControl(gus::kVoiceStopped | gus::kVoiceStop);
        return;
    }
    std::uint32_t start = ch.noteLength == 0 ? r.cardLoopStart : r.cardStart + ch.noteStart;
    ch.shownVolume = 0xFFFF;
    show(c);
    e_.driver().gf1RestartVoice(r.mode, start, r.cardLoopStart, r.cardEnd);
}

// After a sample number that did not start its sample: the voice plays on, and ProTracker's
// sample swap hands it the new sample's loop when the playing sample reaches its loop's end, or
// its end. A voice that has stopped takes it at once; a sample without a loop leaves it silent.
void StandardReplay::askSwap(std::uint8_t c) {
    StandardChannel& ch = s_.channels[c];
    if (ch.playingIndex == ch.sampleIndex || ch.playingIndex == 0xFF || !s_.song.protracker) {
        ch.swapIndex = 0xFF;
        return;
    }
    ch.swapIndex = ch.sampleIndex;
    ch.swapPosition = e_.driver().gf1ReadPosition();
    if (e_.driver().gf1ReadVoiceControl() & gus::kVoiceStopped) swap(c, 0);
}

// Once a tick: has the voice gone round its loop, or stopped, since the last look, or will it
// within half a tick? A loop shorter than a tick's advance goes round within every tick.
void StandardReplay::swapAtLoopEnd(std::uint8_t c) {
    StandardChannel& ch = s_.channels[c];
    if (ch.playingIndex == 0xFF) {
        ch.swapIndex = 0xFF;
        return;
    }
    const SampleRecord& playing = e_.state().sampleTable[ch.playingIndex];
    gus::Gf1Driver& driver = e_.driver();
    if (driver.gf1ReadVoiceControl() & gus::kVoiceStopped) return swap(c, 0);
    if (playing.loopEnd == 0) return; // a sample without a loop swaps when it ends
    std::uint32_t position = driver.gf1ReadPosition();
    std::uint32_t period = std::max<std::uint32_t>(ch.writtenPeriod, 1);
    std::uint32_t advance = kAmigaClockHz * 5u / (2 * period * std::max<std::uint8_t>(e_.state().tempo, 1));
    if (position < ch.swapPosition || playing.loopEnd - playing.loopStart <= advance)
        return swap(c, position >= playing.cardLoopStart ? position - playing.cardLoopStart : 0);
    if (position <= playing.cardEnd && 2 * (playing.cardEnd + 1 - position) < advance) return swap(c, 0);
    ch.swapPosition = position;
}

// The voice goes on with the swapped-in sample's loop, `into` bytes into it.
void StandardReplay::swap(std::uint8_t c, std::uint32_t into) {
    StandardChannel& ch = s_.channels[c];
    ch.playingIndex = ch.swapIndex;
    ch.swapIndex = 0xFF;
    const SampleRecord& r = e_.state().sampleTable[ch.playingIndex];
    if (r.length == 0 || r.loopEnd == 0) {
        e_.driver().gf1WriteVoiceControl(gus::kVoiceStopped | gus::kVoiceStop);
        return;
    }
    std::uint32_t loop = r.loopEnd - r.loopStart;
    e_.driver().gf1RestartVoice(r.mode, r.cardLoopStart + into % loop, r.cardLoopStart, r.cardEnd);
}

// Writes the channel's frequency and volume where they changed.
void StandardReplay::show(std::uint8_t c) {
    StandardChannel& ch = s_.channels[c];
    if (ch.playingIndex == 0xFF) return;
    std::uint16_t value = volume(clampVolume(ch.volume + ch.tremoloDelta));
    if (value != ch.shownVolume) {
        e_.driver().gf1WriteVolume(value);
        ch.shownVolume = value;
    }
    std::uint16_t period = ch.shownPeriod ? ch.shownPeriod : ch.period;
    if (period != 0 && period != ch.writtenPeriod) {
        e_.driver().gf1WriteFrequency(period == kStandStill ? 0 : frequency(period));
        ch.writtenPeriod = period;
    }
}

} // namespace player
