#include "host/window_clock.h"

#include <algorithm>

namespace host {

void ViewerClock::start(pc::Time at, pc::Time wall) {
    anchorVirtual_ = at;
    anchorWall_ = wall;
    lastHeard_ = -1;
    if (paused_) { // paused before real time began: held here until resumed
        pausedAt_ = at;
        pausedWall_ = wall;
    }
}

// The device takes its sound a buffer at a time: when the queue shrinks by a buffer, that buffer
// starts to play. So the moment being heard is a buffer behind what the queue has given up, and
// the wall clock carries it on from there until the next step.
pc::Time ViewerClock::at(pc::Time wall, const std::optional<Sound>& sound) {
    if (paused_) return pausedAt_;
    if (!sound) return anchorVirtual_ + (wall - anchorWall_);
    pc::Time heard = sound->origin + sound->handedOver - sound->queued;
    if (heard != lastHeard_) {
        lastHeard_ = heard;
        lastHeardWall_ = wall;
    }
    return lastHeard_ - sound->step + std::min(wall - lastHeardWall_, sound->step);
}

void ViewerClock::pause(pc::Time wall, const std::optional<Sound>& sound) {
    if (paused_) return;
    pausedAt_ = at(wall, sound);
    pausedWall_ = wall;
    paused_ = true;
}

void ViewerClock::resume(pc::Time wall) {
    if (!paused_) return;
    pc::Time away = wall - pausedWall_;
    anchorWall_ += away;
    lastHeardWall_ += away;
    paused_ = false;
}

} // namespace host
