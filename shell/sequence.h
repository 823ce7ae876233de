#pragma once
// The show's sequence: the effects in the order the shell calls them, each with the name people
// see and the frames (retraces) it lasts. Everything that counts or names the effects (the
// report, the progress bar, the contact sheet, the tests) reads this table.
#include <array>
#include <cstdint>
#include <string_view>

namespace shell {

class Program;

struct Effect {
    std::string_view entry;       // the entry's name in the program
    std::string_view displayName; // what a viewer reads
    std::uint32_t frames;         // retraces from its call to its return
    void (*run)(Program& program);
};

// The entries, defined with the program.
void runTitleScreens(Program& program);
void runRipplingBands(Program& program);
void runDotCloud(Program& program);
void runMorphingSolid(Program& program);
void runLogoExit(Program& program);
void runRainDrops(Program& program);
void runFinale(Program& program);

inline constexpr std::array<Effect, 7> kSequence{{
    {"runTitleScreens", "Title screens", 381, runTitleScreens},
    {"runRipplingBands", "Rippling bands", 425, runRipplingBands},
    {"runDotCloud", "Morphing dot cloud", 795, runDotCloud},
    {"runMorphingSolid", "Morphing solid", 792, runMorphingSolid},
    {"runLogoExit", "Logo slide-out and fade", 61, runLogoExit},
    {"runRainDrops", "Rain drops", 252, runRainDrops},
    {"runFinale", "Vector finale", 1328, runFinale},
}};

// Retraces before the first effect: one at start-up, then sixty in mode 12h.
inline constexpr std::uint32_t kStartupFrames = 61;

// The effect whose entry is `entry`, or none (start-up and shutdown are no effects).
constexpr const Effect* effectOf(std::string_view entry) {
    for (const Effect& effect : kSequence)
        if (effect.entry == entry) return &effect;
    return nullptr;
}

// Frames of the whole show.
constexpr std::uint64_t showFrames() {
    std::uint64_t total = kStartupFrames;
    for (const Effect& effect : kSequence) total += effect.frames;
    return total;
}

} // namespace shell
