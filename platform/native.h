#pragma once
// The platform in the native build: the program on the virtual PC. Plain RAM below A0000h is read
// and written here, inline; the ports, the memory above it (the VGA's window, the ROM), the
// interrupts and the routines go to the back-end the virtual PC implements.
#include "platform/types.h"

#include <cstdint>

namespace platform {

class Backend {
  public:
    virtual std::uint8_t in8(std::uint16_t port) = 0;
    virtual std::uint16_t in16(std::uint16_t port) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void out16(std::uint16_t port, std::uint16_t value) = 0;

    // Accesses that reach A0000h or above, or wrap their segment: the memory decodes them.
    virtual std::uint8_t upperRead8(std::uint16_t segment, std::uint16_t offset) = 0;
    virtual void upperWrite8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) = 0;
    virtual std::uint16_t upperRead16(std::uint16_t segment, std::uint16_t offset) = 0;
    virtual void upperWrite16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) = 0;
    virtual std::uint32_t upperRead32(std::uint16_t segment, std::uint16_t offset) = 0;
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
    static constexpr std::uint32_t kUpperMemory = 0xA0000;

    // `ram`: the machine's first 640 KB, which the program reads and writes directly.
    Platform(std::uint8_t* ram, Backend& backend, std::uint16_t imageSegment)
        : ram_(ram), backend_(&backend), imageSegment_(imageSegment) {}
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    std::uint8_t in8(std::uint16_t port) { return backend_->in8(port); }
    std::uint16_t in16(std::uint16_t port) { return backend_->in16(port); }
    void out8(std::uint16_t port, std::uint8_t value) { backend_->out8(port, value); }
    void out16(std::uint16_t port, std::uint16_t value) { backend_->out16(port, value); }

    std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) {
        std::uint32_t at = linear(segment, offset);
        return at < kUpperMemory ? ram_[at] : backend_->upperRead8(segment, offset);
    }
    void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        std::uint32_t at = linear(segment, offset);
        if (at < kUpperMemory)
            ram_[at] = value;
        else
            backend_->upperWrite8(segment, offset, value);
    }
    // Little-endian; the byte after offset FFFFh is at offset 0 of the same segment.
    std::uint16_t read16(std::uint16_t segment, std::uint16_t offset) {
        std::uint32_t at = linear(segment, offset);
        if (inRam(at, offset, 2)) return std::uint16_t(ram_[at] | ram_[at + 1] << 8);
        return backend_->upperRead16(segment, offset);
    }
    void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
        std::uint32_t at = linear(segment, offset);
        if (inRam(at, offset, 2)) {
            ram_[at] = std::uint8_t(value);
            ram_[at + 1] = std::uint8_t(value >> 8);
            return;
        }
        backend_->upperWrite16(segment, offset, value);
    }
    std::uint32_t read32(std::uint16_t segment, std::uint16_t offset) {
        std::uint32_t at = linear(segment, offset);
        if (inRam(at, offset, 4))
            return ram_[at] | std::uint32_t(ram_[at + 1]) << 8 | std::uint32_t(ram_[at + 2]) << 16 |
                   std::uint32_t(ram_[at + 3]) << 24;
        return backend_->upperRead32(segment, offset);
    }
    void write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value) {
        std::uint32_t at = linear(segment, offset);
        if (inRam(at, offset, 4)) {
            for (int i = 0; i < 4; ++i) ram_[at + std::uint32_t(i)] = std::uint8_t(value >> 8 * i);
            return;
        }
        backend_->upperWrite32(segment, offset, value);
    }
    FarPtr readFar(std::uint16_t segment, std::uint16_t offset) { return FarPtr::fromPacked(read32(segment, offset)); }
    void writeFar(std::uint16_t segment, std::uint16_t offset, FarPtr p) { write32(segment, offset, p.packed()); }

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
    // The whole access lies in plain RAM without wrapping its segment.
    static constexpr bool inRam(std::uint32_t at, std::uint16_t offset, std::uint32_t bytes) {
        return at + bytes <= kUpperMemory && offset <= 0x10000 - bytes;
    }

    std::uint8_t* ram_;
    Backend* backend_;
    std::uint16_t imageSegment_;
};

} // namespace platform
