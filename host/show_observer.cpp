#include "host/show_observer.h"

#include "graphics/display.h"
#include "shell/sequence.h"

namespace host {

std::string displayNameOf(std::string_view part) {
    if (const shell::Effect* effect = shell::effectOf(part)) return std::string(effect->displayName);
    if (part == "startup") return "Start-up";
    if (part == "shutdown") return "Shutdown";
    return std::string(part);
}

ShowObserver::ShowObserver(pc::Machine& machine, bool digests) : machine_(machine), digests_(digests) {
    machine.vga().setFrameSink([this](const pc::Frame& f) {
        ++frames_;
        if (digests_) frameHash_.update(f.rgb);
        if (onFrame) onFrame(f);
    });
    machine.setMarkerSink([this](std::string_view label, pc::Time) {
        if (label == graphics::kRetraceNote) {
            ++waits_;
            return;
        }
        std::uint64_t frames = frames_ - partStart_;
        if (part_ == "startup")
            report_.startupRetraces = waits_;
        else
            report_.effects.push_back({name_, part_, waits_, frames - std::min(frames, waits_), frames});
        part_ = std::string(label);
        name_ = displayNameOf(label);
        partStart_ = frames_;
        waits_ = 0;
    });
    if (pc::Gf1* card = machine.card()) {
        card->setAudioSink([this](std::span<const std::int16_t> samples, std::uint32_t rate) {
            audioRate_ = rate;
            audioFrames_ += samples.size() / 2;
            if (digests_)
                audioHash_.update({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()});
            if (onAudio) onAudio(samples, rate);
        });
    }
}

ShowObserver::~ShowObserver() {
    machine_.vga().setFrameSink(nullptr);
    machine_.setMarkerSink(nullptr);
    if (pc::Gf1* card = machine_.card()) card->setAudioSink(nullptr);
}

RunReport ShowObserver::finish(pc::Machine& machine, int exitCode) {
    RunReport r = report_;
    r.exitCode = exitCode;
    r.closingLine = closingLineOf(machine);
    r.frames = frames_;
    r.durationSeconds = double(machine.now()) / double(pc::kSecond);
    r.framesSha256 = digests_ ? frameHash_.hex() : std::string();
    r.audioRate = audioRate_;
    r.audioSamples = audioFrames_;
    r.audioSha256 = digests_ ? audioHash_.hex() : std::string();
    return r;
}

} // namespace host
