#pragma once
// Real-mode memory: one megabyte addressed as segment:offset, 20-bit linear addresses that wrap as
// an 8086's do. The VGA decodes the A0000h-BFFFFh window itself; everything else is plain RAM.
#include "pc/cpu.h"

#include <array>
#include <cstdint>
#include <span>

namespace pc {

// A device that decodes part of the memory address space (the VGA's window), by 20-bit linear
// address.
class MemoryMappedDevice {
  public:
    virtual std::uint8_t readMemory(std::uint32_t linear) = 0;
    virtual void writeMemory(std::uint32_t linear, std::uint8_t value) = 0;
    // The bytes of one word or doubleword load or store, at consecutive addresses from `linear`, in
    // order.
    virtual void readMemory(std::uint32_t linear, std::span<std::uint8_t> bytes) {
        for (std::uint8_t& b : bytes) b = readMemory(linear++);
    }
    virtual void writeMemory(std::uint32_t linear, std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) writeMemory(linear++, b);
    }

  protected:
    ~MemoryMappedDevice() = default;
};

class Memory {
  public:
    static constexpr std::uint32_t kSize = 1u << 20;
    static constexpr std::uint32_t kVideoFirst = 0xA0000;
    static constexpr std::uint32_t kVideoLast = 0xBFFFF;

    static constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
        return ((std::uint32_t(segment) << 4) + offset) & (kSize - 1);
    }

    Memory();
    void reset();
    void attachVideo(MemoryMappedDevice* video) { video_ = video; }

    // Inline: the program's every byte of drawing comes through here.
    std::uint8_t read8(std::uint32_t linear) {
        linear &= kSize - 1;
        if (linear >= kVideoFirst && linear <= kVideoLast) return video_ ? video_->readMemory(linear) : 0xFF;
        return ram_[linear];
    }
    void write8(std::uint32_t linear, std::uint8_t value) {
        linear &= kSize - 1;
        if (linear >= kVideoFirst && linear <= kVideoLast) {
            if (video_) video_->writeMemory(linear, value);
            return;
        }
        // The BIOS ROM above C0000h is not writable.
        if (linear >= 0xC0000) return;
        ram_[linear] = value;
    }

    std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) { return read8(linear(segment, offset)); }
    void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        write8(linear(segment, offset), value);
    }
    // Words are little-endian; the second byte of a word at offset FFFFh is at offset 0 of the
    // same segment.
    std::uint16_t read16(std::uint16_t segment, std::uint16_t offset);
    void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
    std::uint32_t read32(std::uint16_t segment, std::uint16_t offset);
    void write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value);
    FarPtr readFar(std::uint16_t segment, std::uint16_t offset) { return FarPtr::fromPacked(read32(segment, offset)); }
    void writeFar(std::uint16_t segment, std::uint16_t offset, FarPtr p) { write32(segment, offset, p.packed()); }

    // Bulk copies for loaders and tests. They go through the same decoding as single accesses,
    // and wrap within the segment as a string instruction with a 16-bit offset does.
    void copyIn(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes);
    void copyOut(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> bytes);

    // Plain RAM, for the host's inspection. Video memory is not in it.
    std::span<const std::uint8_t> ram() const { return ram_; }
    // The same for the platform's native back-end, which reads and writes RAM below A0000h itself.
    std::uint8_t* ramData() { return ram_.data(); }

  private:
    // A load or a store of consecutive bytes that does not wrap its segment's offset: one call to
    // the VGA when it falls wholly in its window, otherwise byte by byte.
    void readLoad(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> bytes);
    void writeStore(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes);

    std::array<std::uint8_t, kSize> ram_{};
    MemoryMappedDevice* video_ = nullptr;
};

} // namespace pc
