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

// The machine, its program and the player are built once for the whole run: building them costs
// most of an input's time (the PC's memory, the card's, the video mode set), and each player
// installs host routines the machine keeps. Before each input the machine is brought back to the
// moment after they were built: conventional memory (vectors, BIOS data, the DOS arena, the
// program and the player's data) and the interrupt controller; the player's own start resets the
// card's chip. Card memory keeps the last input's samples, which only the mixed sound can show.
struct Rig {
    // `environment`, when given, is the program's for this input, in a block of its own that the
    // program's PSP names, as DOS hands it over. Every input of a run asks for the same card memory.
    explicit Rig(const std::vector<std::string>& environment = {}, std::uint32_t cardMemoryKb = 256);
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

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

    pc::Machine* machine;
    pc::LoadedProgram program;
    player::Player* player;
};

// `module` with each sample's length (a big-endian word count in its header entry) cut to at most
// `maxWords`: uploading the samples through the card's ports is most of a load's time, and a
// module's header can claim all of the card's memory.
std::vector<std::uint8_t> withShortSamples(std::span<const std::uint8_t> module, std::uint16_t maxWords);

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
