#pragma once
// The show in a window with sound (SDL2). The emulation is paced by the audio clock: it runs a
// little ahead of what the speakers play, and each frame is presented when the sound of its moment
// is heard. Without a card or an audio device it is paced by the wall clock instead.
#include "host/headless.h"
#include "host/picture/picture.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace host {

// The largest whole multiple of 640x480 the window opens at.
inline constexpr int kLargestScale = 8;

struct WindowOptions {
    bool fullscreen = false;
    int scale = 0;            // 0: the largest that fits the display
    std::optional<Look> look; // none: crt where a GPU draws the window, sharp where the CPU does
    double lingerSeconds = 3;
    pc::Time startAt = 0;
    std::optional<std::filesystem::path> trace;
    // One line per presented frame: its number, its virtual time and the virtual time being heard
    // (or shown by the wall clock without sound) when it was presented, in microseconds.
    std::optional<std::filesystem::path> syncLog;
};

struct WindowResult {
    int exitCode = 0;
    std::string closingLine;
    std::uint64_t underruns = 0;
    bool closed = false; // the window was closed before the show ended
    int signal = 0;      // SIGINT or SIGTERM ended it
};

// SDL could not open a display.
struct NoDisplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a run of the show is shown from: a moment of it, or the start of an effect (a chapter,
// its index in the show's sequence). It runs from the start unseen and unheard up to there.
struct WindowStart {
    pc::Time at = 0;
    int chapter = -1;
};

// Shows the show until it ends, the window is closed or a signal stops it. A chapter or a restart
// the viewer asks for is a fresh run on a fresh machine.
WindowResult runWindow(const MachineSettings& settings, const WindowOptions& options);

} // namespace host
