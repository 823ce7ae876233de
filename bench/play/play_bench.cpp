// velquist-play's render to WAV: the whole run on the virtual PC (replay on the interval timer,
// the card's mixer, the WAV writer), reported as seconds of music per second of CPU.
#include "host/module_player.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void renderToWav(benchmark::State& state, const fs::path& module, double seconds) {
    if (!fs::exists(module)) {
        state.SkipWithError(("no " + module.string()).c_str());
        return;
    }
    // A copy, since the player opens its module for writing as well as reading.
    fs::path base = fs::temp_directory_path() / ("velquist-bench-play-" + std::to_string(::getpid()));
    fs::path copy = base.string() + ".mod", wav = base.string() + ".wav";
    fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    host::PlayOptions o;
    o.file = copy;
    o.wav = wav;
    o.seconds = seconds;
    double music = 0, cpu = 0;
    for (auto _ : state) {
        double before = cpuSeconds();
        host::PlayResult r = host::playModule(o, {});
        cpu += cpuSeconds() - before;
        if (r.exitCode != 0) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        music += double(r.played) / double(pc::kSecond);
    }
    fs::remove(wav);
    fs::remove(copy);
    state.counters["music_s_per_cpu_s"] = cpu > 0 ? music / cpu : 0;
}

void ShowModule(benchmark::State& state) { renderToWav(state, fs::path(VELQUIST_SOURCE_DIR) / "data/module.mod", 60); }
// 4 channels, 27 samples, 33 patterns.
void BugsquishAdventures(benchmark::State& state) {
    renderToWav(state, "/usr/share/games/bugsquish/music/adventures.mod", 60);
}

} // namespace

BENCHMARK(ShowModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BugsquishAdventures)->Unit(benchmark::kMillisecond);
