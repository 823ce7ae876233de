/*
 * Loads the registers for INT 21h and turns the carry flag of the memory calls into an empty or
 * false result.
 */
#include "shell/dosapi.h"

namespace shell {

std::optional<std::uint16_t> dosAllocate(pc::Machine& m, std::uint16_t paragraphs) {
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    m.intr(0x21, r);
    // With carry set AX holds an error code, not a segment.
    if (r.carry) return std::nullopt;
    return r.ax;
}

bool dosRelease(pc::Machine& m, std::uint16_t segment) {
    pc::Regs r;
    r.ax = 0x4900;
    r.es = segment;
    m.intr(0x21, r);
    return !r.carry;
}

bool dosResize(pc::Machine& m, std::uint16_t segment, std::uint16_t paragraphs) {
    pc::Regs r;
    r.ax = 0x4A00;
    r.es = segment;
    r.bx = paragraphs;
    m.intr(0x21, r);
    // When DOS refuses the size, BX holds the largest one possible, which is dropped here.
    return !r.carry;
}

void dosPrint(pc::Machine& m, pc::FarPtr text) {
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = text.segment;
    r.dx = text.offset;
    m.intr(0x21, r);
}

void dosExit(pc::Machine& m, std::uint8_t code) {
    pc::Regs r;
    r.ax = std::uint16_t(0x4C00 | code);
    m.intr(0x21, r);
    throw pc::ProgramTerminated{code}; // DOS never returns from 4Ch
}

} // namespace shell
