// The show's replay, its ticks and rows: every tick runs each channel's tick effect; every `speed`
// ticks the song moves on one row and each channel's cell is handled. Channel n plays on GF1
// voice n.
#include "player/engine.h"

namespace player {

namespace {
const SampleRecord kEmptyRecord{};
constexpr std::uint8_t kLastSampleNumber = 64;
// Each voice's pan, 6 and 9 once the card takes the high half: left, right, right, left.
constexpr std::array<std::uint8_t, kChannelRecords> kPanTable = {
    0x6C, 0x94, 0x94, 0x6C, 0x6C, 0x94, 0x94, 0x6C, 0x6C, 0x94, 0x94, 0x6C, 0x6C, 0x94, 0x94, 0x6C,
    0x6C, 0x94, 0x94, 0x6C, 0x6C, 0x94, 0x94, 0x6C, 0x6C, 0x94, 0x94, 0x6C, 0x6C, 0x94, 0x94, 0x6C};
} // namespace

const SampleRecord& DemoReplay::record(const ChannelState& c) const {
    return c.sampleIndex < kSampleRecords ? e_.state().sampleTable[c.sampleIndex] : kEmptyRecord;
}

std::uint32_t DemoReplay::patternOf(std::uint8_t order) const {
    const PlayerState& shared = e_.state();
    return shared.patternBlock + std::uint32_t(shared.orderTable[order]) * shared.patternBytes;
}

// 2 x (rateFactor / period), held below 65536 for the few periods whose value would not fit.
std::uint16_t DemoReplay::frequencyValue(const SampleRecord& r, std::uint16_t period) const {
    std::uint32_t value = 2 * (r.rateFactor / period);
    return std::uint16_t(value > 0xFFFE ? 0xFFFE : value);
}

void DemoReplay::reset() {
    PlayerState& shared = e_.state();
    shared.panTable = kPanTable;
    s_ = {};
    s_.rowOffset = std::uint16_t(shared.patternBytes - shared.rowBytes);
    s_.currentPattern = shared.patternBlock;
}

void DemoReplay::seekOrder(std::uint8_t order) {
    // The advance of the next row tick moves on to row 0 of `order`.
    s_.orderPosition = std::uint8_t(order - 1);
    s_.rowOffset = std::uint16_t(e_.state().patternBytes - e_.state().rowBytes);
    s_.tickCounter = 1;
    for (ChannelState& ch : s_.channelTable) ch.loopCounter = kLoopIdle;
}

void DemoReplay::tick() {
    tickPass();
    s_.tickCounter = std::uint16_t(s_.tickCounter - 1);
    if (s_.tickCounter != 0) return;
    s_.tickCounter = s_.speed;
    advanceRow();
    rowPass();
}

// The next row, and past a pattern's last row the next order entry (the song's end wraps to 0).
void DemoReplay::advanceRow() {
    const PlayerState& shared = e_.state();
    s_.rowOffset = std::uint16_t(s_.rowOffset + shared.rowBytes);
    // Beyond the pattern's end but short of the wrap (a pattern loop's mark taken on a row that
    // an earlier channel's jump to a row-0 mark had moved before row 0): the 16-bit offset would
    // read outside the pattern and then come round to its row 0, where this goes at once.
    if (s_.rowOffset > shared.patternBytes) s_.rowOffset = 0;
    if (s_.rowOffset == shared.patternBytes) {
        s_.rowOffset = 0;
        s_.orderPosition = std::uint8_t(s_.orderPosition + 1);
        if (s_.orderPosition >= shared.songLength) s_.orderPosition = 0;
        s_.currentPattern = patternOf(s_.orderPosition);
    }
}

void DemoReplay::tickPass() {
    PlayerState& shared = e_.state();
    gus::Gf1Driver& driver = e_.driver();
    // Taking the flag before the pass keeps a rebuild that ends during the pass for the next tick.
    bool dirty = shared.volumeDirty;
    shared.volumeDirty = false;
    for (std::uint8_t c = 0; c < shared.moduleInfo.channelCount; ++c) {
        driver.gf1SelectVoice(c);
        if (dirty) driver.gf1WriteVolume(shared.volumeTable[s_.channelTable[c].volume]);
        runTickEffect(c);
    }
}

// A pattern loop repeats its rows while a counter runs or is done (1..FEh), or plays another
// entry's pattern under the current order position (a jump to the load-time mark). A loop's
// jump on the row of a Bxx to entry 0 keeps the position at FFh, past the order table, where
// the advance would have taken it to 0: those rows are no entry's.
bool DemoReplay::rowIsRepeat() const {
    if (s_.orderPosition >= e_.state().songLength || s_.currentPattern != patternOf(s_.orderPosition)) return true;
    for (std::uint8_t c = 0; c < e_.state().moduleInfo.channelCount; ++c) {
        std::uint8_t counter = s_.channelTable[c].loopCounter;
        if (counter != kLoopIdle && counter != kLoopMarked) return true;
    }
    return false;
}

void DemoReplay::rowPass() {
    PlayerState& shared = e_.state();
    // The row as the advance fixed it; song position commands of this row act on the next one.
    std::uint32_t row = s_.currentPattern + s_.rowOffset;
    e_.noteRow(s_.orderPosition, std::uint8_t((s_.currentPattern - shared.patternBlock) / shared.patternBytes),
               std::uint8_t(s_.rowOffset / shared.rowBytes), rowIsRepeat(), false);
    for (std::uint8_t c = 0; c < shared.moduleInfo.channelCount; ++c) {
        Cell cell = e_.readCell(row + 4u * c);
        s_.channelTable[c].tickEffect = TickEffect::none;
        e_.driver().gf1SelectVoice(c);
        processCell(c, cell);
    }
    // A speed of 0 reads no further row for 65536 ticks: the song halts here.
    if (s_.speed == 0) shared.halted = true;
}

void DemoReplay::processCell(std::uint8_t channel, const Cell& given) {
    ChannelState& ch = s_.channelTable[channel];
    gus::Gf1Driver& driver = e_.driver();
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
    if (s_.updateFlags & kUpdateVolume) driver.gf1WriteVolume(e_.state().volumeTable[ch.volume]);
    if ((s_.updateFlags & kUpdateFrequency) && ch.period != 0) driver.gf1WriteFrequency(frequencyValue(r, ch.period));
    if (s_.updateFlags & kUpdateRestart) driver.gf1RestartVoice(r.mode, s_.restartPosition, r.cardLoopStart, r.cardEnd);
}

} // namespace player
