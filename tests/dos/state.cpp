// A small DOS program that prints what a program must leave as it found it: the timer's and the
// keyboard's interrupt vectors, the interrupt controllers' masks, the video mode and the timer's
// rate (BIOS clock ticks over 70 retraces, one second of text mode).
#include "platform/realmode.h"

#include <cstdint>

namespace {

char line[128];

char* hex(char* out, std::uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) *out++ = "0123456789ABCDEF"[(v >> (4 * i)) & 15];
    return out;
}

char* text(char* out, const char* s) {
    while (*s) *out++ = *s++;
    return out;
}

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
    dos::IntRegs r{};
    r.ax = 0x0900;
    r.ds = dos::dataSegment();
    r.dx = std::uint16_t(reinterpret_cast<std::uintptr_t>(line));
    dosInt(0x21, &r);
    r = {};
    r.ax = 0x4C00;
    dosInt(0x21, &r);
    __builtin_unreachable();
}
