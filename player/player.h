#pragma once
// The module player: loads tracker modules into the GF1's memory and replays them from a timer
// interrupt, the card's timer, or calls of the host. It runs on the virtual PC.
#include "gus/gf1.h"
#include "pc/machine.h"

#include <cstdint>

namespace player {

struct InitResult {
    bool ok = false;
    std::uint16_t port = 0;
    std::uint16_t memoryKb = 0;
};

struct LoadResult {
    bool ok = false;
    std::uint8_t error = 0;            // 1, 2 or 11h when !ok
    std::uint32_t cardEnd = 0;
    std::uint16_t patternParagraphs = 0;
};

class Player {
  public:
    // `codeSegment` is the segment at which the player's interrupt handlers get their addresses.
    Player(pc::Machine& machine, std::uint16_t codeSegment);

    InitResult playerInit(std::uint16_t flags, std::uint16_t port, std::uint16_t pspSegment);
    void playerSetVolume(std::uint8_t volume);
    LoadResult playerLoad(std::uint16_t flags, pc::FarPtr source, std::uint32_t fileOffset);
    std::uint32_t playerStart(std::uint16_t flags);
    void playerStop();
    void playerTick();

  private:
    pc::Machine& m_;
    std::uint16_t codeSegment_;
    gus::Gf1Driver driver_;
};

} // namespace player
