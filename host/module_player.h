#pragma once
// The module-player command's run: the player library on a virtual PC with a card, a timer and
// DOS, loading one module file through DOS and playing it to the speakers or to a WAV file.
#include "pc/time.h"
#include "player/player.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

enum class TimingSource { Pit, Card, External };

struct PlayOptions {
    std::filesystem::path file;
    std::uint64_t offset = 0;
    TimingSource timing = TimingSource::Pit;
    int externalRate = 70;
    int volume = 64;
    std::optional<double> seconds; // default: one pass through the song
    std::uint32_t cardMemoryKb = 1024;
    std::optional<std::filesystem::path> wav; // otherwise the speakers
    bool info = false;
    player::Replay replay = player::Replay::standard;
    int stereoSeparation = 80;     // percent, standard replay: the width of the common players
    std::optional<int> subsong;    // 1..songs, as --info lists them
    std::optional<int> startOrder; // the order entry to start at
    int repeat = 0;                // passes played after the first
};

// A row replay has just read, as the status line shows it: where it came from, the speed and
// tempo after its commands, the replay ticks, the music's time since the start, and where the
// row stands in the passes asked for (a listener's step to another order entry moves it there).
struct PlayStatus {
    int order = 0, pattern = 0, row = 0, speed = 0, tempo = 0;
    std::uint32_t ticks = 0;
    pc::Time elapsed = 0;
    pc::Time position = 0;
};

// A song of the module: where it starts and how long one pass of it lasts. The first starts at
// order 0; each further one at the first order entry no earlier song reaches.
struct Song {
    int startOrder = 0;
    std::uint32_t lengthMs = 0;
    bool halts = false;         // it ends where it stops (F00, or speed 0), not where it repeats
    std::uint32_t repeatMs = 0; // a further pass, which starts where the song goes back to (when asked for)
};

// What the module is, for --info and the status line.
struct ModuleSummary {
    std::string title;
    std::vector<Song> songs;
    // When each order entry is first reached, from the start of the song that reaches it; -1 for
    // entries no song reaches.
    std::vector<std::int32_t> orderStartMs;
    pc::Time total = 0; // the music this run plays: --seconds, or the song's passes asked for
};

// What a listener asks for while the music plays (keys on a terminal).
enum class PlayRequest { none, pause, previousOrder, nextOrder, nextFile, quit };

struct PlayHooks {
    std::function<void(const ModuleSummary&)> onStart; // once, before the first row
    std::function<void(const PlayStatus&)> onStatus;   // every row read (the row that ends a pass excepted)
    std::function<PlayRequest()> poll;                 // between steps of the music
    std::function<void(bool paused)> onPause;
};

struct PlayResult {
    int exitCode = 0;
    std::string error;         // one line naming the file and what is wrong, when exitCode != 0
    bool outputFailed = false; // the speakers or the WAV file could not be opened: no file can play
    std::string info;          // the --info text
    pc::Time played = 0;       // virtual time of music played
    bool passComplete = false; // the passes asked for ended: the song came back to a row it had played, or halted
    bool songHalted = false;   // it ended at a row that stops it (F00, or speed 0 in the show's replay)
    bool quit = false;         // the listener asked to stop
    bool skipped = false;      // the listener asked for the next file
    std::string warning;       // external timing too slow for a tempo of the song, when it was
    std::uint32_t rateHz = 0;
    std::uint64_t underruns = 0;
};

// Without a length given, play stops after one pass (player::SongProgress) and the repeats asked
// for. A pass never lasts longer than this.
inline constexpr pc::Time kLongestPass = 20 * 60 * pc::kSecond;

PlayResult playModule(const PlayOptions& options, const PlayHooks& hooks = {});

} // namespace host
