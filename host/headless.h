#pragma once
// Running the show on a virtual PC built from the host's settings, and watching what it produces:
// frames counted per part of the show, frame and audio digests; and the headless render to files.
#include "host/machine_setup.h"
#include "host/output_file.h"
#include "host/picture/picture.h"
#include "host/report.h"
#include "host/sha256.h"
#include "host/show_observer.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "shell/sequence.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Frames of the whole show, as the sequence gives them.
inline constexpr std::uint64_t kShowFrames = shell::showFrames();
// Its length on the virtual clock, down to a tenth of a second: the latest --start-at.
inline constexpr double kShowSeconds = double(shell::showMilliseconds() / 100) / 10;

struct HeadlessOutputs {
    std::optional<std::filesystem::path> report;
    std::optional<std::filesystem::path> framesDir;
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> video;
    std::optional<std::filesystem::path> trace;
    std::optional<std::filesystem::path> contactSheet;
    std::optional<std::filesystem::path> frameHashes; // JSON: frame number -> SHA-256 of its RGB bytes
    std::set<std::uint64_t> frameSelection;           // empty: every frame
    pc::Time startAt = 0;                             // frames, audio and video from this virtual time on
    // With a look, the video and the frames show the picture as a viewer sees it, at this size;
    // without one, the frames' own pixels.
    std::optional<Look> picture;
    int pictureWidth = 1440, pictureHeight = 1080;
    bool progress = true;

    // The files named, each with the option that names it.
    std::vector<std::pair<const char*, std::filesystem::path>> files() const;
    // Whether a file goes to standard output, which then carries nothing else.
    bool toStandardOutput() const;
};

// Why a show on a machine with these settings that has made no sound by its first effect is
// silent, in a few words.
std::string silenceReason(const MachineSettings& settings);

// Runs the whole show as fast as the CPU allows. Throws std::runtime_error on output errors. The
// frames' and audio's SHA-256 are worked out, and returned, only when a report file is asked for.
RunReport runHeadless(const MachineSettings& settings, const HeadlessOutputs& outputs);

// Writes every port access, one line each: virtual time in microseconds, port, width, direction,
// value. The file appears under its name at commit(), when the run has ended.
class TraceWriter {
  public:
    explicit TraceWriter(const std::filesystem::path& path) : file_(path) {}
    void attach(pc::Machine& machine);
    void detach(pc::Machine& machine) { machine.setTraceSink(nullptr); }
    void commit() { file_.commit(); }

  private:
    OutputFile file_;
};

} // namespace host
