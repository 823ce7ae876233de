// Row processing: every tick runs each channel's tick effect; every `speed` ticks the song moves
// on one row and each channel's cell is handled. Channel n plays on GF1 voice n.
//
// A cell is 4 bytes: sample number bits 7-4 and period bits 11-8; period bits 7-0; sample number
// bits 3-0 and the command; the parameter.
#include "player/engine.h"

namespace player {

namespace {
const SampleRecord kEmptyRecord{};
constexpr std::uint8_t kLastSampleNumber = 64;
} // namespace

Cell decodeCell(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return {std::uint8_t((b0 & 0xF0) | (b2 >> 4)), std::uint16_t((b0 & 0x0F) << 8 | b1), std::uint8_t(b2 & 0x0F),
            b3};
}

const SampleRecord& Engine::record(const ChannelState& c) const {
    return c.sampleIndex < kSampleRecords ? s_.sampleTable[c.sampleIndex] : kEmptyRecord;
}

// 2 x (rateFactor / period), held below 65536 for the few periods whose value would not fit.
std::uint16_t Engine::frequencyValue(const SampleRecord& r, std::uint16_t period) const {
    std::uint32_t value = 2 * (r.rateFactor / period);
    return std::uint16_t(value > 0xFFFE ? 0xFFFE : value);
}

void Engine::replayTick() {
    if (!s_.moduleLoaded || s_.moduleInfo.moduleType != 0) return;
    ++s_.ticks;
    addTickTime();
    if (s_.replay == Replay::standard) {
        standardTick();
        return;
    }
    tickPass();
    s_.tickCounter = std::uint16_t(s_.tickCounter - 1);
    if (s_.tickCounter != 0) return;
    s_.tickCounter = s_.speed;
    s_.rowOffset = std::uint16_t(s_.rowOffset + s_.rowBytes);
    // Beyond the pattern's end but short of the wrap (a pattern loop's mark taken on a row that
    // an earlier channel's jump to a row-0 mark had moved before row 0): the 16-bit offset would
    // read outside the pattern and then come round to its row 0, where this goes at once.
    if (s_.rowOffset > s_.patternBytes) s_.rowOffset = 0;
    if (s_.rowOffset == s_.patternBytes) {
        s_.rowOffset = 0;
        s_.orderPosition = std::uint8_t(s_.orderPosition + 1);
        if (s_.orderPosition >= s_.songLength) s_.orderPosition = 0;
        s_.currentPattern = s_.patternBlock + std::uint32_t(s_.orderTable[s_.orderPosition]) * s_.patternBytes;
    }
    rowPass();
}

void Engine::tickPass() {
    // Taking the flag before the pass keeps a rebuild that ends during the pass for the next tick.
    bool dirty = s_.volumeDirty;
    s_.volumeDirty = false;
    for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c) {
        driver_.gf1SelectVoice(c);
        if (dirty) driver_.gf1WriteVolume(s_.volumeTable[s_.channelTable[c].volume]);
        runTickEffect(c);
    }
}

void Engine::rowPass() {
    // The row as the advance fixed it; song position commands of this row act on the next one.
    std::uint32_t row = s_.currentPattern + s_.rowOffset;
    // A pattern loop repeats its rows while a counter runs or is done (1..FEh), or plays another
    // entry's pattern under the current order position (a jump to the load-time mark). A loop's
    // jump on the row of a Bxx to entry 0 keeps the position at FFh, past the order table, where
    // the advance would have taken it to 0: those rows are no entry's.
    bool looping = s_.orderPosition >= s_.songLength ||
                   s_.currentPattern != s_.patternBlock + std::uint32_t(s_.orderTable[s_.orderPosition]) * s_.patternBytes;
    for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c) {
        std::uint8_t counter = s_.channelTable[c].loopCounter;
        looping |= counter != 0 && counter != 0xFF;
    }
    noteRow(looping);
    for (std::uint8_t c = 0; c < s_.moduleInfo.channelCount; ++c) {
        std::uint32_t at = row + 4u * c;
        Cell cell = decodeCell(readLinear(at), readLinear(at + 1), readLinear(at + 2), readLinear(at + 3));
        s_.channelTable[c].tickEffect = TickEffect::none;
        driver_.gf1SelectVoice(c);
        processCell(c, cell);
    }
    // A speed of 0 reads no further row for 65536 ticks: the song halts here.
    if (s_.speed == 0) s_.halted = true;
}

void Engine::processCell(std::uint8_t channel, const Cell& given) {
    ChannelState& ch = s_.channelTable[channel];
    Cell cell = given;
    // A sample number beyond the table names nothing; a period below 2 has no frequency value.
    if (cell.sample > kLastSampleNumber) cell.sample = 0;
    if (cell.period < 2) cell.period = 0;

    s_.updateFlags = 0;
    if (cell.sample != 0) {
        ch.sampleIndex = std::uint8_t(cell.sample - 1);
        ch.volume = record(ch).volume;
        s_.updateFlags |= kUpdateRestart | kUpdateVolume;
    }
    const SampleRecord& r = record(ch);
    s_.restartPosition = r.cardStart;
    bool takeNote = rowAction(channel, cell);
    if (takeNote && cell.period != 0) {
        ch.period = cell.period;
        s_.updateFlags |= kUpdateFrequency;
        if (r.loopEnd == 0) s_.updateFlags |= kUpdateRestart;
    }
    if (s_.updateFlags == 0) return;
    if (s_.updateFlags & kUpdateVolume)
        driver_.gf1WriteVolume(s_.volumeTable[ch.volume]);
    if ((s_.updateFlags & kUpdateFrequency) && ch.period != 0)
        driver_.gf1WriteFrequency(frequencyValue(r, ch.period));
    if (s_.updateFlags & kUpdateRestart) driver_.gf1RestartVoice(r.mode, s_.restartPosition, r.cardLoopStart, r.cardEnd);
}

} // namespace player
