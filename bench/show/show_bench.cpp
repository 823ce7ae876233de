// The whole show as the window runs it, without a window: every frame scanned out to RGB, every
// sample mixed, nothing hashed or written. Prints, as JSON on standard output:
//   show: wall and CPU seconds of the whole run, the show's virtual length, the ratio, peak memory;
//   first_frame: the wall time from building the machine to the first frame, and its virtual time;
//   frame: the wall time from one frame's hand-over to the next (the emulation and scan-out of one
//          frame), median, 99th percentile and worst;
//   effects: per part of the show, the mean time of one frame (program and scan-out as the show
//            runs them), of the scan-out of one of its pictures, and of the program alone: the
//            frame less the scan-outs the VGA did (it repeats a picture nothing has changed).
// The clean runs are the measurement. A further run, for the per-part table, scans out every
// frame a second time from the same registers and memory, and times that copy alone.
#include "host/headless.h"
#include "shell/show.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Sinks {
    std::uint64_t frames = 0;
    std::uint64_t checksum = 0; // keeps the frames and samples observably used
    std::uint64_t audioFrames = 0;

    void attach(pc::Machine& m) {
        m.vga().setFrameSink([this](const pc::Frame& f) {
            ++frames;
            checksum += f.rgb[f.rgb.size() / 2];
        });
        m.card()->setAudioSink([this](std::span<const std::int16_t> s, std::uint32_t) {
            audioFrames += s.size() / 2;
            if (!s.empty()) checksum += std::uint16_t(s[0]);
        });
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

nlohmann::json measureShow() {
    double cpu0 = cpuSeconds();
    Clock::time_point t0 = Clock::now();
    pc::Machine machine(host::makeMachineConfig({}));
    Sinks sinks;
    sinks.attach(machine);
    std::vector<double> frameMs;
    frameMs.reserve(host::kShowFrames);
    Clock::time_point last = t0;
    double firstFrameWallMs = 0, firstFrameVirtualMs = 0;
    pc::FrameSink counted = [&](const pc::Frame& f) {
        ++sinks.frames;
        sinks.checksum += f.rgb[f.rgb.size() / 2];
        Clock::time_point now = Clock::now();
        if (sinks.frames > 1) {
            frameMs.push_back(secondsBetween(last, now) * 1e3);
        } else {
            firstFrameWallMs = secondsBetween(t0, now) * 1e3;
            firstFrameVirtualMs = double(f.time) / double(pc::kMillisecond);
        }
        last = now;
    };
    machine.vga().setFrameSink(counted);
    shell::Show show(machine);
    int code = show.run();
    double wall = secondsBetween(t0, Clock::now());
    double cpu = cpuSeconds() - cpu0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double shown = double(machine.now()) / double(pc::kSecond);
    double mean = 0;
    for (double ms : frameMs) mean += ms;
    mean /= double(frameMs.size());
    return {
        {"show",
         {{"exit_code", code},
          {"frames", sinks.frames},
          {"frames_drawn", machine.vga().framesDrawn()},
          {"audio_frames", sinks.audioFrames},
          {"virtual_seconds", shown},
          {"wall_seconds", wall},
          {"cpu_seconds", cpu},
          {"times_real_time", shown / wall},
          {"peak_rss_mb", double(usage.ru_maxrss) / 1024.0},
          {"checksum", sinks.checksum}}},
        {"first_frame", {{"wall_ms", firstFrameWallMs}, {"virtual_ms", firstFrameVirtualMs}}},
        {"frame_ms",
         {{"mean", mean},
          {"median", percentile(frameMs, 0.5)},
          {"p99", percentile(frameMs, 0.99)},
          {"worst", percentile(frameMs, 1.0)}}},
    };
}

nlohmann::json measureEffects() {
    struct Part {
        std::string name;
        std::uint64_t frames = 0;
        std::uint64_t drawn = 0; // frames the VGA drew afresh rather than repeating the last
        double totalSeconds = 0;
        double scanOutSeconds = 0;
    };
    std::vector<Part> parts{{"startup"}};
    pc::Machine machine(host::makeMachineConfig({}));
    Sinks sinks;
    sinks.attach(machine);
    pc::Frame again;
    std::uint64_t drawnBefore = 0;
    Clock::time_point last = Clock::now();
    machine.vga().setFrameSink([&](const pc::Frame& f) {
        ++sinks.frames;
        sinks.checksum += f.rgb[f.rgb.size() / 2];
        Clock::time_point now = Clock::now();
        Part& part = parts.back();
        ++part.frames;
        part.drawn += machine.vga().framesDrawn() - drawnBefore;
        drawnBefore = machine.vga().framesDrawn();
        part.totalSeconds += secondsBetween(last, now); // from the end of the previous timed copy
        machine.vga().drawCurrentPicture(again);
        Clock::time_point drawn = Clock::now();
        sinks.checksum += again.rgb[again.rgb.size() / 2];
        part.scanOutSeconds += secondsBetween(now, drawn);
        last = drawn;
    });
    machine.setMarkerSink([&](std::string_view label, pc::Time) { parts.push_back({std::string(label)}); });
    shell::Show show(machine);
    show.run();
    nlohmann::json out = nlohmann::json::array();
    for (const Part& p : parts) {
        if (p.frames == 0) continue;
        double perFrame = p.totalSeconds / double(p.frames);
        double scanOut = p.scanOutSeconds / double(p.frames);
        double drawnShare = double(p.drawn) / double(p.frames);
        out.push_back({{"part", p.name},
                       {"frames", p.frames},
                       {"frames_drawn", p.drawn},
                       {"frame_us", perFrame * 1e6},
                       {"program_us", (perFrame - drawnShare * scanOut) * 1e6},
                       {"scan_out_us", scanOut * 1e6}});
    }
    return out;
}

} // namespace

// The fastest of five clean runs, so that a busy machine's noise weighs less; --show-only: one
// clean run and no per-part run (for a profiler).
int main(int argc, char** argv) {
    const bool showOnly = argc >= 2 && std::string_view(argv[1]) == "--show-only";
    nlohmann::json result = measureShow();
    for (int run = 1; run < (showOnly ? 1 : 5); ++run) {
        nlohmann::json again = measureShow();
        if (again["show"]["wall_seconds"] < result["show"]["wall_seconds"]) result = again;
    }
    if (!showOnly) result["effects"] = measureEffects();
    std::printf("%s\n", result.dump(2).c_str());
    return result["show"]["exit_code"] == 0 ? 0 : 1;
}
