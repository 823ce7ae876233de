// A small DOS program that exercises each piece of the real-mode back-end on its own, for the
// DOSBox check of the toolchain: far data in the image, the video BIOS through the INT thunk, the
// DAC and video memory, a timer interrupt through an entry that chains to the BIOS clock, DOS
// output and the exit code.
#include "platform/realmode.h"
#include "tests/dos/line.h"

#include <cstdint>

namespace {

using dosline::decimal;
using dosline::text;

// A palette in the far data: 256 grey-blue ramps, read through its segment.
struct Palette {
    std::uint8_t rgb[256 * 3];
};
constexpr Palette makePalette() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        p.rgb[i * 3 + 0] = std::uint8_t(i & 63);
        p.rgb[i * 3 + 1] = std::uint8_t((i >> 2) & 63);
        p.rgb[i * 3 + 2] = std::uint8_t(63 - (i & 63));
    }
    return p;
}
[[gnu::section(".far"), gnu::aligned(16), gnu::used]] const Palette farPalette = makePalette();

struct Clock {
    std::uint32_t ticks = 0;
    std::uint16_t accumulator = 0;
    platform::FarPtr previous;
};
Clock clock;

constexpr std::uint16_t kDivisor = 1193; // 1000 Hz

void onTimer(void* context, platform::Regs&) {
    auto& c = *static_cast<Clock*>(context);
    ++c.ticks;
    std::uint32_t sum = std::uint32_t(c.accumulator) + kDivisor;
    c.accumulator = std::uint16_t(sum);
    if (sum > 0xFFFF) {
        dosChainInterrupt(c.previous.packed());
        return;
    }
    dos::out8(0x20, 0x20);
}

void intr(std::uint8_t vector, dos::IntRegs& r) { dosInt(vector, &r); }

void setMode(std::uint8_t mode) {
    dos::IntRegs r{};
    r.ax = mode;
    intr(0x10, r);
}

void waitRetrace() {
    while (dos::in8(0x3DA) & 8) {}
    while (!(dos::in8(0x3DA) & 8)) {}
}

std::uint32_t biosTicks() { return dos::read32(0x40, 0x6C); }

char line[80];

} // namespace

extern "C" [[noreturn]] void dosMain() {
    std::uint16_t image = std::uint16_t(dos::pspSegment() + 0x10);
    std::uint16_t paletteSegment = std::uint16_t(image + reinterpret_cast<std::uintptr_t>(&farPalette) / 16);

    setMode(0x13);
    dos::out8(0x3C8, 0);
    for (std::uint16_t i = 0; i < 768; ++i) dos::out8(0x3C9, dos::read8(paletteSegment, i));
    for (std::uint16_t y = 0; y < 200; ++y)
        for (std::uint16_t x = 0; x < 320; ++x) dos::write8(0xA000, std::uint16_t(y * 320 + x), std::uint8_t(x + y));
    // A word store across the end of a segment wraps to its start.
    dos::write16(0xA000, 0xFFFF, 0x2A2A);

    std::uint32_t handler = dos::installEntry(onTimer, &clock).packed();
    std::uint32_t biosBefore = biosTicks();
    dos::cli();
    clock.previous = platform::FarPtr::fromPacked(dos::read32(0, 8 * 4));
    dos::write32(0, 8 * 4, handler);
    dos::out8(0x43, 0x36);
    dos::out8(0x40, kDivisor & 0xFF);
    dos::out8(0x40, kDivisor >> 8);
    dos::sti();

    for (int i = 0; i < 140; ++i) waitRetrace();

    dos::cli();
    dos::out8(0x43, 0x36);
    dos::out8(0x40, 0);
    dos::out8(0x40, 0);
    dos::write32(0, 8 * 4, clock.previous.packed());
    dos::sti();
    std::uint32_t biosAfter = biosTicks();
    std::uint8_t wrapped = dos::read8(0xA000, 0);

    setMode(0x03);
    char* p = text(line, "probe ticks ");
    p = decimal(p, clock.ticks);
    p = text(p, " bios ");
    p = decimal(p, biosAfter - biosBefore);
    p = text(p, " wrap ");
    p = decimal(p, wrapped);
    p = text(p, "\r\n$");
    dosline::printAndExit(line, 3);
}
