#include "pc/bios.h"

#include "pc/machine.h"

namespace pc {

Bios::Bios(Machine& machine) : m_(machine) {}

void Bios::reset() {
    Memory& mem = m_.memory();
    FarPtr iret = m_.installRoutine(kSegment, [](Regs&) {});
    for (int v = 0; v < 256; ++v) mem.writeFar(0, std::uint16_t(v * 4), iret);

    clockHandler_ = m_.installRoutine(kSegment, [this](Regs& r) { clockInterrupt(r); });
    mem.writeFar(0, 0x08 * 4, clockHandler_);
    mem.writeFar(0, 0x09 * 4, m_.installRoutine(kSegment, [this](Regs& r) { keyboardInterrupt(r); }));
    mem.writeFar(0, 0x10 * 4, m_.installRoutine(kSegment, [this](Regs& r) { m_.videoBios().interrupt(r); }));
    mem.writeFar(0, 0x21 * 4, m_.installRoutine(kSegment, [this](Regs& r) { m_.dos().interrupt21(r); }));

    // Data area: equipment (VGA colour, no floppies), 640 KB of base memory, no ticks yet.
    mem.write16(kDataSegment, 0x0010, 0x0020);
    mem.write16(kDataSegment, 0x0013, 640);
    mem.write32(kDataSegment, kTickCount, 0);
    mem.write8(kDataSegment, kMidnight, 0);
}

std::uint32_t Bios::tickCount() const { return const_cast<Machine&>(m_).memory().read32(kDataSegment, kTickCount); }

// INT 08h: count the tick, roll over at midnight, call the user hook 1Ch, end the interrupt.
void Bios::clockInterrupt(Regs&) {
    Memory& mem = m_.memory();
    std::uint32_t ticks = mem.read32(kDataSegment, kTickCount) + 1;
    if (ticks >= kTicksPerDay) {
        ticks = 0;
        mem.write8(kDataSegment, kMidnight, 1);
    }
    mem.write32(kDataSegment, kTickCount, ticks);
    Regs hook;
    m_.intr(0x1C, hook);
    m_.out8(0x20, 0x20);
}

// INT 09h: take the scan code from the controller and end the interrupt. The show reads no keys,
// so nothing is queued for INT 16h.
void Bios::keyboardInterrupt(Regs&) {
    m_.in8(0x60);
    m_.out8(0x20, 0x20);
}

} // namespace pc
