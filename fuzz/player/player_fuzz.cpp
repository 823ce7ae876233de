// libFuzzer target: any bytes as a module, loaded from memory and from a file, then replayed for
// a few hundred rows with the card present. Whatever the bytes, the player must stay inside the
// PC's memory and its own tables.
#include "pc/machine.h"
#include "player/engine.h"
#include "player/player.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void replay(player::Player& p) {
    p.playerSetVolume(64);
    for (int i = 0; i < 3000; ++i) p.engine().replayTick();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pc::Gf1Config card;
    card.memoryKb = 256;
    pc::Machine m(pc::MachineConfig{card, {"ULTRASND=220,1,1,5,7"}});
    pc::LoadedProgram program = m.dos().load(pc::ProgramImage{std::vector<std::uint8_t>(64, 0), 2048});
    pc::Regs r;
    r.ax = 0x4A00;
    r.es = program.psp;
    r.bx = std::uint16_t(program.ss - program.psp + 2048 / 16 + 1);
    m.intr(0x21, r);
    player::Player p(m, program.imageSegment);
    if (!p.playerInit(7, 0, program.psp).ok) return 0;

    // From memory, in a block of the show's size or the input's, whichever is larger.
    std::size_t bytes = std::min<std::size_t>(size, 0x40000);
    r = {};
    r.ax = 0x4800;
    r.bx = std::uint16_t(std::max<std::size_t>(bytes, 8192) / 16 + 1);
    m.intr(0x21, r);
    if (r.carry) return 0;
    m.memory().copyIn(r.ax, 0, std::span(data, bytes));
    if (p.playerLoad(player::kLoadMemory, {0, r.ax}, 0).ok) replay(p);

    // From a file.
    std::string path = std::filesystem::temp_directory_path() / ("velquist_fuzz_" + std::to_string(::getpid()));
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        m.dos().mapFile("FUZZ.MOD", path, true);
        if (p.playerLoadFile("FUZZ.MOD").ok) replay(p);
        std::remove(path.c_str());
    }
    return 0;
}
