#include "pc/memory.h"

namespace pc {

Memory::Memory() { reset(); }

void Memory::reset() { ram_.fill(0); }

std::uint16_t Memory::read16(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t lo = read8(segment, offset);
    return std::uint16_t(lo | read8(segment, std::uint16_t(offset + 1)) << 8);
}

void Memory::write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    write8(segment, offset, std::uint8_t(value));
    write8(segment, std::uint16_t(offset + 1), std::uint8_t(value >> 8));
}

std::uint32_t Memory::read32(std::uint16_t segment, std::uint16_t offset) {
    std::uint32_t lo = read16(segment, offset);
    return lo | std::uint32_t(read16(segment, std::uint16_t(offset + 2))) << 16;
}

void Memory::write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value) {
    write16(segment, offset, std::uint16_t(value));
    write16(segment, std::uint16_t(offset + 2), std::uint16_t(value >> 16));
}

void Memory::copyIn(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) write8(segment, offset++, b);
}

void Memory::copyOut(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) b = read8(segment, offset++);
}

} // namespace pc
