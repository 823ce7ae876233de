#pragma once
// The platform in the DOS build: the program on a real PC in real mode. Ports are IN and OUT,
// memory is reached through FS loaded with the segment (platform/realmode.h), INT n goes through the
// vector table by a thunk, and the far addresses of the program's routines are entries that
// take its own stack and data segment. The image starts at the load segment, PSP + 10h.
#include "platform/realmode.h"
#include "platform/types.h"

#include <cstdint>

namespace platform {

class Platform {
  public:
    Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    [[gnu::always_inline]] std::uint8_t in8(std::uint16_t port) { return dos::in8(port); }
    [[gnu::always_inline]] std::uint16_t in16(std::uint16_t port) { return dos::in16(port); }
    [[gnu::always_inline]] void out8(std::uint16_t port, std::uint8_t value) { dos::out8(port, value); }
    [[gnu::always_inline]] void out16(std::uint16_t port, std::uint16_t value) { dos::out16(port, value); }

    [[gnu::always_inline]] std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) {
        return dos::read8(segment, offset);
    }
    [[gnu::always_inline]] std::uint16_t read16(std::uint16_t segment, std::uint16_t offset) {
        return dos::read16(segment, offset);
    }
    [[gnu::always_inline]] std::uint32_t read32(std::uint16_t segment, std::uint16_t offset) {
        return dos::read32(segment, offset);
    }
    [[gnu::always_inline]] void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t v) {
        dos::write8(segment, offset, v);
    }
    [[gnu::always_inline]] void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t v) {
        dos::write16(segment, offset, v);
    }
    [[gnu::always_inline]] void write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t v) {
        dos::write32(segment, offset, v);
    }
    [[gnu::always_inline]] FarPtr readFar(std::uint16_t segment, std::uint16_t offset) {
        return FarPtr::fromPacked(read32(segment, offset));
    }
    [[gnu::always_inline]] void writeFar(std::uint16_t segment, std::uint16_t offset, FarPtr p) {
        write32(segment, offset, p.packed());
    }

    [[gnu::always_inline]] void moveBytes(FarPtr to, FarPtr from, std::uint16_t count) {
        dos::moveBytes(to.segment, to.offset, from.segment, from.offset, count);
    }
    [[gnu::always_inline]] void storeBytes(FarPtr to, std::uint8_t value, std::uint16_t count) {
        dos::storeBytes(to.segment, to.offset, value, count);
    }
    [[gnu::always_inline]] void storeWords(FarPtr to, std::uint16_t value, std::uint16_t count) {
        dos::storeWords(to.segment, to.offset, value, count);
    }
    [[gnu::always_inline]] void moveBytes(FarPtr to, const std::uint8_t* from, std::uint16_t count) {
        dos::moveNearBytes(to.segment, to.offset, from, count);
    }
    [[gnu::always_inline]] void moveDwords(FarPtr to, const std::uint8_t* from, std::uint16_t count) {
        dos::moveDwords(to.segment, to.offset, from, count);
    }

    void intr(std::uint8_t vector, Regs& regs) {
        dos::IntRegs r{regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.bp, regs.ds, regs.es, 0};
        dosInt(vector, &r);
        regs.ax = r.ax;
        regs.bx = r.bx;
        regs.cx = r.cx;
        regs.dx = r.dx;
        regs.si = r.si;
        regs.di = r.di;
        regs.bp = r.bp;
        regs.ds = r.ds;
        regs.es = r.es;
        regs.carry = r.flags & dos::kCarryFlag;
    }
    // The only far calls are to saved interrupt handlers, which return with IRET: the call
    // pushes the flags first, as the interrupt did. The handler sees the program's registers.
    void farCall(FarPtr target, Regs&) { dosChainInterrupt(target.packed()); }
    [[gnu::always_inline]] void cli() { dos::cli(); }
    [[gnu::always_inline]] void sti() { dos::sti(); }
    FarPtr handlerAddress(Handler handler, void* context) { return dos::installEntry(handler, context); }
    std::uint16_t imageSegment() const { return std::uint16_t(dos::pspSegment() + 0x10); }
    // Notes go to a routine of the program's own when one is set (the timing build's record of
    // the show's course, bench/dosbox), and otherwise nowhere.
    void note(const char* label) {
        if (noteSink_) noteSink_(label);
    }
    void setNoteSink(void (*sink)(const char* label)) { noteSink_ = sink; }

  private:
    void (*noteSink_)(const char* label) = nullptr;
};

} // namespace platform
