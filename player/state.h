#pragma once
// The player's data block, the part that both replays share: the card settings, the master
// volume, the module as loaded, the song's course and the timing variables. Each replay keeps its
// song position and channels in a block of its own (demo_replay.h, standard_replay.h).
#include "platform/platform.h"
#include "player/player.h"

#include <array>
#include <cstdint>

namespace player {

// The ULTRASND variable: base port (written in hex digits), two DMA channels, the card's IRQ and
// the MIDI IRQ (both written in decimal).
struct CardSettings {
    std::uint16_t port = 0;
    std::uint16_t firstDma = 0;
    std::uint16_t secondDma = 0;
    std::uint16_t cardIrq = 0;
    std::uint16_t midiIrq = 0;
};

// What the header reader finds out about a module.
struct ModuleInfo {
    std::uint8_t moduleType = 0;   // 0 tagged modules; 1 "MTM" (recognised, never played)
    std::uint8_t sampleCount = 0;  // 15 or 31
    std::uint8_t patternCount = 0; // 1 + the largest of the 128 order entries
    std::uint8_t channelCount = 0;
    std::uint16_t trackCount = 0; // patterns x channels
    std::uint16_t bytesPerTrack = 0;
};

// One sample as replay needs it: where its bytes came from, its loop in bytes, and its place in
// card memory.
struct SampleRecord {
    std::uint32_t source = 0;    // offset from the module's first byte (file) or linear address (memory)
    std::uint32_t length = 0;    // bytes
    std::uint32_t loopStart = 0; // bytes
    std::uint32_t loopEnd = 0;   // bytes; 0 when the sample does not loop
    std::int8_t finetune = 0;    // -8..7: the show's replay never applies it, the standard replay does
    std::uint8_t volume = 0;     // default volume, 0..64
    std::uint8_t width = 0;      // bits per value: 8
    std::uint16_t baseRate = 0;  // 8363 Hz
    std::uint32_t rateFactor = 0;
    std::uint32_t cardStart = 0;
    std::uint32_t cardLoopStart = 0;
    std::uint32_t cardEnd = 0; // the last byte played
    std::uint8_t mode = 0;     // voice control bits: 08h loop, 04h 16-bit data
};

enum class TimingMode : std::uint8_t { none, intervalTimer, cardTimer, external };

inline constexpr std::size_t kSampleRecords = 64;
inline constexpr std::size_t kChannelRecords = 32;
inline constexpr std::size_t kOrderEntries = 128;
inline constexpr std::uint8_t kRowsPerPattern = 64;

// Output rate for 14 to 32 active voices: 617,400 Hz / voices.
inline constexpr std::array<std::uint32_t, 19> rateTable = {44100, 41160, 38587, 36317, 34300, 32494, 30870,
                                                            29400, 28063, 26843, 25725, 24696, 23746, 22866,
                                                            22050, 21289, 20580, 19916, 19293};
inline constexpr std::uint32_t kTempoDivisor = 1250;
inline constexpr std::uint16_t kPitDivisor = 0x0952; // about 500.08 interrupts a second

struct PlayerState {
    // --- Settings and the card ---
    CardSettings cardSettings;
    std::uint16_t flags = 0; // of the last playerInit or playerLoad
    std::uint16_t basePort = 0;
    std::uint16_t cardMemoryKb = 0;
    std::uint8_t cardIrq = 0;
    bool cardReady = false;

    // --- Settings of the replay, taken at load ---
    Replay replay = Replay::demo;
    std::uint8_t stereoSeparation = 100; // percent

    // --- Master volume: written by the foreground, read by the tick ---
    // The tick interrupts the foreground between two instructions, and a word store is one
    // instruction: volatile keeps each entry's store whole and the stores in program order.
    volatile std::uint8_t masterVolume = 0;
    std::array<volatile std::uint16_t, 65> volumeTable{};
    volatile bool volumeDirty = false;

    // --- The module ---
    ModuleInformation information; // the header as read, for hosts
    ModuleInfo moduleInfo;
    std::array<SampleRecord, kSampleRecords> sampleTable{};
    std::array<std::uint8_t, kOrderEntries> orderTable{};
    std::uint8_t songLength = 0;
    std::uint32_t outputRate = 0;
    std::uint8_t activeVoices = 14; // as the player last set the card's register 0Eh; 14 after a reset
    std::uint32_t nextCardAddress = 0;
    std::uint32_t cardEnd = 0;
    std::uint32_t patternBlock = 0;       // linear address of pattern 0
    std::uint16_t filePatternSegment = 0; // DOS block holding a file source's patterns, 0 if none
    std::uint32_t moduleBytes = 0;        // standard replay, file source: the module's size; 0 unknown
    bool moduleLoaded = false;

    // --- The pattern geometry, set at load ---
    std::uint16_t rowBytes = 0;                           // channels x 4
    std::uint16_t patternBytes = 0;                       // channels x 256
    std::array<std::uint8_t, kChannelRecords> panTable{}; // each replay's at load; playerStart writes it

    // --- The song's course, for hosts: the row read last, rows read, passes, the music's time ---
    std::uint8_t playingOrder = 0xFF; // where the row last read came from
    std::uint8_t playingPattern = 0;
    std::uint8_t playingRow = 0;
    std::array<std::uint8_t, kOrderEntries * 64 / 8> rowsVisited{}; // a bit per order entry and row, this pass
    std::uint32_t rowsRead = 0;
    std::uint16_t passes = 0;
    bool halted = false;
    std::uint32_t songSeconds = 0;
    std::uint32_t songMicroseconds = 0; // below 1,000,000

    // --- Timing ---
    TimingMode timingMode = TimingMode::none;
    std::uint8_t tempo = 125; // the last tempo set, for status lines and the music's time
    std::uint16_t tempoReload = 0;
    std::uint16_t tempoAccumulator = 0;
    std::uint16_t tempoStep = 0;
    std::uint16_t externalFactor = 0;
    std::uint8_t externalRate = 0; // calls a second in external mode; 0 in the others and when stopped
    bool chainClock = false;
    std::uint16_t clockAccumulator = 0;
    std::uint16_t clockStep = 0;
    std::uint8_t hookedVector = 0;
    platform::FarPtr previousHandler;
    std::uint16_t acknowledgePort = 0;
    std::uint16_t maskPort = 0; // card-timer mode: the controller whose line was opened
    std::uint8_t maskBit = 0;
    bool lineWasMasked = false;
    bool cascadeWasMasked = false; // card-timer mode on a slave line: line 2 of the master
    std::uint32_t ticks = 0;       // replay ticks since playerStart, for hosts
};

} // namespace player
