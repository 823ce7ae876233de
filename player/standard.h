#pragma once
// The standard replay's data: what each channel and the song keep beyond the show's replay, for
// modules played as the common trackers play them (Amiga periods and finetune, every effect with
// its usual tick rules, vibrato and tremolo waveforms, left-right-right-left placement).
#include <array>
#include <cstdint>

namespace player {

// Periods of the tracker's three octaves, C-1 to B-3, at finetune 0. Slides stay within them.
inline constexpr std::array<std::uint16_t, 36> kNotePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
inline constexpr std::uint16_t kLowestTrackerPeriod = 113;
inline constexpr std::uint16_t kHighestTrackerPeriod = 856;

// Finetune -8..7 as a factor on the period, 2^(-finetune / 96) in 16.16 fixed point: each step is
// an eighth of a semitone.
inline constexpr std::array<std::uint32_t, 16> kFinetuneFactors = {
    69433, 68933, 68438, 67945, 67456, 66971, 66489, 66011,
    65536, 65065, 64596, 64132, 63670, 63212, 62757, 62306};

// A quarter of the vibrato and tremolo sine, 255 x sin(pi x i / 32) for i = 0..31, the half wave.
inline constexpr std::array<std::uint8_t, 32> kHalfSine = {
    0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
    255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

// The Amiga's (PAL) sample clock: a period P plays 3,546,895 / P samples a second.
inline constexpr std::uint32_t kAmigaClockHz = 3546895;

struct StandardChannel {
    std::uint8_t sampleIndex = 0xFF; // the sample the next note plays; FFh none yet
    std::uint8_t playingIndex = 0xFF; // the sample the voice plays
    std::int8_t finetune = 0;
    std::uint8_t note = 0;           // index into kNotePeriods of the last note, for arpeggio
    std::uint16_t period = 0;        // the period slides work on; 0 before the first note
    std::uint16_t shownPeriod = 0;   // arpeggio's, vibrato's or glissando's period; 0: `period`
    std::uint16_t writtenPeriod = 0; // the period whose frequency the voice has
    std::uint8_t volume = 0;         // 0..64
    std::int8_t tremoloDelta = 0;    // added to the volume while tremolo runs
    std::uint16_t shownVolume = 0xFFFF; // the volume register value last written
    std::uint8_t pan = 0;            // 0 (left) .. 255 (right), before the stereo separation
    std::uint8_t command = 0;        // this row's effect
    std::uint8_t parameter = 0;
    std::uint8_t portamentoSpeed = 0;
    std::uint16_t portamentoTarget = 0;
    bool glissando = false;
    std::uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoPosition = 0, vibratoWave = 0;
    std::uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloPosition = 0, tremoloWave = 0;
    std::uint8_t offsetMemory = 0;   // the last 9xx parameter, for 900
    std::uint8_t loopRow = 0;        // E60's row
    std::uint8_t loopCount = 0;      // repeats still to play; 0 when no loop runs
    // EDx: the cell waits for its tick.
    std::uint8_t delayTick = 0;
    std::uint8_t delayedSample = 0;
    std::uint16_t delayedPeriod = 0;
};

struct StandardSong {
    std::uint8_t tick = 0;          // tick within the row, 0 on the row's first
    std::uint8_t delayRepeats = 0;  // EEx: times the current row is still to be played again
    bool started = false;           // the first row has been read
    bool jump = false;              // Bxx in this row: `jumpOrder`
    bool rowBreak = false;          // Dxx in this row: `breakRow` of the next (or the jump's) entry
    bool loopJump = false;          // E6x in this row: `loopRow` of this pattern
    std::uint8_t jumpOrder = 0;
    std::uint8_t breakRow = 0;
    std::uint8_t loopRow = 0;
    std::uint8_t row = 0;           // the row read last
};

} // namespace player
