// The song's course as hosts follow it: every row read is counted, and the first row read again
// in the same song state ends a pass. Rows inside a pattern loop's repeats are never compared, so
// the repeats belong to the pass; a song's return to a row it has played does not. In the
// standard replay, as in the trackers, going on past the song's last entry ends a pass too.
#include "player/engine.h"

namespace player {

// `repeat`: the row is one a pattern loop plays again; `wrapped`: the song went on past its end.
void Engine::noteRow(std::uint8_t order, std::uint8_t pattern, std::uint8_t row, bool repeat, bool wrapped) {
    s_.playingOrder = order;
    s_.playingPattern = pattern;
    s_.playingRow = row;
    ++s_.rowsRead;
    if (repeat) return;
    std::uint16_t bit = std::uint16_t((s_.playingOrder & 0x7F) * 64 + (s_.playingRow & 0x3F));
    std::uint8_t& byte = s_.rowsVisited[bit / 8];
    std::uint8_t mask = std::uint8_t(1u << (bit % 8));
    if ((byte & mask) || wrapped) {
        ++s_.passes;
        s_.rowsVisited = {};
    }
    s_.rowsVisited[bit / 8] |= mask;
}

// The time of one tick at the song's tempo: 2.5 s / tempo.
void Engine::addTickTime() {
    s_.songMicroseconds += 2500000u / (s_.tempo ? s_.tempo : 125);
    if (s_.songMicroseconds >= 1000000u) {
        s_.songMicroseconds -= 1000000u;
        ++s_.songSeconds;
    }
}

void Engine::seekOrder(std::uint8_t order) {
    if (!s_.moduleLoaded) return;
    if (order >= s_.songLength) order = std::uint8_t(s_.songLength - 1);
    seekReplay(order);
    s_.rowsVisited = {};
    s_.passes = 0;
    s_.halted = false;
    s_.songSeconds = s_.songMicroseconds = 0;
}

} // namespace player
