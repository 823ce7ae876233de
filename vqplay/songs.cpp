#include "vqplay/songs.h"

namespace vqplay {

namespace {

constexpr std::uint8_t kScanRate = 255; // calls a second told to the player: the fewest calls a tick

// One pass from `start`: its length at the song's tempo, and the order entries it reads.
Song scanPass(player::Player& p, std::uint8_t start, bool (&reached)[128]) {
    Song song{start, 0, false};
    p.playerSetVolume(0);
    p.seekOrder(start);
    p.playerStart(player::kStartExternal | kScanRate);
    std::uint32_t rows = 0;
    while (!p.progress().ended() && p.position().songMs < kLongestPassMs) {
        p.playerTick();
        player::Position at = p.position();
        if (at.rowsRead == rows) continue;
        rows = at.rowsRead;
        if (!p.progress().ended()) reached[at.order & 0x7F] = true;
        song.lengthMs = at.songMs;
    }
    song.halts = p.progress().halted;
    // The row read again belongs to the next pass: its tick is not part of this one.
    if (!song.halts) {
        std::uint32_t tick = 2500 / (p.position().tempo ? p.position().tempo : 125u);
        std::uint32_t ms = p.position().songMs;
        song.lengthMs = ms > tick ? ms - tick : 0;
    }
    p.playerStop();
    return song;
}

} // namespace

bool findSongs(player::Player& p, bool (*reload)(void*), void* context, Songs& songs) {
    songs.count = 0;
    bool reached[128] = {};
    std::uint8_t length = p.moduleInformation().songLength;
    if (length > 128) length = 128;
    for (unsigned start = 0; start < length;) {
        if (songs.count > 0 && !reload(context)) return false;
        songs.list[songs.count++] = scanPass(p, std::uint8_t(start), reached);
        while (start < length && reached[start]) ++start;
        if (songs.list[songs.count - 1].startOrder == start) ++start; // a song of no rows
    }
    return true;
}

} // namespace vqplay
