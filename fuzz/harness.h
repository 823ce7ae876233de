#pragma once
// What the fuzz targets share: a virtual PC with a GF1 card and a loaded program, the way the
// module-player command sets one up, and a player on it.
#include "native/machine_platform.h"
#include "pc/machine.h"
#include "player/player.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

struct Rig {
    explicit Rig(std::vector<std::string> environment = {"ULTRASND=220,1,1,5,7"},
                 std::uint32_t cardMemoryKb = 256) {
        pc::Gf1Config card;
        card.memoryKb = cardMemoryKb;
        machine = std::make_unique<pc::Machine>(pc::MachineConfig{card, std::move(environment)});
        program = machine->dos().loadTrimmed();
        platform = std::make_unique<native::MachinePlatform>(*machine, program.imageSegment);
        player = std::make_unique<player::Player>(*platform);
    }

    // A DOS block holding `bytes` (at least `minimum` bytes large), or nothing when DOS has no room.
    std::optional<std::uint16_t> block(std::span<const std::uint8_t> bytes, std::size_t minimum = 0) {
        pc::Regs r;
        r.ax = 0x4800;
        r.bx = std::uint16_t(std::min<std::size_t>(std::max(bytes.size(), minimum) / 16 + 1, 0xFFFF));
        machine->intr(0x21, r);
        if (r.carry) return std::nullopt;
        machine->memory().copyIn(r.ax, 0, bytes);
        return r.ax;
    }

    std::unique_ptr<pc::Machine> machine;
    pc::LoadedProgram program;
    std::unique_ptr<native::MachinePlatform> platform;
    std::unique_ptr<player::Player> player;
};

// A host file holding the input, for loads through DOS; removed when it goes.
class ScratchFile {
  public:
    explicit ScratchFile(std::span<const std::uint8_t> bytes);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::filesystem::path& path() const { return path_; }
    bool ok() const { return ok_; }

  private:
    std::filesystem::path path_;
    bool ok_ = false;
};

} // namespace fuzz
