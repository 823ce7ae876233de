#pragma once
// One small module for each effect of the standard replay: a pattern whose first rows use the
// effect on notes of a looping sample, the rest of the pattern letting them ring. The player's
// tests check what the common trackers do with each; the comparison with openmpt123
// (bench/compare) renders the same modules with both.
#include "tests/player/module_builder.h"

#include <cmath>
#include <string>
#include <vector>

namespace testing_support {

struct EffectCell {
    int row, channel;
    std::uint8_t sample;
    std::uint16_t period;
    std::uint8_t command, parameter;
};

struct EffectCase {
    std::string name;
    std::vector<EffectCell> cells;
};

// Sample 1 loops (1024 bytes, volume 40), sample 2 loops at volume 60, sample 3 is a
// one-shot of 1000 bytes at volume 5, sample 4 loops with finetune +4, sample 5 is a short
// one-shot that channel 3 strikes every four rows, a beat for the envelopes to follow; samples 6
// and 7 loop with finetune -8 and +7. Orders 0 1 0.
inline ModuleBuilder effectModule(const EffectCase& c, std::string tag = "M.K.", int channels = 4) {
    // The looping samples a tone of 32 bytes a cycle (C-2 about 259 Hz) with two overtones.
    std::vector<std::uint8_t> tone(1024);
    for (std::size_t k = 0; k < tone.size(); ++k) {
        double x = 2 * 3.14159265358979 * double(k) / 32;
        tone[k] =
            std::uint8_t(std::int8_t(std::lround(70 * std::sin(x) + 30 * std::sin(2 * x) + 15 * std::sin(3 * x))));
    }
    ModuleBuilder b(std::move(tag), channels);
    b.sample(1, {512, 40, 0, 512}).sample(2, {512, 60, 0, 512}).sample(3, {500, 5});
    b.sample(4, {512, 64, 0, 512, 0x04}).sample(5, {400, 64}).orders({0, 1, 0});
    b.sample(6, {512, 64, 0, 512, 0x08}).sample(7, {512, 64, 0, 512, 0x07});
    for (int looping : {1, 2, 4, 6, 7}) b.sampleData(looping, tone);
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int row = 0; row < 64; row += 4) b.cell(pattern, row, 3, 5, 214);
    for (const EffectCell& x : c.cells)
        b.cell(x.row < 64 ? 0 : 1, x.row % 64, x.channel, x.sample, x.period, x.command, x.parameter);
    return b;
}

inline std::vector<EffectCase> effectCases() {
    // clang-format off
    return {
        {"arpeggio", {{0, 0, 1, 428, 0x0, 0x37}, {1, 0, 0, 0, 0x0, 0x37}}},
        {"slide-up", {{0, 0, 1, 428, 0x1, 0x04}, {1, 0, 0, 0, 0x1, 0x04}}},
        {"slide-up-limit", {{0, 0, 1, 120, 0x1, 0x10}}},
        {"slide-down-limit", {{0, 0, 1, 850, 0x2, 0x0A}}},
        {"tone-portamento", {{0, 0, 1, 428, 0, 0}, {1, 0, 2, 214, 0x3, 0x20}, {2, 0, 0, 0, 0x3, 0x00}}},
        {"vibrato", {{0, 0, 1, 428, 0x4, 0x48}, {1, 0, 0, 0, 0x4, 0x00}, {2, 0, 0, 0, 0x4, 0x00}}},
        {"portamento-volume", {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 214, 0x3, 0x10}, {2, 0, 0, 0, 0x5, 0x02}}},
        {"vibrato-volume", {{0, 0, 2, 428, 0x4, 0x48}, {1, 0, 0, 0, 0x6, 0x02}}},
        {"tremolo", {{0, 0, 1, 428, 0x7, 0x48}, {1, 0, 0, 0, 0x7, 0x00}}},
        {"panning", {{0, 0, 1, 428, 0x8, 0xFF}, {0, 1, 1, 214, 0x8, 0x00}}},
        {"sample-offset", {{0, 0, 1, 428, 0x9, 0x02}, {1, 0, 1, 428, 0x9, 0x00}}},
        {"volume-slide", {{0, 0, 1, 428, 0xA, 0x05}, {1, 0, 0, 0, 0xA, 0x30}}},
        {"jump-and-break", {{0, 0, 1, 428, 0, 0}, {1, 1, 0, 0, 0xB, 0x02}, {1, 2, 0, 0, 0xD, 0x10}}},
        {"set-volume", {{0, 0, 1, 428, 0xC, 0x50}, {1, 0, 0, 0, 0xC, 0x10}}},
        {"pattern-break", {{0, 0, 1, 428, 0, 0}, {1, 1, 0, 0, 0xD, 0x15}}},
        {"fine-slides", {{0, 0, 1, 428, 0xE, 0x12}, {1, 0, 0, 0, 0xE, 0x23}}},
        {"pattern-loop", {{0, 0, 1, 428, 0xE, 0x60}, {1, 1, 1, 214, 0, 0}, {2, 0, 0, 0, 0xE, 0x62}}},
        {"retrigger", {{0, 0, 3, 428, 0xE, 0x93}, {1, 0, 0, 0, 0xE, 0x92}}},
        {"fine-volume", {{0, 0, 1, 428, 0xE, 0xA8}, {1, 0, 0, 0, 0xE, 0xB3}}},
        {"note-cut", {{0, 0, 1, 428, 0xE, 0xC2}, {1, 0, 1, 428, 0, 0}}},
        {"note-delay", {{0, 0, 1, 428, 0xE, 0xD2}, {1, 0, 2, 214, 0xE, 0xD4}}},
        {"pattern-delay", {{0, 0, 1, 428, 0xE, 0xE1}, {1, 0, 1, 214, 0, 0}}},
        {"speed-and-tempo", {{0, 0, 1, 428, 0xF, 0x03}, {1, 0, 0, 0, 0xF, 0x96}, {2, 0, 1, 214, 0, 0}}},
        {"stop", {{0, 0, 1, 428, 0, 0}, {3, 1, 0, 0, 0xF, 0x00}}},
        {"sample-without-note", {{0, 0, 1, 428, 0, 0}, {1, 0, 2, 0, 0, 0}}},
        {"portamento-first", {{0, 0, 0, 0, 0x1, 0x10}, {1, 0, 1, 428, 0x3, 0x08}}},
        {"finetune", {{0, 0, 4, 428, 0, 0}, {0, 1, 1, 428, 0, 0}}},
        {"finetune-tables", {{0, 0, 6, 856, 0, 0}, {1, 0, 6, 762, 0, 0}, {2, 0, 7, 720, 0, 0}, {3, 0, 4, 678, 0, 0}}},
        {"finetune-limit", {{0, 0, 4, 113, 0x2, 0x01}, {0, 1, 7, 113, 0, 0}, {1, 1, 7, 120, 0x1, 0x08}}},
        {"arpeggio-wrap", {{0, 0, 1, 113, 0x0, 0x12}, {1, 0, 0, 0, 0x0, 0x3F}, {0, 1, 7, 113, 0x0, 0x12}}},
        // ProTracker's rules where the trackers differ, as the players' compatibility cases give them.
        {"pattern-delay-break", {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 0, 0xE, 0xE1}, {1, 1, 0, 0, 0xD, 0x05},
                                 {64 + 5, 0, 2, 214, 0, 0}, {64 + 6, 0, 1, 320, 0, 0}}},
        {"pattern-delay-last", {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 0, 0xE, 0xE3}, {1, 1, 0, 0, 0xE, 0xE1}, {2, 0, 1, 214, 0, 0}}},
        {"pattern-delay-repeats", {{0, 0, 1, 428, 0, 0}, {0, 1, 1, 428, 0, 0}, {1, 0, 0, 0, 0xE, 0x12},
                                   {1, 1, 0, 0, 0xE, 0xA4}, {1, 2, 0, 0, 0xE, 0xE2}, {1, 3, 2, 214, 0xE, 0xD2}}},
        {"break-then-jump", {{0, 0, 1, 428, 0, 0}, {1, 1, 0, 0, 0xD, 0x10}, {1, 2, 0, 0, 0xB, 0x02}}},
        {"note-delay-past-speed", {{0, 0, 1, 428, 0, 0}, {1, 0, 2, 214, 0xE, 0xD6}}},
        {"note-delay-sample", {{0, 0, 1, 428, 0, 0}, {1, 0, 2, 214, 0xE, 0xD3}}},
        {"finetune-with-sample", {{0, 0, 4, 428, 0xE, 0x5C}, {0, 1, 1, 428, 0xE, 0x5C}}},
        {"portamento-target-reached",
         {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 214, 0x3, 0x40}, {2, 0, 0, 0, 0x2, 0x08}, {3, 0, 0, 0, 0x3, 0x00}}},
        {"offset-twice", {{0, 0, 3, 428, 0x9, 0x01}, {1, 0, 0, 428, 0x9, 0x00}, {2, 0, 0, 428, 0, 0}, {3, 0, 3, 428, 0, 0}}},
        {"retrigger-delayed-row", {{0, 0, 1, 428, 0xE, 0x93}, {0, 1, 0, 0, 0xE, 0xE1}}},
    };
    // clang-format on
}

// Chords in every channel of wider modules, for the level and the clipping the channel count brings.
struct WideCase {
    std::string name, tag;
    int channels;
};
inline std::vector<WideCase> wideCases() { return {{"six-channels", "6CHN", 6}, {"eight-channels", "8CHN", 8}}; }

inline ModuleBuilder wideModule(const WideCase& w) {
    static const std::uint16_t kChord[] = {428, 339, 285, 214, 170, 143, 113, 254};
    EffectCase c{w.name, {}};
    for (int row = 0; row < 64; row += 16)
        for (int channel = 0; channel < w.channels - 1; ++channel)
            c.cells.push_back({row, channel, std::uint8_t(1 + channel % 2), kChord[(channel + row / 16) % 8], 0, 0});
    return effectModule(c, w.tag, w.channels);
}

} // namespace testing_support
