// The whole show as the window runs it, without a window: every frame scanned out to RGB, every
// sample mixed, nothing hashed or written. Prints, as JSON on standard output:
//   show: wall and CPU seconds of the whole run, the show's virtual length, the ratio, peak memory;
//   first_frame: the wall time from building the machine to the first frame, and its virtual time;
//   frame: the wall time from one frame's hand-over to the next (the emulation and scan-out of one
//          frame), median, 99th percentile and worst;
//   effects: per part of the show, the mean time of one frame (program and scan-out as the show
//            runs them), of the program alone, of the scan-out of a frame the VGA drew (it repeats
//            a picture nothing has changed, and keeps the lines whose memory has not), and of
//            one of its pictures drawn whole.
// The clean runs are the measurement of the whole show. The per-part table comes of further runs:
// some where nothing takes the frames, so that none is scanned out, and some where every frame is
// scanned out a second time from the same registers and memory, that copy timed alone.
#include "graphics/display.h"
#include "host/headless.h"
#include "native/show.h"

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

// The audio sink of a run; its frame sink is each measurement's own.
struct Sinks {
    std::uint64_t frames = 0;
    std::uint64_t checksum = 0; // keeps the frames and samples observably used
    std::uint64_t audioFrames = 0;

    void attach(pc::Machine& m) {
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
    native::Show show(machine);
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

// One run of the show timed part by part. Without `frames` nothing takes the frames, so the VGA
// scans none out and a part's time is its program's alone. With them, each frame is also drawn a
// second time from scratch, and that copy is timed apart and left out of the part's time.
struct Part {
    std::string name;
    std::uint64_t frames = 0;
    std::uint64_t drawn = 0; // frames the VGA drew rather than repeating the last
    double seconds = 0;
    double wholeScanOutSeconds = 0;
};

std::vector<Part> timeParts(bool frames) {
    std::vector<Part> parts{{"startup"}};
    pc::Machine machine(host::makeMachineConfig({}));
    Sinks sinks;
    sinks.attach(machine);
    pc::Frame again;
    std::uint64_t drawnBefore = 0;
    if (frames) {
        machine.vga().setFrameSink([&](const pc::Frame& f) {
            sinks.checksum += f.rgb[f.rgb.size() / 2];
            Part& part = parts.back();
            ++part.frames;
            part.drawn += machine.vga().framesDrawn() - drawnBefore;
            drawnBefore = machine.vga().framesDrawn();
            Clock::time_point start = Clock::now();
            machine.vga().drawCurrentPicture(again);
            part.wholeScanOutSeconds += secondsBetween(start, Clock::now());
            sinks.checksum += again.rgb[again.rgb.size() / 2];
        });
    }
    Clock::time_point partStart = Clock::now();
    auto endPart = [&] {
        Part& part = parts.back();
        part.seconds = secondsBetween(partStart, Clock::now()) - part.wholeScanOutSeconds;
    };
    machine.setMarkerSink([&](std::string_view label, pc::Time) {
        if (label == graphics::kRetraceNote) return;
        endPart();
        parts.push_back({std::string(label)});
        partStart = Clock::now();
    });
    native::Show show(machine);
    show.run();
    endPart();
    return parts;
}

// Per part, the fastest of three runs with frames and of three without: the program's time is the
// run without, the scan-out's what the run with frames took more, over the frames the VGA drew.
nlohmann::json measureEffects() {
    auto fastest = [](bool frames) {
        std::vector<Part> best = timeParts(frames);
        for (int run = 1; run < 3; ++run) {
            std::vector<Part> again = timeParts(frames);
            for (std::size_t i = 0; i < best.size() && i < again.size(); ++i)
                if (again[i].seconds < best[i].seconds) best[i] = again[i];
        }
        return best;
    };
    const std::vector<Part> shown = fastest(true);
    const std::vector<Part> programOnly = fastest(false);
    nlohmann::json out = nlohmann::json::array();
    for (std::size_t i = 0; i < shown.size() && i < programOnly.size(); ++i) {
        const Part& p = shown[i];
        if (p.frames == 0) continue;
        const double frames = double(p.frames);
        const double program = programOnly[i].seconds;
        out.push_back({{"part", p.name},
                       {"frames", p.frames},
                       {"frames_drawn", p.drawn},
                       {"frame_us", p.seconds / frames * 1e6},
                       {"program_us", program / frames * 1e6},
                       {"scan_out_us", p.drawn ? std::max(0.0, p.seconds - program) / double(p.drawn) * 1e6 : 0.0},
                       {"whole_scan_out_us", p.wholeScanOutSeconds / frames * 1e6}});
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
