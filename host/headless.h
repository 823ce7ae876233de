#pragma once
// Running the show on a virtual PC built from the host's settings, and watching what it produces:
// frames counted per part of the show, frame and audio digests.
#include "host/report.h"
#include "host/sha256.h"
#include "pc/machine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace host {

// Settings of the virtual PC; the DOS program itself reads no command line.
struct MachineSettings {
    bool card = true;
    std::uint16_t cardPort = 0x220;
    std::uint32_t cardMemoryKb = 1024;
    std::optional<std::string> ultrasnd; // default: "<port>,1,1,5,7" with a card, none without
};

pc::MachineConfig makeMachineConfig(const MachineSettings& settings);

// Counts and hashes what a machine hands over while the show runs on it.
class ShowObserver {
  public:
    explicit ShowObserver(pc::Machine& machine);
    // Called for every frame after it has been counted and hashed.
    std::function<void(const pc::Frame&)> onFrame;
    // Called for every block of audio after it has been hashed.
    pc::AudioSink onAudio;

    std::uint64_t frames() const { return frames_; }
    // The part of the show now running ("startup" before the first effect).
    const std::string& currentPart() const { return part_; }
    RunReport finish(pc::Machine& machine, int exitCode);

  private:
    std::uint64_t frames_ = 0;
    std::uint64_t partStart_ = 0;
    std::string part_ = "startup";
    RunReport report_;
    Sha256 frameHash_;
    Sha256 audioHash_;
    std::uint32_t audioRate_ = 0;
    std::uint64_t audioFrames_ = 0;
};

struct HeadlessOutputs {
    std::optional<std::filesystem::path> report;
    std::optional<std::filesystem::path> framesDir;
    std::optional<std::filesystem::path> trace;
    std::set<std::uint64_t> frameSelection; // empty: every frame
};

// Runs the whole show as fast as the CPU allows. Throws std::runtime_error on output errors.
RunReport runHeadless(const MachineSettings& settings, const HeadlessOutputs& outputs);

// The first line of the text screen that holds any characters.
std::string closingLineOf(pc::Machine& machine);

} // namespace host
