#pragma once
// The platform's native back-end: the program's view of a machine, on the virtual PC. Plain RAM is
// the machine's own memory, read and written inline by the platform; everything else reaches the
// machine through the back-end's calls.
#include "native/memory_platform.h"
#include "pc/machine.h"
#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace native {

// What the platform asks of the machine.
class MachineBackend final : public MemoryBackend {
  public:
    MachineBackend(pc::Machine& machine, std::uint16_t codeSegment)
        : MemoryBackend(machine.memory()), m_(machine), codeSegment_(codeSegment) {}

    std::uint8_t in8(std::uint16_t port) override { return m_.in8(port); }
    std::uint16_t in16(std::uint16_t port) override { return m_.in16(port); }
    void out8(std::uint16_t port, std::uint8_t value) override { m_.out8(port, value); }
    void out16(std::uint16_t port, std::uint16_t value) override { m_.out16(port, value); }
    void intr(std::uint8_t vector, platform::Regs& regs) override { m_.intr(vector, regs); }
    void farCall(platform::FarPtr target, platform::Regs& regs) override { m_.farCall(target, regs); }
    void cli() override { m_.cli(); }
    void sti() override { m_.sti(); }
    platform::FarPtr handlerAddress(platform::Handler handler, void* context) override;
    void note(const char* label) override { m_.marker(label); }

  private:
    pc::Machine& m_;
    std::uint16_t codeSegment_;
};

// The VGA behind the platform's video window. The machine's memory knows its devices by an
// interface of its own; the card's calls here are direct, as it is the only one.
class VgaWindow final : public platform::VideoWindow {
  public:
    explicit VgaWindow(pc::Vga& vga) : vga_(vga) {}

    std::uint8_t readMemory(std::uint32_t linear) override { return vga_.readMemory(linear); }
    void readMemory(std::uint32_t linear, std::span<std::uint8_t> bytes) override { vga_.readMemory(linear, bytes); }
    void writeMemory(std::uint32_t linear, std::uint8_t value) override { vga_.writeMemory(linear, value); }
    void writeMemory(std::uint32_t linear, std::span<const std::uint8_t> bytes) override {
        vga_.writeMemory(linear, bytes);
    }

  private:
    pc::Vga& vga_;
};

namespace detail {
// Built before the platform that refers to them.
struct BackendMember {
    MachineBackend backend;
    VgaWindow window;
};
} // namespace detail

class MachinePlatform final : private detail::BackendMember, public platform::Platform {
  public:
    // The program's image starts at `imageSegment`; its routines get their far addresses there.
    MachinePlatform(pc::Machine& machine, std::uint16_t imageSegment)
        : BackendMember{MachineBackend(machine, imageSegment), VgaWindow(machine.vga())},
          platform::Platform(machine.memory().ramData(), &window, backend, imageSegment), machine_(machine) {}

    pc::Machine& machine() { return machine_; }

  private:
    pc::Machine& machine_;
};

} // namespace native
