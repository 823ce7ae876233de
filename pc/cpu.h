#pragma once
// What the program's native code sees of the 386 it runs on: its registers as they are passed to
// and from software interrupts, and far pointers, which for code name registered host routines.
#include <cstdint>
#include <functional>

namespace pc {

struct FarPtr {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;

    // As stored in the interrupt vector table: offset in the low word, segment in the high word.
    constexpr std::uint32_t packed() const { return std::uint32_t(segment) << 16 | offset; }
    static constexpr FarPtr fromPacked(std::uint32_t v) {
        return {std::uint16_t(v & 0xFFFF), std::uint16_t(v >> 16)};
    }
    constexpr std::uint32_t linear() const { return ((std::uint32_t(segment) << 4) + offset) & 0xFFFFF; }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0, sp = 0;
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0;
    bool carry = false;

    std::uint8_t ah() const { return ax >> 8; }
    std::uint8_t al() const { return ax & 0xFF; }
    std::uint8_t bh() const { return bx >> 8; }
    std::uint8_t bl() const { return bx & 0xFF; }
    std::uint8_t ch() const { return cx >> 8; }
    std::uint8_t cl() const { return cx & 0xFF; }
    std::uint8_t dh() const { return dx >> 8; }
    std::uint8_t dl() const { return dx & 0xFF; }
    void setAh(std::uint8_t v) { ax = std::uint16_t((ax & 0x00FF) | v << 8); }
    void setAl(std::uint8_t v) { ax = std::uint16_t((ax & 0xFF00) | v); }
    void setBh(std::uint8_t v) { bx = std::uint16_t((bx & 0x00FF) | v << 8); }
    void setBl(std::uint8_t v) { bx = std::uint16_t((bx & 0xFF00) | v); }
    void setDh(std::uint8_t v) { dx = std::uint16_t((dx & 0x00FF) | v << 8); }
    void setDl(std::uint8_t v) { dx = std::uint16_t((dx & 0xFF00) | v); }
};

// A routine at a far address: an interrupt handler, a far-callable entry. It receives the registers
// of the caller (for hardware interrupts, a scratch set) and may change them.
using Routine = std::function<void(Regs&)>;

// Thrown by DOS function 4Ch: the program has ended. Only Machine::run catches it.
struct ProgramTerminated {
    int exitCode;
};

// Thrown when the host asks the machine to stop (a window closed). Only Machine::run catches it.
struct MachineHalted {};

} // namespace pc
