#pragma once
// The real-mode 386 as the DOS program reaches it: port instructions, memory through a segment
// register, software interrupts through the vector table, and entries that hardware interrupts
// reach. The compiled code owns DS = ES = SS (its near data) and CS; far memory goes through FS,
// which nothing else uses, loaded for each access.
#include "platform/types.h"

#include <cstdint>

namespace dos {

inline std::uint8_t in8(std::uint16_t port) {
    std::uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
inline std::uint16_t in16(std::uint16_t port) {
    std::uint16_t v;
    asm volatile("inw %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
inline void out8(std::uint16_t port, std::uint8_t v) { asm volatile("outb %0, %w1" : : "a"(v), "Nd"(port)); }
inline void out16(std::uint16_t port, std::uint16_t v) { asm volatile("outw %0, %w1" : : "a"(v), "Nd"(port)); }
inline void cli() { asm volatile("cli" : : : "memory"); }
inline void sti() { asm volatile("sti" : : : "memory"); }

// Memory at segment:offset. An offset is at most FFFFh: a word or doubleword that would cross
// the end of the segment is taken byte by byte, wrapping to offset 0 as an 8086 does, where a
// 386 would fault.
inline std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(segment), "r"(std::uint32_t(offset)));
    return v;
}
inline void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(segment), "r"(std::uint32_t(offset)), "q"(v));
}
inline std::uint16_t read16(std::uint16_t segment, std::uint16_t offset) {
    if (offset == 0xFFFF) return std::uint16_t(read8(segment, 0xFFFF) | read8(segment, 0) << 8);
    std::uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(std::uint32_t(offset)));
    return v;
}
inline void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t v) {
    if (offset == 0xFFFF) {
        write8(segment, 0xFFFF, std::uint8_t(v));
        write8(segment, 0, std::uint8_t(v >> 8));
        return;
    }
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)" : : "r"(segment), "r"(std::uint32_t(offset)), "r"(v));
}
inline std::uint32_t read32(std::uint16_t segment, std::uint16_t offset) {
    if (offset > 0xFFFC)
        return read16(segment, offset) | std::uint32_t(read16(segment, std::uint16_t(offset + 2))) << 16;
    std::uint32_t v;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(std::uint32_t(offset)));
    return v;
}
inline void write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t v) {
    if (offset > 0xFFFC) {
        write16(segment, offset, std::uint16_t(v));
        write16(segment, std::uint16_t(offset + 2), std::uint16_t(v >> 16));
        return;
    }
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)" : : "r"(segment), "r"(std::uint32_t(offset)), "r"(v));
}

// The registers of a software interrupt, in the order the thunk reads and writes them.
struct IntRegs {
    std::uint16_t ax, bx, cx, dx, si, di, bp, ds, es, flags;
};
inline constexpr std::uint16_t kCarryFlag = 0x0001;

std::uint16_t codeSegment();
std::uint16_t dataSegment();
std::uint16_t pspSegment();

// An entry that a hardware interrupt (or a far call with flags pushed) reaches: it saves the
// interrupted code's registers, takes the program's own data segment and interrupt stack, and
// calls `handler(context, regs)` with a scratch register set; then it returns with IRET. Returns
// the entry's far address, or 0:0 when every entry is taken.
platform::FarPtr installEntry(platform::Handler handler, void* context);

} // namespace dos

extern "C" {
void dosInt(std::uint32_t vector, dos::IntRegs* regs);
// Calls an interrupt handler as its interrupt would: flags pushed, then a far call.
void dosChainInterrupt(std::uint32_t handler);
}
