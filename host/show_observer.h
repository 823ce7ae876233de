#pragma once
// Watching a show on a machine: its frames counted per part of the show, the frames' and the
// sound's digests, and what each part is called. The headless render and the window both watch
// the machine through it.
#include "host/machine_setup.h"
#include "host/report.h"
#include "host/sha256.h"
#include "pc/machine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace host {

// What a viewer reads for a part of the show: an effect's display name, "Start-up" or "Shutdown".
std::string displayNameOf(std::string_view part);

// Counts and hashes what a machine hands over while the show runs on it.
class ShowObserver {
  public:
    // Without `digests` the frames and audio are counted but not hashed, and finish() leaves their
    // SHA-256 empty: a window that only shows them saves hashing 900 KB a frame.
    explicit ShowObserver(pc::Machine& machine, bool digests = true);
    // Takes its sinks off the machine, which may outlive it.
    ~ShowObserver();
    ShowObserver(const ShowObserver&) = delete;
    ShowObserver& operator=(const ShowObserver&) = delete;
    // Called for every frame after it has been counted and hashed.
    std::function<void(const pc::Frame&)> onFrame;
    // Called for every block of audio after it has been hashed.
    pc::AudioSink onAudio;

    std::uint64_t frames() const { return frames_; }
    // Stereo frames the card has handed over.
    std::uint64_t audioFrames() const { return audioFrames_; }
    // The part of the show now running: an effect's entry name, "startup" before the first
    // effect and "shutdown" after the last.
    const std::string& currentPart() const { return part_; }
    // The same as a viewer reads it.
    const std::string& currentName() const { return name_; }
    // The frame number at which the current part began.
    std::uint64_t partStart() const { return partStart_; }
    RunReport finish(pc::Machine& machine, int exitCode);

  private:
    pc::Machine& machine_;
    std::uint64_t frames_ = 0;
    std::uint64_t partStart_ = 0;
    std::uint64_t waits_ = 0; // the part's waitRetrace returns
    std::string part_ = "startup";
    std::string name_ = displayNameOf("startup");
    bool digests_;
    RunReport report_;
    Sha256 frameHash_;
    Sha256 audioHash_;
    std::uint32_t audioRate_ = 0;
    std::uint64_t audioFrames_ = 0;
};

} // namespace host
