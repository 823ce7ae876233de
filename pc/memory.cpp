#include "pc/memory.h"

namespace pc {

Memory::Memory() { reset(); }

void Memory::reset() { ram_.fill(0); }

std::uint8_t Memory::read8(std::uint32_t linear) {
    linear &= kSize - 1;
    if (linear >= kVideoFirst && linear <= kVideoLast) return video_ ? video_->readMemory(linear) : 0xFF;
    return ram_[linear];
}

void Memory::write8(std::uint32_t linear, std::uint8_t value) {
    linear &= kSize - 1;
    if (linear >= kVideoFirst && linear <= kVideoLast) {
        if (video_) video_->writeMemory(linear, value);
        return;
    }
    // The BIOS ROM above C0000h is not writable.
    if (linear >= 0xC0000) return;
    ram_[linear] = value;
}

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
