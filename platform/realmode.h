#pragma once
// The real-mode 386 as the DOS program reaches it: port instructions, memory through a segment
// register, software interrupts through the vector table, and entries that hardware interrupts
// reach. The compiled code owns DS = ES = SS (its near data) and CS; far memory goes through FS,
// which nothing else uses, loaded for each access.
#include "platform/types.h"

#include <cstdint>

namespace dos {

[[gnu::always_inline]] inline std::uint8_t in8(std::uint16_t port) {
    std::uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
[[gnu::always_inline]] inline std::uint16_t in16(std::uint16_t port) {
    std::uint16_t v;
    asm volatile("inw %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
[[gnu::always_inline]] inline void out8(std::uint16_t port, std::uint8_t v) {
    asm volatile("outb %0, %w1" : : "a"(v), "Nd"(port));
}
[[gnu::always_inline]] inline void out16(std::uint16_t port, std::uint16_t v) {
    asm volatile("outw %0, %w1" : : "a"(v), "Nd"(port));
}
[[gnu::always_inline]] inline void cli() { asm volatile("cli" : : : "memory"); }
[[gnu::always_inline]] inline void sti() { asm volatile("sti" : : : "memory"); }

// Memory at segment:offset. An offset is at most FFFFh: a word or doubleword that would cross
// the end of the segment is taken byte by byte, wrapping to offset 0 as an 8086 does, where a
// 386 would fault.
[[gnu::always_inline]] inline std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(segment), "r"(std::uint32_t(offset)));
    return v;
}
[[gnu::always_inline]] inline void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(segment), "r"(std::uint32_t(offset)), "q"(v));
}
[[gnu::always_inline]] inline std::uint16_t read16(std::uint16_t segment, std::uint16_t offset) {
    if (offset == 0xFFFF) return std::uint16_t(read8(segment, 0xFFFF) | read8(segment, 0) << 8);
    std::uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(std::uint32_t(offset)));
    return v;
}
[[gnu::always_inline]] inline void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t v) {
    if (offset == 0xFFFF) {
        write8(segment, 0xFFFF, std::uint8_t(v));
        write8(segment, 0, std::uint8_t(v >> 8));
        return;
    }
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)" : : "r"(segment), "r"(std::uint32_t(offset)), "r"(v));
}
[[gnu::always_inline]] inline std::uint32_t read32(std::uint16_t segment, std::uint16_t offset) {
    if (offset > 0xFFFC)
        return read16(segment, offset) | std::uint32_t(read16(segment, std::uint16_t(offset + 2))) << 16;
    std::uint32_t v;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(std::uint32_t(offset)));
    return v;
}
[[gnu::always_inline]] inline void write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t v) {
    if (offset > 0xFFFC) {
        write16(segment, offset, std::uint16_t(v));
        write16(segment, std::uint16_t(offset + 2), std::uint16_t(v >> 16));
        return;
    }
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)" : : "r"(segment), "r"(std::uint32_t(offset)), "r"(v));
}

// The string instructions, with the segment registers loaded once for the whole run. DS and ES
// are the compiled code's: they are kept on the stack meanwhile (an interrupt entry takes its own
// data segment). 16-bit addresses, so that SI and DI wrap within their segments as an 8086's do.
[[gnu::always_inline]] inline void moveBytes(std::uint16_t toSegment, std::uint16_t to, std::uint16_t fromSegment,
                                             std::uint16_t from, std::uint16_t count) {
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%ds\n\tmovw %w4, %%es\n\t"
                 "rep movsb (%%si), %%es:(%%di)\n\tpopw %%es\n\tpopw %%ds"
                 : "+S"(from), "+D"(to), "+c"(count)
                 : "r"(fromSegment), "r"(toSegment)
                 : "memory");
}
[[gnu::always_inline]] inline void storeBytes(std::uint16_t segment, std::uint16_t offset, std::uint8_t value,
                                              std::uint16_t count) {
    asm volatile("pushw %%es\n\tmovw %w2, %%es\n\trep stosb %%al, %%es:(%%di)\n\tpopw %%es"
                 : "+D"(offset), "+c"(count)
                 : "r"(segment), "a"(value)
                 : "memory");
}
[[gnu::always_inline]] inline void storeWords(std::uint16_t segment, std::uint16_t offset, std::uint16_t value,
                                              std::uint16_t count) {
    asm volatile("pushw %%es\n\tmovw %w2, %%es\n\trep stosw %%ax, %%es:(%%di)\n\tpopw %%es"
                 : "+D"(offset), "+c"(count)
                 : "r"(segment), "a"(value)
                 : "memory");
}
// From near data, which may lie past 64 KB: 32-bit addresses, and so a run that must not pass
// the end of the target segment.
[[gnu::always_inline]] inline void moveDwords(std::uint16_t segment, std::uint16_t offset, const void* from,
                                              std::uint16_t count) {
    std::uint32_t source = std::uint32_t(reinterpret_cast<std::uintptr_t>(from));
    std::uint32_t target = offset;
    std::uint32_t n = count;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsl (%%esi), %%es:(%%edi)\n\tpopw %%es"
                 : "+S"(source), "+D"(target), "+c"(n)
                 : "r"(segment)
                 : "memory");
}
[[gnu::always_inline]] inline void moveNearBytes(std::uint16_t segment, std::uint16_t offset, const void* from,
                                                 std::uint16_t count) {
    std::uint32_t source = std::uint32_t(reinterpret_cast<std::uintptr_t>(from));
    std::uint32_t target = offset;
    std::uint32_t n = count;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb (%%esi), %%es:(%%edi)\n\tpopw %%es"
                 : "+S"(source), "+D"(target), "+c"(n)
                 : "r"(segment)
                 : "memory");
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
