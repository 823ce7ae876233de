// The player on the virtual PC, with the show's module: replay ticks alone (the interrupt's work),
// and seconds of audio pulled through FramePull in external mode (replay and the card's mixer).
#include "data/embedded.h"
#include "native/frame_pull.h"
#include "native/machine_platform.h"
#include "pc/machine.h"
#include "player/engine.h"
#include "player/player.h"
#include "player/state.h"
#include "unpack/lzw.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct Rig {
    pc::Machine machine{pc::MachineConfig{pc::Gf1Config{}, {"ULTRASND=220,1,1,5,7"}}};
    pc::LoadedProgram program = machine.dos().loadTrimmed();
    native::MachinePlatform platform{machine, program.imageSegment};
    std::unique_ptr<player::Player> player;

    explicit Rig(std::uint8_t externalRate, player::Replay replay = player::Replay::demo) {
        player = std::make_unique<player::Player>(platform);
        player->configure({replay, 100});
        player->playerInit(7, 0, program.psp);
        std::uint16_t packed = allocate(std::uint16_t(velquist::data::modulePacked.size() / 16 + 1));
        machine.memory().copyIn(packed, 0, velquist::data::modulePacked);
        std::uint16_t buffer = allocate(0x200);
        unpack::unpackLzw(platform, {0, packed}, {0, buffer});
        player->playerLoad(player::kLoadMemory, {0, buffer}, 0);
        player->playerSetVolume(64);
        player->playerStart(std::uint16_t(player::kStartExternal | externalRate));
    }
    std::uint16_t allocate(std::uint16_t paragraphs) {
        pc::Regs r;
        r.ax = 0x4800;
        r.bx = paragraphs;
        machine.intr(0x21, r);
        return r.ax;
    }
};

// One replay tick per iteration, rows included (one tick in six): the work of the interrupt.
void ReplayTicks(benchmark::State& state, player::Replay replay) {
    Rig rig(70, replay);
    player::Engine& engine = player::PlayerInternals::engine(*rig.player);
    for (auto _ : state) engine.replayTick();
    benchmark::DoNotOptimize(rig.player->position().ticks);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(ReplayTicks, demo, player::Replay::demo);
BENCHMARK_CAPTURE(ReplayTicks, standard, player::Replay::standard);

// One second of 44.1 kHz stereo audio per iteration, pulled the way a host would.
void PullOneSecond(benchmark::State& state) {
    Rig rig(70);
    native::FramePull pull(rig.machine, *rig.player);
    std::vector<std::int16_t> frames(2 * 44100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pull.read(frames));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(PullOneSecond)->Unit(benchmark::kMillisecond);

} // namespace
