#pragma once
// The machine's plain values as the program passes them: far pointers and the register set of a
// software interrupt. Freestanding: nothing here needs a C++ runtime.
#include <cstdint>

namespace platform {

struct FarPtr {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;

    // As stored in the interrupt vector table: offset in the low word, segment in the high word.
    constexpr std::uint32_t packed() const { return std::uint32_t(segment) << 16 | offset; }
    static constexpr FarPtr fromPacked(std::uint32_t v) { return {std::uint16_t(v & 0xFFFF), std::uint16_t(v >> 16)}; }
    // The 20-bit address, wrapping at 1 MB as an 8086's does.
    constexpr std::uint32_t linear() const { return ((std::uint32_t(segment) << 4) + offset) & 0xFFFFF; }
    // A linear address as segment:offset with an offset below 16.
    static constexpr FarPtr normalized(std::uint32_t linear) {
        return {std::uint16_t(linear & 0x0F), std::uint16_t((linear >> 4) & 0xFFFF)};
    }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

// The registers of INT n and of a far call, as the caller sets them and the routine leaves them.
struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0, sp = 0;
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0;
    bool carry = false;

    constexpr std::uint8_t ah() const { return std::uint8_t(ax >> 8); }
    constexpr std::uint8_t al() const { return std::uint8_t(ax); }
    constexpr std::uint8_t bh() const { return std::uint8_t(bx >> 8); }
    constexpr std::uint8_t bl() const { return std::uint8_t(bx); }
    constexpr std::uint8_t ch() const { return std::uint8_t(cx >> 8); }
    constexpr std::uint8_t cl() const { return std::uint8_t(cx); }
    constexpr std::uint8_t dh() const { return std::uint8_t(dx >> 8); }
    constexpr std::uint8_t dl() const { return std::uint8_t(dx); }
    constexpr void setAh(std::uint8_t v) { ax = std::uint16_t((ax & 0x00FF) | v << 8); }
    constexpr void setAl(std::uint8_t v) { ax = std::uint16_t((ax & 0xFF00) | v); }
    constexpr void setBh(std::uint8_t v) { bx = std::uint16_t((bx & 0x00FF) | v << 8); }
    constexpr void setDh(std::uint8_t v) { dx = std::uint16_t((dx & 0x00FF) | v << 8); }
};

// A routine of the program that the machine calls at a far address (an interrupt handler, the
// player's external-call entry), with the object it belongs to. For a hardware interrupt the
// registers are a scratch set.
using Handler = void (*)(void* context, Regs& regs);

} // namespace platform
