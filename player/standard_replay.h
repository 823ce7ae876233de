#pragma once
// The standard replay: modules played as the common trackers play them, on the same card. A row
// is read on its first tick (tick 0), where notes start and the row's once-only effects act (the
// fine slides and volumes, the position commands, the speed and tempo); slides, vibrato, tremolo,
// arpeggio, retrigger, note cut and note delay act on the row's later ticks. Pitch follows the
// Amiga's sample clock and each sample's finetune; periods stay within the tracker's three
// octaves. The channels sit left, right, right, left, and the gain follows the channel count.
//
// Its song position and channels are its own; what it shares with the show's replay (the module
// as loaded, the master volume, the timing, the song's course) it reaches through Engine.
#include "player/state.h"

#include <array>
#include <cstdint>

namespace player {

class Engine;
struct Cell;

// The effect commands by their digit; E's subcommands by the parameter's high half.
enum StandardCommand : std::uint8_t {
    kArpeggio = 0x0,
    kSlideUp = 0x1,
    kSlideDown = 0x2,
    kTonePortamento = 0x3,
    kVibrato = 0x4,
    kPortamentoVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kTremolo = 0x7,
    kSetPan = 0x8,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kExtended = 0xE,
    kSetSpeed = 0xF,
    kNoCommand = 0xFF, // 000: nothing runs on the row's later ticks
};
enum StandardExtended : std::uint8_t {
    kFineSlideUp = 0x1,
    kFineSlideDown = 0x2,
    kGlissando = 0x3,
    kVibratoWave = 0x4,
    kSetFinetune = 0x5,
    kPatternLoop = 0x6,
    kTremoloWave = 0x7,
    kCoarsePan = 0x8,
    kRetrigger = 0x9,
    kFineVolumeUp = 0xA,
    kFineVolumeDown = 0xB,
    kNoteCut = 0xC,
    kNoteDelay = 0xD,
    kPatternDelay = 0xE,
};

// A shown period for the table's end mark, period 0: the voice stands still.
inline constexpr std::uint16_t kStandStill = 0xFFFF;

struct StandardChannel {
    std::uint8_t sampleIndex = 0xFF;  // the sample the next note plays; FFh none yet
    std::uint8_t playingIndex = 0xFF; // the sample the voice plays
    std::int8_t finetune = 0;
    std::uint16_t period = 0;           // the period slides work on; 0 before the first note
    std::uint16_t shownPeriod = 0;      // arpeggio's, vibrato's or glissando's period; 0: `period`; kStandStill
    std::uint16_t writtenPeriod = 0;    // the period whose frequency the voice has
    std::uint8_t volume = 0;            // 0..64
    std::int8_t tremoloDelta = 0;       // added to the volume while tremolo runs
    std::uint16_t shownVolume = 0xFFFF; // the volume register value last written
    std::uint8_t pan = 0;               // 0 (left) .. 255 (right), before the stereo separation
    std::uint8_t command = kNoCommand;  // this row's effect
    std::uint8_t parameter = 0;
    std::uint8_t portamentoSpeed = 0;
    std::uint16_t portamentoTarget = 0;
    bool glissando = false;
    std::uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoPosition = 0, vibratoWave = 0;
    std::uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloPosition = 0, tremoloWave = 0;
    std::uint8_t offsetMemory = 0; // the last 9xx parameter, for 900
    // Where the next note starts in its sample and the bytes it plays before the loop, as the
    // sample number sets them and 9xx moves them on (ProTracker's n_start and n_length).
    std::uint32_t noteStart = 0;
    std::uint32_t noteLength = 0;
    bool rowNote = false; // the row's cell has a note
    // A sample number without a note: ProTracker's sample swap. The sample whose loop takes over
    // when the voice reaches the end of the playing one's loop, or its end; FFh none. The
    // voice's position at the last look, to see it go round.
    std::uint8_t swapIndex = 0xFF;
    std::uint32_t swapPosition = 0;
    std::uint8_t loopRow = 0;   // E60's row
    std::uint8_t loopCount = 0; // repeats still to play; 0 when no loop runs
    // EDx: the cell's note waits for its tick, on each pass of a delayed row.
    std::uint8_t delayTick = 0;
    std::uint8_t delayedSample = 0; // the PC's trackers take the sample with the note
    std::uint16_t delayedPeriod = 0;
    bool delayPlayed = false;
};

struct StandardSong {
    // A 4-channel module, as ProTracker made it: its own rules where the trackers differ (the
    // sample swap, 9xx's double step, the row delay's repeats and its break, the late tempo,
    // vibrato's first tick, a spent portamento target). Wider modules come from the PC's trackers.
    bool protracker = true;
    std::uint8_t speed = 6;        // ticks a row
    std::uint8_t tick = 0;         // tick within the row, 0 on the row's first
    std::uint8_t delayRepeats = 0; // EEx: times the current row is still to be played again
    bool skipAfterDelay = false;   // the delayed row also moved the song: the row after the target follows
    std::uint8_t pendingTempo = 0; // Fxx: the tempo from the row's second tick on; 0 none
    bool started = false;          // the first row has been read
    bool jump = false;             // Bxx in this row: `jumpOrder`
    bool rowBreak = false;         // Dxx in this row: `breakRow` of the next (or the jump's) entry
    bool loopJump = false;         // E6x in this row: `loopRow` of this pattern
    std::uint8_t jumpOrder = 0;
    std::uint8_t breakRow = 0;
    std::uint8_t loopRow = 0;
    std::uint8_t order = 0; // the order entry of the row read last
    std::uint8_t row = 0;   // the row read last
};

struct StandardState {
    std::array<StandardChannel, kChannelRecords> channels{};
    StandardSong song;
};

class StandardReplay {
  public:
    explicit StandardReplay(Engine& engine) : e_(engine) {}

    // The song's start and every channel's placement, at load.
    void reset();
    // At playerStart: the first row comes at the first interrupt or call, at tempo 125.
    void start();
    // One tick: on the row's first the row, on the others the running effects.
    void tick();
    // The next tick reads row 0 of `order`.
    void seekOrder(std::uint8_t order);

    StandardState& state() { return s_; }
    const StandardState& state() const { return s_; }

  private:
    // standard_rows.cpp
    void readRow();
    void moveToNextRow();
    void stopAll();
    void takeSample(std::uint8_t c, std::uint8_t sample);
    void note(std::uint8_t c, std::uint16_t period, bool portamento, bool offset);
    void restart(std::uint8_t c);
    void moveStart(StandardChannel& ch);
    void askSwap(std::uint8_t c);
    void swapAtLoopEnd(std::uint8_t c);
    void swap(std::uint8_t c, std::uint32_t into);
    void show(std::uint8_t c);
    std::uint16_t frequency(std::uint16_t period) const;
    std::uint16_t volume(std::uint8_t volume) const;
    std::uint8_t pan(std::uint8_t pan) const;
    // standard_effects.cpp
    void cell(std::uint8_t c, const Cell& cell);
    void rowEffect(std::uint8_t c, const Cell& cell);
    void extendedRowEffect(std::uint8_t c, const Cell& cell);
    void patternLoop(StandardChannel& ch, std::uint8_t y);
    void tickEffect(std::uint8_t c);
    void extendedTickEffect(std::uint8_t c);
    void arpeggio(StandardChannel& ch);
    void portamento(StandardChannel& ch);
    void vibrato(StandardChannel& ch);
    void tremolo(StandardChannel& ch);

    Engine& e_;
    StandardState s_;
};

} // namespace player
