#include "pc/memory.h"

namespace pc {

Memory::Memory() { reset(); }

void Memory::reset() { ram_.fill(0); }

std::uint16_t Memory::read16(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t bytes[2];
    readLoad(segment, offset, bytes);
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

void Memory::readLoad(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> bytes) {
    const std::uint32_t first = linear(segment, offset);
    const std::uint32_t last = first + std::uint32_t(bytes.size()) - 1;
    if (video_ && offset + bytes.size() <= 0x10000 && first >= kVideoFirst && last <= kVideoLast) {
        video_->readMemory(first, bytes);
        return;
    }
    for (std::uint8_t& b : bytes) b = read8(segment, offset++);
}

void Memory::writeStore(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint32_t first = linear(segment, offset);
    const std::uint32_t last = first + std::uint32_t(bytes.size()) - 1;
    if (video_ && offset + bytes.size() <= 0x10000 && first >= kVideoFirst && last <= kVideoLast) {
        video_->writeMemory(first, bytes);
        return;
    }
    for (std::uint8_t b : bytes) write8(segment, offset++, b);
}

void Memory::write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    const std::uint8_t bytes[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    writeStore(segment, offset, bytes);
}

std::uint32_t Memory::read32(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t bytes[4];
    readLoad(segment, offset, bytes);
    return bytes[0] | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
}

void Memory::write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value) {
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    writeStore(segment, offset, bytes);
}

void Memory::copyIn(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) write8(segment, offset++, b);
}

void Memory::copyOut(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) b = read8(segment, offset++);
}

} // namespace pc
