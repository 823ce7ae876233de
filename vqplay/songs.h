#pragma once
// The songs of a module and their lengths, found by replaying each one silently and as fast as
// the player's calls go. The first song starts at order entry 0; each further one at the first
// entry that no earlier song reaches (a module may hold tunes its first song never plays).
#include "player/player.h"

#include <cstdint>

namespace vqplay {

struct Song {
    std::uint8_t startOrder = 0;
    std::uint32_t lengthMs = 0;
    bool halts = false; // it ends where it stops (F00, or speed 0), not where it repeats
};

struct Songs {
    Song list[128];
    std::uint8_t count = 0;
};

// One pass longer than this is not followed further.
inline constexpr std::uint32_t kLongestPassMs = 20 * 60 * 1000;

// `reload` loads the module afresh, so that each pass starts from the state a load leaves; it
// returns false when the load fails. Leaves the player stopped with a spent song: load again to
// play. False when a reload failed.
bool findSongs(player::Player& player, bool (*reload)(void* context), void* context, Songs& songs);

} // namespace vqplay
