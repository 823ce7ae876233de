#pragma once
// The DOS test programs' output: one line built in a buffer of their own, printed through DOS
// function 09h (so it ends in "$") and followed by the exit with its code. The programs run
// without a C library, so the digits are put down here.
#include "platform/realmode.h"

#include <cstdint>

namespace dosline {

inline char* text(char* out, const char* s) {
    while (*s) *out++ = *s++;
    return out;
}

inline char* decimal(char* out, std::uint32_t v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *out++ = digits[--n];
    return out;
}

inline char* hex(char* out, std::uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) *out++ = "0123456789ABCDEF"[(v >> (4 * i)) & 15];
    return out;
}

// Prints `line`, which ends in "$", and exits with `code`.
[[noreturn]] inline void printAndExit(const char* line, std::uint8_t code) {
    dos::IntRegs r{};
    r.ax = 0x0900;
    r.ds = dos::dataSegment();
    r.dx = std::uint16_t(reinterpret_cast<std::uintptr_t>(line));
    dosInt(0x21, &r);
    r = {};
    r.ax = std::uint16_t(0x4C00 | code);
    dosInt(0x21, &r);
    __builtin_unreachable();
}

} // namespace dosline
