#pragma once
// The VGA: four 64 KB planes behind the A000h-BFFFFh window with the latches, the write and read
// modes, chain-4 and odd/even addressing; the sequencer, graphics controller, CRTC, attribute
// controller, DAC and miscellaneous output; input status 1 derived from the CRTC timing and the dot
// clock; the video BIOS (INT 10h); and the scan-out of one frame at the start of every retrace.
#include "pc/bus.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

// One picture as the monitor shows it, 8-bit RGB, row after row.
struct Frame {
    std::uint64_t index = 0;   // 0 for the first retrace
    Time time = 0;             // start of the retrace that handed it over
    int width = 0;             // 640 or 720
    int height = 0;            // 400 or 480
    double refreshHz = 0;      // as the CRTC timing gives it
    std::vector<std::uint8_t> rgb;
};

using FrameSink = std::function<void(const Frame&)>;

class Vga : public IoDevice, public MemoryMappedDevice, public Clocked {
  public:
    Vga(const Clock& clock, Memory& memory);
    ~Vga() override;
    void reset();

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;
    Time stableUntil(std::uint16_t port) const override;

    std::uint8_t readMemory(std::uint32_t linear) override;
    void writeMemory(std::uint32_t linear, std::uint8_t value) override;

    Time nextEvent() const override;
    void runUntil(Time now) override;

    // INT 10h.
    void videoBios(Regs& regs);

    void setFrameSink(FrameSink sink);
    double refreshHz() const;
    // The characters of one row of the text screen (mode 03h), trailing blanks removed.
    std::string textRow(int row) const;
};

} // namespace pc
