// Any bytes as a module loaded from memory, then replayed in external mode for 480 ticks (80 rows
// at the starting speed, more than a pattern; at speed 1, 480 rows), with a master volume and a
// rate the input's first two bytes choose (the first byte's top bit the standard replay), and at
// the end a stretch of the card's mix pulled as audio. Every command and parameter the patterns
// hold runs. Samples are cut to 2 KB: the replay, not the upload, is what this target is for.
#include "fuzz/harness.h"
#include "native/frame_pull.h"

#include <array>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint8_t volume = data[0] & 0x7F;
    player::Replay replay = data[0] & 0x80 ? player::Replay::standard : player::Replay::demo;
    std::uint8_t rate = data[1];
    std::vector<std::uint8_t> module =
        fuzz::withShortSamples({data + 2, std::min<std::size_t>(size - 2, 0x60000)}, 0x400);
    fuzz::Rig rig;
    player::Player& p = *rig.player;
    p.configure({replay, std::uint8_t(data[1] % 101)});
    if (!p.playerInit(player::kInitEnvironment, 0, rig.program.psp).ok) std::abort();
    auto segment = rig.block(module, 1100);
    if (!segment || !p.playerLoad(player::kLoadMemory, {0, *segment}, 0).ok) return 0;
    p.playerSetVolume(volume);
    if (p.playerStart(std::uint16_t(player::kStartExternal | rate)) == 0) {
        if (rate >= 2) std::abort(); // a loaded module and a rate of 2 or more always start
        rate = 50;
        if (p.playerStart(std::uint16_t(player::kStartExternal | rate)) == 0) std::abort();
    }
    for (int i = 0; i < 480; ++i) {
        p.playerTick();
        player::Position at = p.position();
        if (at.row > 63) std::abort();
    }
    native::FramePull pull(*rig.machine, p);
    std::array<std::int16_t, 2 * 1024> frames;
    pull.read(frames);
    p.playerStop();
    return 0;
}
