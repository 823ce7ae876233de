#pragma once
// The outputs of a headless render, each one class behind one interface: it opens when it is
// made, so that a bad path fails before any work; it takes what the show produces as it runs; and
// it completes when the run ends. A new output is a field of HeadlessOutputs, an option, and a
// class here with its row in openOutputs().
#include "host/headless.h"
#include "host/progress.h"
#include "host/show_observer.h"
#include "pc/machine.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace host {

class RenderOutput {
  public:
    virtual ~RenderOutput() = default;
    // Every frame of the show, from its start: for an output that picks from the whole show.
    virtual void showFrame(const pc::Frame&, const ShowObserver&) {}
    // The frames from --start-at on.
    virtual void frame(const pc::Frame&) {}
    // Whether it takes the sound track, which is then made for it: from --start-at on, as long
    // as the pictures, with silence where the card gives nothing.
    virtual bool takesSound() const { return false; }
    virtual void sound(std::span<const std::int16_t> /*interleaved*/, std::uint32_t /*rateHz*/) {}
    // Completes the output when the run has ended at virtual time `end`. Throws std::runtime_error.
    virtual void finish(const RunReport& report, pc::Time end) = 0;
};

// The outputs `out` names, opened, in the order they complete: the report last, so that it tells
// the run's outcome and a run that fails leaves none. `rateHz` is the card's rate (0 without a
// card); `progress`, if any, hears of a long completion.
std::vector<std::unique_ptr<RenderOutput>> openOutputs(pc::Machine& machine, const HeadlessOutputs& out,
                                                       std::uint32_t rateHz, Progress* progress);

} // namespace host
