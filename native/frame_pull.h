#pragma once
// Rendered frames on demand, for hosts that pull audio (a command-line player, benchmarks): runs
// the machine forward just far enough to produce the frames asked for, calling playerTick at the
// rate external mode was started with. In the timer modes the machine's own interrupts drive
// replay while it runs.
#include "pc/machine.h"
#include "player/player.h"

#include <cstdint>
#include <span>
#include <vector>

namespace native {

class FramePull {
  public:
    // Takes the card's audio output for as long as it lives.
    FramePull(pc::Machine& machine, player::Player& player);
    ~FramePull();
    FramePull(const FramePull&) = delete;
    FramePull& operator=(const FramePull&) = delete;

    // Fills `interleaved` (left, right, 16-bit) with the next frames and returns how many frames
    // it wrote: all that fit, or 0 when the machine has no card.
    std::size_t read(std::span<std::int16_t> interleaved);
    // The card's output rate of the frames most recently delivered.
    std::uint32_t rateHz() const { return rateHz_; }

  private:
    void step();

    pc::Machine& m_;
    player::Player& player_;
    std::vector<std::int16_t> pending_;
    std::size_t consumed_ = 0;
    std::uint32_t rateHz_ = 0;
    std::uint8_t rate_ = 0; // external mode's calls a second when last stepped, 0 in the other modes
    pc::Time origin_ = 0;   // when calls at that rate began
    std::uint64_t calls_ = 0;
};

} // namespace native
