#pragma once
// The three instruments, synthesised as 8-bit signed one-shot samples. Each is made for the playback
// rate of its design note (the rate at which the replayer plays that note), so that times, pitches
// and sweeps come out as designed when the score plays it there. Every sample begins and ends on an
// exact zero, so neither a start nor the end of a sample clicks, and the card's interpolation into the
// next sample's first byte adds nothing.
#include "tools/modulegen/score.h"

#include <cstdint>
#include <vector>

namespace tools::modulegen {

// Bass drum: a sine falling from 170 Hz to 48 Hz, with a short tick of attack.
// Noise: bright noise over a short tonal body; a snare at its design note, a hi-hat an octave and a
// half above it.
// Pluck: a string-like tone whose fundamental is the design note's named pitch, upper partials decaying
// faster than the fundamental.
std::vector<std::int8_t> synthesise(const SampleDefinition& sample);

} // namespace tools::modulegen
