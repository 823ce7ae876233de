/*
 * Wraps the DOS memory, text and exit services: each function fills its own register set and
 * raises INT 21h through the platform, and the memory calls turn the carry flag into their result.
 */
#include "dosapi/dosapi.h"

namespace dosapi {

std::optional<std::uint16_t> allocate(platform::Platform& p, std::uint16_t paragraphs) {
    platform::Regs r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    p.intr(0x21, r);
    // With carry set, AX holds an error code and not a segment, so the flag is tested first.
    if (r.carry) return std::nullopt;
    return r.ax;
}

bool release(platform::Platform& p, std::uint16_t segment) {
    platform::Regs r;
    r.ax = 0x4900;
    r.es = segment;
    p.intr(0x21, r);
    return !r.carry;
}

bool resize(platform::Platform& p, std::uint16_t segment, std::uint16_t paragraphs) {
    platform::Regs r;
    r.ax = 0x4A00;
    r.es = segment;
    r.bx = paragraphs;
    p.intr(0x21, r);
    return !r.carry;
}

void print(platform::Platform& p, platform::FarPtr text) {
    platform::Regs r;
    r.ax = 0x0900;
    r.ds = text.segment;
    r.dx = text.offset;
    p.intr(0x21, r);
}

void terminate(platform::Platform& p, std::uint8_t code) {
    platform::Regs r;
    // AH selects the function and AL carries the exit code: code 3 gives 4C03h.
    r.ax = std::uint16_t(0x4C00 | code);
    p.intr(0x21, r);
    __builtin_trap(); // DOS never returns from 4Ch
}

} // namespace dosapi
