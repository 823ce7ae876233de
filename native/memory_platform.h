#pragma once
// A platform over memory alone, for tools and tests of code that only reads and writes memory
// (the unpacker): no port answers (reads give FFh), interrupts and calls do nothing. Its
// back-end's memory half is the machine's back-end's too (native/machine_platform.h).
#include "pc/memory.h"
#include "platform/platform.h"

#include <cstdint>

namespace native {

class MemoryBackend : public platform::Backend {
  public:
    explicit MemoryBackend(pc::Memory& memory) : memory_(memory) {}

    std::uint8_t in8(std::uint16_t) override { return 0xFF; }
    std::uint16_t in16(std::uint16_t) override { return 0xFFFF; }
    void out8(std::uint16_t, std::uint8_t) override {}
    void out16(std::uint16_t, std::uint16_t) override {}
    std::uint8_t upperRead8(std::uint16_t segment, std::uint16_t offset) override {
        return memory_.read8(segment, offset);
    }
    void upperWrite8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override {
        memory_.write8(segment, offset, value);
    }
    void upperWrite16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) override {
        memory_.write16(segment, offset, value);
    }
    void upperWrite32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value) override {
        memory_.write32(segment, offset, value);
    }
    void intr(std::uint8_t, platform::Regs&) override {}
    void farCall(platform::FarPtr, platform::Regs&) override {}
    void cli() override {}
    void sti() override {}
    platform::FarPtr handlerAddress(platform::Handler, void*) override { return {}; }
    void note(const char*) override {}

  private:
    pc::Memory& memory_;
};

namespace detail {
struct MemoryBackendMember {
    MemoryBackend backend;
};
} // namespace detail

class MemoryPlatform final : private detail::MemoryBackendMember, public platform::Platform {
  public:
    explicit MemoryPlatform(pc::Memory& memory)
        : MemoryBackendMember{MemoryBackend(memory)}, platform::Platform(memory.ramData(), nullptr, backend, 0) {}
};

} // namespace native
