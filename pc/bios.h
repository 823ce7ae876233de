#pragma once
// The BIOS: its data area at 0040:0000 and its handlers on the interrupt vectors: the clock
// (08h: tick count at 0040:006Ch + 1, then end of interrupt), the keyboard (09h), video (10h, the
// VGA's), and the user timer hook (1Ch). Its code lives at segment F000h.
#include "pc/cpu.h"

#include <cstdint>

namespace pc {

class Machine;

class Bios {
  public:
    static constexpr std::uint16_t kSegment = 0xF000;
    static constexpr std::uint16_t kDataSegment = 0x0040;
    static constexpr std::uint16_t kTickCount = 0x006C; // 32-bit ticks since midnight
    static constexpr std::uint16_t kMidnight = 0x0070;
    static constexpr std::uint32_t kTicksPerDay = 0x1800B0;

    explicit Bios(Machine& machine);
    // Fills the data area and the vector table (every vector gets a handler that returns at once).
    void reset();

    std::uint32_t tickCount() const;
    FarPtr clockHandler() const { return clockHandler_; }

  private:
    void clockInterrupt(Regs& regs);
    void keyboardInterrupt(Regs& regs);

    Machine& m_;
    FarPtr clockHandler_;
};

} // namespace pc
