#pragma once
// VQPLAY's command line, as DOS hands it over in the program segment prefix: the module file and
// DOS-style switches, each a slash (or a dash), a letter and, for most, a colon and a value.
//
//   VQPLAY FILE [/T:PIT|CARD|EXT] [/V:0-64] [/R:STANDARD|DEMO] [/O:OFFSET] [/S:SONG] [/?]
#include "player/player.h"
#include "vqplay/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vqplay {

// The interval timer (with the BIOS clock kept at its rate), the card's own timer, or calls of
// the program itself: one a retrace of the text screen, 70 a second.
enum class Timing : std::uint8_t { pit, card, external };

inline constexpr std::uint8_t kRetraceRate = 70;      // the text mode's vertical retraces a second
inline constexpr std::uint8_t kStereoSeparation = 80; // percent, as the native command plays
inline constexpr std::size_t kFileNameBytes = 64;     // a DOS path with its terminator

struct Options {
    char file[kFileNameBytes] = {};
    Timing timing = Timing::pit;
    std::uint8_t volume = 64;
    player::Replay replay = player::Replay::standard;
    std::uint32_t offset = 0;
    std::uint8_t song = 0; // 0: the first; otherwise 1..128 as given
    bool help = false;
};

// Reads the command tail (the characters after the program's name). False with the reason in
// `error` (one line, without the program's name) when it is not a command line VQPLAY takes.
bool parseOptions(std::string_view tail, Options& options, Text& error);

// The help text of /?, lines ended by CR LF.
std::string_view helpText();

} // namespace vqplay
