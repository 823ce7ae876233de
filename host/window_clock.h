#pragma once
// The window's clock: the moment of the show the viewer is at, on the virtual clock. With sound it
// is the moment being heard; without, the wall clock carries on from where real time began.
#include "pc/time.h"

#include <optional>

namespace host {

class ViewerClock {
  public:
    // What the audio device has been given, on the virtual clock.
    struct Sound {
        pc::Time origin = 0;     // the virtual time of the first sample handed over
        pc::Time handedOver = 0; // the length of all the sound handed over
        pc::Time queued = 0;     // of which not yet heard
        pc::Time step = 0;       // the device takes its sound in buffers this long
    };

    // Real time begins: virtual time `at` is now, wall time `wall`.
    void start(pc::Time at, pc::Time wall);
    // The moment being heard, or shown by the wall clock without `sound`.
    pc::Time at(pc::Time wall, const std::optional<Sound>& sound);
    // Holds the clock where it is; resuming carries it on from there, as though the pause had not been.
    void pause(pc::Time wall, const std::optional<Sound>& sound);
    void resume(pc::Time wall);
    bool paused() const { return paused_; }

  private:
    pc::Time anchorVirtual_ = 0; // without sound: the virtual time at anchorWall_
    pc::Time anchorWall_ = 0;
    pc::Time lastHeard_ = -1; // with sound: the last step of what the device has taken
    pc::Time lastHeardWall_ = 0;
    bool paused_ = false;
    pc::Time pausedAt_ = 0, pausedWall_ = 0;
};

} // namespace host
