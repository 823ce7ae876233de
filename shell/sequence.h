#pragma once
// The show's sequence: the effects in the order the shell calls them, each with what the rest of
// the tree knows of it, so that a new effect is one row here. The report, the progress bar, the
// frame selection, the latest --start-at, the contact sheet, the page's chapters and the tests
// read this table; the count of frames and the show's length follow from it.
#include <array>
#include <cstdint>
#include <string_view>

namespace shell {

class Program;

// Retrace rates of the modes the program sets, in millihertz: 25.175 MHz dots over 800 clocks a
// line and 525 lines (mode 12h), 527 (the unchained 320x240 mode), 449 (mode 13h). Text mode's
// 28.322 MHz over 900 clocks and 449 lines is mode 13h's within a part in 100,000.
inline constexpr std::uint32_t kMode12hMilliHz = 59940;
inline constexpr std::uint32_t kUnchainedMilliHz = 59713;
inline constexpr std::uint32_t kMode13hMilliHz = 70086;

struct Effect {
    std::string_view entry;               // the entry's name in the program
    std::string_view displayName;         // what a viewer reads
    std::uint32_t retraces;               // the retraces it waits for, from its call to its return
    std::uint32_t unwaitedRetraces;       // those that pass meanwhile with nothing waiting for them (mode
                                          // sets and uploads): each retrace is a frame, so its frames are both
    std::uint32_t retraceMilliHz;         // the rate of its mode's retraces
    std::array<std::uint16_t, 3> moments; // frames into it that the contact sheet shows; 0 for none
    void (*run)(Program& program);

    constexpr std::uint32_t frames() const { return retraces + unwaitedRetraces; }
};

// The entries, defined with the program.
void runTitleScreens(Program& program);
void runRipplingBands(Program& program);
void runDotCloud(Program& program);
void runMorphingSolid(Program& program);
void runLogoExit(Program& program);
void runRainDrops(Program& program);
void runFinale(Program& program);

// The moments were chosen by looking at the show: each title screen complete, the bands in full
// ripple, the cloud at three of its shapes, the solid in a hold and mid-morph, the logo leaving,
// the rain spreading, and the finale's three flights beside the credits.
inline constexpr std::array<Effect, 7> kSequence{{
    {"runTitleScreens", "Title screens", 381, 2, kMode12hMilliHz, {170, 363}, runTitleScreens},
    {"runRipplingBands", "Rippling bands", 425, 4, kUnchainedMilliHz, {150, 330}, runRipplingBands},
    {"runDotCloud", "Morphing dot cloud", 795, 0, kUnchainedMilliHz, {150, 330, 560}, runDotCloud},
    {"runMorphingSolid", "Morphing solid", 792, 0, kUnchainedMilliHz, {160, 400, 650}, runMorphingSolid},
    {"runLogoExit", "Logo slide-out and fade", 61, 0, kUnchainedMilliHz, {20}, runLogoExit},
    {"runRainDrops", "Rain drops", 252, 1, kMode13hMilliHz, {90, 200}, runRainDrops},
    {"runFinale", "Vector finale", 1328, 8, kUnchainedMilliHz, {250, 650, 1050}, runFinale},
}};

// Before the first effect: one retrace waited for in text mode, two that pass while mode 12h is
// set, then sixty waited for in it.
inline constexpr std::uint32_t kStartupRetraces = 61;
inline constexpr std::uint32_t kStartupUnwaitedRetraces = 2;

// The effect whose entry is `entry`, or none (start-up and shutdown are no effects).
constexpr const Effect* effectOf(std::string_view entry) {
    for (const Effect& effect : kSequence)
        if (effect.entry == entry) return &effect;
    return nullptr;
}

// Frames of the whole show: one for every retrace, waited for or not.
constexpr std::uint64_t showFrames() {
    std::uint64_t total = kStartupRetraces + kStartupUnwaitedRetraces;
    for (const Effect& effect : kSequence) total += effect.frames();
    return total;
}

// The show's length on the virtual clock in milliseconds, its frames at their modes' rates, down
// to the millisecond; the closing text screen's moments after the last frame are not counted.
constexpr std::uint64_t showMilliseconds() {
    // Per frame in nanoseconds, so the sum rounds once.
    std::uint64_t ns = 1'000'000'000'000ull / kMode13hMilliHz +
                       (kStartupRetraces - 1 + kStartupUnwaitedRetraces) * 1'000'000'000'000ull / kMode12hMilliHz;
    for (const Effect& effect : kSequence) ns += effect.frames() * 1'000'000'000'000ull / effect.retraceMilliHz;
    return ns / 1'000'000;
}

} // namespace shell
