#pragma once
// The GF1 driver: the only code of the program that reaches the card's ports.
#include "pc/machine.h"

#include <cstdint>

namespace gus {

struct DetectResult {
    bool found = false;
    std::uint16_t basePort = 0;
    std::uint16_t memoryKb = 0;
};

class Gf1Driver {
  public:
    explicit Gf1Driver(pc::Machine& machine) : m_(machine) {}
    // Flags bit 0: try only `port`; otherwise probe 210h to 260h.
    DetectResult gf1Detect(std::uint16_t flags, std::uint16_t port);

  private:
    pc::Machine& m_;
};

} // namespace gus
