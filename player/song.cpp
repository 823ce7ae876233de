// The song's course as hosts follow it: every row read is counted, and the first row read again
// in the same song state ends a pass. Rows inside a pattern loop's repeats are never compared, so
// the repeats belong to the pass; a song's return to a row it has played does not. In the
// standard replay, as in the trackers, going on past the song's last entry ends a pass too.
#include "player/engine.h"

namespace player {

void Engine::noteRow(bool looping, bool wrapped) {
    s_.playingOrder = s_.orderPosition;
    s_.playingPattern = std::uint8_t((s_.currentPattern - s_.patternBlock) / s_.patternBytes);
    s_.playingRow = std::uint8_t(s_.rowOffset / s_.rowBytes);
    ++s_.rowsRead;
    if (looping) return;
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
    if (s_.replay == Replay::standard) {
        s_.standardSong.started = true;
        s_.standardSong.jump = true;
        s_.standardSong.rowBreak = s_.standardSong.loopJump = false;
        s_.standardSong.jumpOrder = order;
        s_.standardSong.tick = 0;
        s_.standardSong.delayRepeats = 0;
        for (StandardChannel& ch : s_.standardChannels) ch.loopCount = 0;
    } else {
        // The advance of the next row tick moves on to row 0 of `order`.
        s_.orderPosition = std::uint8_t(order - 1);
        s_.rowOffset = std::uint16_t(s_.patternBytes - s_.rowBytes);
        s_.tickCounter = 1;
        for (ChannelState& ch : s_.channelTable) ch.loopCounter = 0;
    }
    s_.rowsVisited = {};
    s_.passes = 0;
    s_.halted = false;
    s_.songSeconds = s_.songMicroseconds = 0;
}

} // namespace player
