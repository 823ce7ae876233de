#pragma once
// The platform in the native build: the program on the virtual PC. Plain RAM below A0000h is read
// and written here, inline, and the VGA's window straight from here to the card; the ports, the
// ROM, the accesses that wrap their segment, the interrupts and the routines go to the back-end
// the virtual PC implements.
#include "platform/types.h"

#include <cstdint>
#include <span>

namespace platform {

// A device that decodes the A0000h-BFFFFh window itself (the VGA), by 20-bit linear address.
class VideoWindow {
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
    ~VideoWindow() = default;
};

class Backend {
  public:
    virtual std::uint8_t in8(std::uint16_t port) = 0;
    virtual std::uint16_t in16(std::uint16_t port) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void out16(std::uint16_t port, std::uint16_t value) = 0;

    // Accesses outside RAM and the video window, or that wrap their segment: the memory decodes them.
    virtual std::uint8_t upperRead8(std::uint16_t segment, std::uint16_t offset) = 0;
    virtual void upperWrite8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) = 0;
    virtual void upperWrite16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) = 0;
    virtual void upperWrite32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value) = 0;

    virtual void intr(std::uint8_t vector, Regs& regs) = 0;
    virtual void farCall(FarPtr target, Regs& regs) = 0;
    virtual void cli() = 0;
    virtual void sti() = 0;
    virtual FarPtr handlerAddress(Handler handler, void* context) = 0;
    virtual void note(const char* label) = 0;

  protected:
    ~Backend() = default;
};

class Platform {
  public:
    static constexpr std::uint32_t kVideoFirst = 0xA0000;
    static constexpr std::uint32_t kVideoEnd = 0xC0000;

    // `ram`: the machine's first 640 KB, which the program reads and writes directly; `video`: the
    // card behind the video window, or none (the back-end decodes the window then).
    Platform(std::uint8_t* ram, VideoWindow* video, Backend& backend, std::uint16_t imageSegment)
        : ram_(ram), video_(video), backend_(&backend), imageSegment_(imageSegment) {}
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    std::uint8_t in8(std::uint16_t port) { return backend_->in8(port); }
    std::uint16_t in16(std::uint16_t port) { return backend_->in16(port); }
    void out8(std::uint16_t port, std::uint8_t value) { backend_->out8(port, value); }
    void out16(std::uint16_t port, std::uint16_t value) { backend_->out16(port, value); }

    std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) {
        std::uint32_t at = linear(segment, offset);
        if (at < kVideoFirst) return ram_[at];
        if (at < kVideoEnd && video_) return video_->readMemory(at);
        return backend_->upperRead8(segment, offset);
    }
    void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        std::uint32_t at = linear(segment, offset);
        if (at < kVideoFirst)
            ram_[at] = value;
        else if (at < kVideoEnd && video_)
            video_->writeMemory(at, value);
        else
            backend_->upperWrite8(segment, offset, value);
    }
    // Little-endian; the byte after offset FFFFh is at offset 0 of the same segment.
    std::uint16_t read16(std::uint16_t segment, std::uint16_t offset) {
        std::uint32_t at = linear(segment, offset);
        if (within(at, offset, 2, 0, kVideoFirst)) return std::uint16_t(ram_[at] | ram_[at + 1] << 8);
        if (video_ && within(at, offset, 2, kVideoFirst, kVideoEnd)) {
            std::uint8_t bytes[2];
            video_->readMemory(at, bytes);
            return std::uint16_t(bytes[0] | bytes[1] << 8);
        }
        return std::uint16_t(read8(segment, offset) | read8(segment, std::uint16_t(offset + 1)) << 8);
    }
    void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
        std::uint32_t at = linear(segment, offset);
        const std::uint8_t bytes[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        store(segment, offset, at, bytes);
    }
    std::uint32_t read32(std::uint16_t segment, std::uint16_t offset) {
        std::uint32_t at = linear(segment, offset);
        if (video_ && within(at, offset, 4, kVideoFirst, kVideoEnd)) {
            std::uint8_t bytes[4];
            video_->readMemory(at, bytes);
            return bytes[0] | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                   std::uint32_t(bytes[3]) << 24;
        }
        return read16(segment, offset) | std::uint32_t(read16(segment, std::uint16_t(offset + 2))) << 16;
    }
    void write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value) {
        std::uint32_t at = linear(segment, offset);
        const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                       std::uint8_t(value >> 24)};
        store(segment, offset, at, bytes);
    }
    FarPtr readFar(std::uint16_t segment, std::uint16_t offset) { return FarPtr::fromPacked(read32(segment, offset)); }
    void writeFar(std::uint16_t segment, std::uint16_t offset, FarPtr p) { write32(segment, offset, p.packed()); }

    // The string instructions, as the machine sees them: each element read and written in turn,
    // at the cost of a single access.
    void moveBytes(FarPtr to, FarPtr from, std::uint16_t count) {
        for (std::uint16_t i = 0; i < count; ++i)
            write8(to.segment, std::uint16_t(to.offset + i), read8(from.segment, std::uint16_t(from.offset + i)));
    }
    void storeBytes(FarPtr to, std::uint8_t value, std::uint16_t count) {
        for (std::uint16_t i = 0; i < count; ++i) write8(to.segment, std::uint16_t(to.offset + i), value);
    }
    void storeWords(FarPtr to, std::uint16_t value, std::uint16_t count) {
        for (std::uint16_t i = 0; i < count; ++i) write16(to.segment, std::uint16_t(to.offset + 2 * i), value);
    }
    void moveBytes(FarPtr to, const std::uint8_t* from, std::uint16_t count) {
        for (std::uint16_t i = 0; i < count; ++i) write8(to.segment, std::uint16_t(to.offset + i), from[i]);
    }
    void moveDwords(FarPtr to, const std::uint8_t* from, std::uint16_t count) {
        for (std::uint16_t i = 0; i < count; ++i, from += 4)
            write32(to.segment, std::uint16_t(to.offset + 4 * i),
                    from[0] | std::uint32_t(from[1]) << 8 | std::uint32_t(from[2]) << 16 |
                        std::uint32_t(from[3]) << 24);
    }

    void intr(std::uint8_t vector, Regs& regs) { backend_->intr(vector, regs); }
    void farCall(FarPtr target, Regs& regs) { backend_->farCall(target, regs); }
    void cli() { backend_->cli(); }
    void sti() { backend_->sti(); }
    FarPtr handlerAddress(Handler handler, void* context) { return backend_->handlerAddress(handler, context); }
    std::uint16_t imageSegment() const { return imageSegment_; }
    void note(const char* label) { backend_->note(label); }

  private:
    static constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
        return ((std::uint32_t(segment) << 4) + offset) & 0xFFFFF;
    }
    // The whole access lies in [first, end) without wrapping its segment.
    static constexpr bool within(std::uint32_t at, std::uint16_t offset, std::uint32_t bytes, std::uint32_t first,
                                 std::uint32_t end) {
        return at >= first && at + bytes <= end && offset <= 0x10000 - bytes;
    }
    // One word or doubleword store: RAM, the card in one access, or the back-end.
    template <std::size_t N>
    void store(std::uint16_t segment, std::uint16_t offset, std::uint32_t at, const std::uint8_t (&bytes)[N]) {
        if (within(at, offset, N, 0, kVideoFirst)) {
            for (std::size_t i = 0; i < N; ++i) ram_[at + i] = bytes[i];
        } else if (video_ && within(at, offset, N, kVideoFirst, kVideoEnd)) {
            video_->writeMemory(at, std::span<const std::uint8_t>(bytes, N));
        } else if constexpr (N == 2) {
            backend_->upperWrite16(segment, offset, std::uint16_t(bytes[0] | bytes[1] << 8));
        } else {
            backend_->upperWrite32(segment, offset,
                                   bytes[0] | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                                       std::uint32_t(bytes[3]) << 24);
        }
    }

    std::uint8_t* ram_;
    VideoWindow* video_;
    Backend* backend_;
    std::uint16_t imageSegment_;
};

} // namespace platform
