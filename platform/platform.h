#pragma once
// The program's only view of the machine it runs on: `platform::Platform`, with
//   in8, in16, out8, out16                   port reads and writes;
//   read8/16/32, write8/16/32, readFar/Far   memory by segment and offset, wrapping within the
//                                            segment as an 8086's 16-bit offsets do;
//   moveBytes(to, from, count)               REP MOVSB: count bytes from one far address to
//                                            another, each read then written, the offsets
//                                            wrapping in their segments;
//   storeBytes(to, value, count)             REP STOSB, and storeWords(to, value, count) REP STOSW:
//                                            a run filled from a far address, wrapping likewise;
//   moveDwords(to, from, count)              REP MOVSD: count doublewords of the program's own
//                                            data to a far address, in order; the run stays
//                                            within its segment; moveBytes(to, from, count)
//                                            with the program's data likewise, REP MOVSB;
//   intr(vector, regs)                       INT n;
//   farCall(target, regs)                    CALL FAR, to chain to a saved interrupt handler;
//   cli, sti                                 the interrupt flag;
//   handlerAddress(handler, context)         a far address that runs a routine of the program,
//                                            for an interrupt vector or an entry others call;
//   imageSegment()                           the segment the program's image starts at;
//   note(label)                              a note to the host (where an effect begins), which
//                                            does nothing on the bus.
// DOS function 4Ch through intr() does not return.
//
// The back-end is chosen when the program is compiled, so that every access stays inline: the
// DOS build (VELQUIST_DOS) runs on the real machine (platform/dos.h), the default build on the
// virtual PC (platform/native.h).
#include "platform/types.h"

#include <concepts>
#include <cstdint>

#if defined(VELQUIST_DOS)
#include "platform/dos.h"
#else
#include "platform/native.h"
#endif

namespace platform {

// What every back-end's `Platform` provides.
template <class P>
concept Interface = requires(P& p, const P& constant, std::uint16_t port, std::uint16_t segment, std::uint16_t offset,
                             std::uint8_t byte, std::uint16_t word, std::uint32_t dword, FarPtr far, Regs& regs,
                             Handler handler, void* context, const char* label) {
    { p.in8(port) } -> std::same_as<std::uint8_t>;
    { p.in16(port) } -> std::same_as<std::uint16_t>;
    p.out8(port, byte);
    p.out16(port, word);
    { p.read8(segment, offset) } -> std::same_as<std::uint8_t>;
    { p.read16(segment, offset) } -> std::same_as<std::uint16_t>;
    { p.read32(segment, offset) } -> std::same_as<std::uint32_t>;
    { p.readFar(segment, offset) } -> std::same_as<FarPtr>;
    p.write8(segment, offset, byte);
    p.write16(segment, offset, word);
    p.write32(segment, offset, dword);
    p.writeFar(segment, offset, far);
    p.moveBytes(far, far, word);
    p.storeBytes(far, byte, word);
    p.storeWords(far, word, word);
    p.moveDwords(far, static_cast<const std::uint8_t*>(context), word);
    p.moveBytes(far, static_cast<const std::uint8_t*>(context), word);
    p.intr(byte, regs);
    p.farCall(far, regs);
    p.cli();
    p.sti();
    { p.handlerAddress(handler, context) } -> std::same_as<FarPtr>;
    { constant.imageSegment() } -> std::same_as<std::uint16_t>;
    p.note(label);
};

static_assert(Interface<Platform>);

} // namespace platform
