#pragma once
// The module as the show plays it: loaded from memory by the player library into the GF1 card of a
// virtual PC, at full master volume, and replayed from the interval timer. The card's stereo output
// comes with the rows replay read and the frame at which each was read: for listening to a score and
// for checking the module it makes.
#include <cstdint>
#include <span>
#include <vector>

namespace tools::modulegen {

struct RowRead {
    int order = 0;
    int pattern = 0;
    int row = 0;
    std::size_t frame = 0; // the output frame at which the tick read it, within 1 ms
};

struct Playback {
    std::vector<std::int16_t> frames; // left, right
    std::uint32_t rateHz = 0;
    std::vector<RowRead> rows;
};

// `seconds` of replay from its start. Throws std::runtime_error when the player refuses the module.
Playback playModule(std::span<const std::uint8_t> module, double seconds);

} // namespace tools::modulegen
