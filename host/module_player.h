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
    std::optional<double> seconds;           // default: one pass through the orders
    std::uint32_t cardMemoryKb = 1024;
    std::optional<std::filesystem::path> wav; // otherwise the speakers
    bool info = false;
    bool status = true;
};

// Where replay stands, as the status line shows it.
struct PlayStatus {
    int order = 0, pattern = 0, row = 0, speed = 0, tempo = 0;
    pc::Time elapsed = 0;
};

struct PlayResult {
    int exitCode = 0;
    std::string error;       // one line naming the file and what is wrong, when exitCode != 0
    std::string info;        // the --info text
    pc::Time played = 0;     // virtual time of music played
    std::uint64_t frames = 0;// audio frames made
    std::uint32_t rateHz = 0;
    std::uint64_t underruns = 0;
};

// One pass ends when the order position moves to an order entry and row it has played before.
// A pass never lasts longer than this.
inline constexpr pc::Time kLongestPass = 20 * 60 * pc::kSecond;

PlayResult playModule(const PlayOptions& options, const std::function<void(const PlayStatus&)>& onStatus);

} // namespace host
