#pragma once
// The module-player command's run: the player library on a virtual PC with a card, a timer and
// DOS, loading one module file through DOS and playing it to the speakers or to a WAV file.
#include "pc/time.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host {

enum class TimingSource { Pit, Card, External };

struct PlayOptions {
    std::filesystem::path file;
    std::uint64_t offset = 0;
    TimingSource timing = TimingSource::Pit;
    int externalRate = 70;
    int volume = 64;
    std::optional<double> seconds; // default: one pass through the orders
    std::uint32_t cardMemoryKb = 1024;
    std::optional<std::filesystem::path> wav; // otherwise the speakers
    bool info = false;
};

// A row replay has just read, as the status line shows it: where it came from, the speed and
// tempo after its commands, the replay ticks and the music's time since the start.
struct PlayStatus {
    int order = 0, pattern = 0, row = 0, speed = 0, tempo = 0;
    std::uint32_t ticks = 0;
    pc::Time elapsed = 0;
};

struct PlayResult {
    int exitCode = 0;
    std::string error;         // one line naming the file and what is wrong, when exitCode != 0
    std::string info;          // the --info text
    pc::Time played = 0;       // virtual time of music played
    bool passComplete = false; // one pass ended: the song came back to a row it had played, or halted
    bool songHalted = false;   // it ended at a row that set the speed to 0
    std::string warning;       // external timing too slow for a tempo of the song, when it was
    std::uint32_t rateHz = 0;
    std::uint64_t underruns = 0;
};

// Without a length given, play stops after one pass: when replay reads a row of an order entry it
// has read before with every channel's pattern loop in the same state (so that a pattern loop's
// repeats are part of the pass, and the song's return to its start or a jump back ends it). A pass
// never lasts longer than this. A row that sets the speed to 0 ends the pass too: replay would read
// its next row only 65536 ticks later.
inline constexpr pc::Time kLongestPass = 20 * 60 * pc::kSecond;

// Plays `options.file`; `onStatus` hears of every row read (the row that ends a pass excepted).
PlayResult playModule(const PlayOptions& options, const std::function<void(const PlayStatus&)>& onStatus);

} // namespace host
