#include "host/headless.h"

#include "host/png_writer.h"
#include "shell/show.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace host {

pc::MachineConfig makeMachineConfig(const MachineSettings& s) {
    pc::MachineConfig config;
    if (s.card) config.card = pc::Gf1Config{s.cardPort, s.cardMemoryKb, 5};
    if (s.ultrasnd) {
        config.environment.push_back("ULTRASND=" + *s.ultrasnd);
    } else if (s.card) {
        char value[32];
        std::snprintf(value, sizeof value, "ULTRASND=%X,1,1,5,7", s.cardPort);
        config.environment.push_back(value);
    }
    return config;
}

ShowObserver::ShowObserver(pc::Machine& machine) {
    machine.vga().setFrameSink([this](const pc::Frame& f) {
        ++frames_;
        frameHash_.update(f.rgb);
        if (onFrame) onFrame(f);
    });
    machine.setMarkerSink([this](std::string_view label, pc::Time) {
        std::uint64_t count = frames_ - partStart_;
        if (part_ == "startup")
            report_.startupRetraces = count;
        else
            report_.effects.push_back({part_, count});
        part_ = std::string(label);
        partStart_ = frames_;
    });
    if (pc::Gf1* card = machine.card()) {
        card->setAudioSink([this](std::span<const std::int16_t> samples, std::uint32_t rate) {
            audioRate_ = rate;
            audioFrames_ += samples.size() / 2;
            audioHash_.update({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()});
            if (onAudio) onAudio(samples, rate);
        });
    }
}

std::string closingLineOf(pc::Machine& machine) {
    for (int row = 0; row < 25; ++row)
        if (std::string text = machine.vga().textRow(row); !text.empty()) return text;
    return {};
}

RunReport ShowObserver::finish(pc::Machine& machine, int exitCode) {
    RunReport r = report_;
    r.exitCode = exitCode;
    r.closingLine = closingLineOf(machine);
    r.frames = frames_;
    r.framesSha256 = frameHash_.hex();
    r.audioRate = audioRate_;
    r.audioSamples = audioFrames_;
    r.audioSha256 = audioHash_.hex();
    return r;
}

RunReport runHeadless(const MachineSettings& settings, const HeadlessOutputs& outputs) {
    pc::Machine machine(makeMachineConfig(settings));
    ShowObserver observer(machine);

    std::FILE* trace = nullptr;
    if (outputs.trace) {
        trace = std::fopen(outputs.trace->c_str(), "w");
        if (!trace) throw std::runtime_error("cannot write " + outputs.trace->string());
        machine.setTraceSink([trace](const pc::BusAccess& a) {
            std::fprintf(trace, "%" PRId64 ".%06" PRId64 " %03Xh %d %s %0*Xh\n", a.time / pc::kMicrosecond,
                         a.time % pc::kMicrosecond, a.port, a.width, a.direction == pc::Direction::In ? "in" : "out",
                         a.width / 4, a.value);
        });
    }
    if (outputs.framesDir) {
        std::filesystem::create_directories(*outputs.framesDir);
        observer.onFrame = [&](const pc::Frame& f) {
            if (!outputs.frameSelection.empty() && !outputs.frameSelection.count(f.index)) return;
            char name[32];
            std::snprintf(name, sizeof name, "%06" PRIu64 ".png", f.index);
            writePng(*outputs.framesDir / name, f);
        };
    }

    shell::Show show(machine);
    int code = show.run();
    if (trace) std::fclose(trace);
    RunReport report = observer.finish(machine, code);
    if (outputs.report) writeReport(*outputs.report, report);
    return report;
}

} // namespace host
