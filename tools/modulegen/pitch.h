#pragma once
// Note names, periods and what the replayer makes of them. The replayer plays a period P of a sample
// at the card's frequency value 2 x floor(rateFactor / P), where rateFactor = 4 x floor(8363 x 57600 /
// outputRate) and the card, running 14 voices, puts out 44,100 frames a second and advances a voice by
// FC / 1024 samples a frame. A sample therefore plays at 44100 x FC / 1024 of its own samples a second.
//
// Note names are the tracker's: C-1 is period 856, C-2 period 428, B-3 period 113. They sound one
// octave above their number in scientific pitch: C-2 is C3 (130.81 Hz), A-3 is A4 (440 Hz).
#include <cstdint>
#include <optional>
#include <string_view>

namespace tools::modulegen {

inline constexpr std::uint32_t kOutputRateHz = 44100;
inline constexpr std::uint32_t kBaseRateHz = 8363;
// rateFactor for every sample of a module of up to 14 channels.
inline constexpr std::uint32_t kRateFactor = 4 * (kBaseRateHz * 57600u / kOutputRateHz);

// Semitones above C-1, 0 to 35, of a name such as "C-2", "F#1" or "A#3".
std::optional<int> noteIndex(std::string_view name);

// The period table of the tracker format (finetune 0), C-1 to B-3.
std::uint16_t notePeriod(int index);

// The card's frequency control value for a period, as the replayer computes it.
std::uint16_t frequencyValue(std::uint16_t period);
// Samples per second at which the card plays a sample given that period.
double playbackRateHz(std::uint16_t period);

// The equal-tempered pitch a note name stands for (A-3 = 440 Hz).
double namedPitchHz(int index);

} // namespace tools::modulegen
