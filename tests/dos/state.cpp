// A small DOS program that prints what a program must leave as it found it: the timer's and the
// keyboard's interrupt vectors, the interrupt controllers' masks, the video mode and the timer's
// rate (BIOS clock ticks over 70 retraces, one second of text mode).
#include "platform/realmode.h"
#include "tests/dos/line.h"

#include <cstdint>

namespace {

using dosline::hex;
using dosline::text;

char line[128];

void waitRetrace() {
    while (dos::in8(0x3DA) & 8) {}
    while (!(dos::in8(0x3DA) & 8)) {}
}

} // namespace

extern "C" [[noreturn]] void dosMain() {
    waitRetrace();
    std::uint32_t before = dos::read32(0x40, 0x6C);
    for (int i = 0; i < 70; ++i) waitRetrace();
    std::uint32_t ticks = dos::read32(0x40, 0x6C) - before;

    char* p = text(line, "vector08 ");
    p = hex(p, dos::read32(0, 8 * 4), 8);
    p = text(p, " vector09 ");
    p = hex(p, dos::read32(0, 9 * 4), 8);
    p = text(p, " mask21 ");
    p = hex(p, dos::in8(0x21), 2);
    p = text(p, " maskA1 ");
    p = hex(p, dos::in8(0xA1), 2);
    p = text(p, " mode ");
    p = hex(p, dos::read8(0x40, 0x49), 2);
    p = text(p, " ticks ");
    p = hex(p, ticks, 4);
    p = text(p, "\r\n$");
    dosline::printAndExit(line, 0);
}
