// The master volume: a table from channel volume (0..64, linear) to the GF1's logarithmic current
// volume register (exponent in bits 15-12, mantissa in bits 11-4).
#include "player/engine.h"

#include <bit>

namespace player {

// Exponent = the highest set bit - 5, mantissa the eight bits below that bit and the next ones.
std::uint16_t volumeForLevel(std::uint32_t level) {
    if (level < 32) return 0;
    int highest = std::bit_width(level) - 1;
    int exponent = highest - 5;
    std::uint32_t mantissa = (4 * level) >> exponent;
    return std::uint16_t(exponent * 4096 + mantissa * 16);
}

// The tick may run at any moment of the rebuild: it reads whole entries, and it sees volumeDirty
// only once the whole new table is in place.
void Engine::playerSetVolume(std::uint8_t volume) {
    std::uint8_t master = volume > 64 ? 64 : volume;
    s_.masterVolume = master;
    // Channel volume k at master volume M is the linear level k x M x 510 (32640 for 64 at 64).
    std::uint32_t step = std::uint32_t(master) * 510;
    for (std::uint8_t k = 0; k <= 64; ++k) s_.volumeTable[k] = volumeForLevel(k * step);
    s_.volumeDirty = true;
}

} // namespace player
