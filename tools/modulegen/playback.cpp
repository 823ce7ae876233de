#include "tools/modulegen/playback.h"

#include "native/frame_pull.h"
#include "native/machine_platform.h"
#include "pc/machine.h"
#include "player/player.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace tools::modulegen {

namespace {

constexpr std::uint16_t kCardPort = 0x220;

// The card and its variable as the show's machine has them.
pc::MachineConfig showMachine() {
    pc::MachineConfig config;
    config.card = pc::Gf1Config{kCardPort, 1024, 5};
    config.environment = {"ULTRASND=220,1,1,5,7"};
    return config;
}

std::uint16_t allocate(pc::Machine& m, std::uint16_t paragraphs) {
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    m.intr(0x21, r);
    if (r.carry) throw std::runtime_error("DOS has no block of " + std::to_string(paragraphs) + " paragraphs");
    return r.ax;
}

} // namespace

Playback playModule(std::span<const std::uint8_t> module, double seconds) {
    auto machine = std::make_unique<pc::Machine>(showMachine()); // 1.85 MB: not on the stack
    pc::Machine& m = *machine;
    // A program of no code of its own, trimmed as the shell trims itself, so that the module and the
    // player's blocks find room.
    pc::LoadedProgram program = m.dos().loadTrimmed();

    if (module.size() > 0xFFFF0) throw std::runtime_error("the module is larger than conventional memory");
    const std::uint16_t buffer = allocate(m, static_cast<std::uint16_t>((module.size() + 15) / 16));
    m.memory().copyIn(buffer, 0, module);

    native::MachinePlatform platform(m, program.imageSegment);
    player::Player player(platform);
    if (!player.playerInit(player::kInitEnvironment, 0, program.psp).ok)
        throw std::runtime_error("the virtual PC's card did not answer");
    const player::LoadResult load = player.playerLoad(player::kLoadMemory, {0, buffer}, 0);
    if (!load.ok) throw std::runtime_error("the player refuses the module (error " + std::to_string(load.error) + ")");
    player.playerSetVolume(64);
    // The card's reset and the upload are not part of the music.
    m.card()->renderUpTo(m.now());

    Playback out;
    player.playerStart(player::kStartChainClock);
    {
        native::FramePull pull(m, player);
        const auto total = seconds > 0.0 ? static_cast<std::size_t>(seconds * pull.rateHz()) : 0;
        out.frames.reserve(2 * total);
        // Each read runs the machine at most 1 ms on, and the timer's interrupts, at most one tick each,
        // come 2 ms apart: no row goes by unseen.
        std::int16_t chunk[2 * 16];
        std::uint32_t lastRows = player.position().rowsRead;
        while (out.frames.size() < 2 * total) {
            const std::size_t wanted = std::min<std::size_t>(std::size(chunk), 2 * total - out.frames.size());
            const std::size_t got = pull.read(std::span(chunk, wanted));
            out.frames.insert(out.frames.end(), chunk, chunk + 2 * got);
            const player::Position p = player.position();
            if (p.rowsRead != lastRows) {
                if (p.rowsRead - lastRows > 1) throw std::logic_error("replay read two rows within one read");
                lastRows = p.rowsRead;
                out.rows.push_back({p.order, p.pattern, p.row, out.frames.size() / 2});
            }
            if (got == 0) break;
        }
        out.rateHz = pull.rateHz();
    }
    player.playerStop();
    return out;
}

} // namespace tools::modulegen
