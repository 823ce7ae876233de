// The standard replay, effect by effect, on the modules of effect_modules.h: what the common
// trackers do with each. A row is read on its first tick: row r at tick 1 + 6r at speed 6.
#include "fixture.h"
#include "native/frame_pull.h"
#include "tests/player/effect_modules.h"

#include <functional>
#include <map>

namespace player::test {
namespace {

using testing_support::effectCases;
using testing_support::effectModule;

struct StandardRig : Rig {
    explicit StandardRig(const ModuleBuilder& b) {
        player.configure({Replay::standard, 100});
        EXPECT_TRUE(loadMemory(b).ok);
    }
    const StandardChannel& ch(int c) { return PlayerInternals::standard(player).channels[std::size_t(c)]; }
    std::uint16_t frequency(int v) { return card.voiceRegister(v, 0x01); }
    std::size_t controlWrites(int v) { return card.voiceControlWrites[v].size(); }
    // Ticks until `n` have run since the load.
    void toTick(int n) { ticks(n - int(s().ticks)); }
};

// Frequency values at 44,100 Hz: 2 x round(3,546,895 x 512 / (period x 44,100)).
constexpr std::uint16_t kFrequency428 = 192, kFrequency360 = 228, kFrequency285 = 288;

const std::map<std::string, std::function<void(StandardRig&)>> kChecks = {
    {"arpeggio", // C-2, then 3 and 7 semitones up, on the row's ticks 0, 1, 2, 3 ...
     [](StandardRig& r) {
         const std::uint16_t expected[] = {kFrequency428, kFrequency360, kFrequency285, kFrequency428,
                                           kFrequency360, kFrequency285, kFrequency428};
         for (int t = 0; t < 7; ++t) {
             r.toTick(t + 1);
             EXPECT_EQ(r.frequency(0), expected[t]) << "tick " << t;
         }
     }},
    {"slide-up", // speed - 1 steps a row: none on the row's first tick
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.ch(0).period, 428);
         r.toTick(6);
         EXPECT_EQ(r.ch(0).period, 408);
         EXPECT_EQ(r.frequency(0), 202);
         r.toTick(7);
         EXPECT_EQ(r.ch(0).period, 408);
         r.toTick(8);
         EXPECT_EQ(r.ch(0).period, 404);
     }},
    {"slide-up-limit",
     [](StandardRig& r) {
         r.toTick(3);
         EXPECT_EQ(r.ch(0).period, 113);
     }},
    {"slide-down-limit",
     [](StandardRig& r) {
         r.toTick(2);
         EXPECT_EQ(r.ch(0).period, 856);
         r.toTick(4);
         EXPECT_EQ(r.ch(0).period, 856);
     }},
    {"tone-portamento", // the note is the target; its sample sets the volume, nothing restarts
     [](StandardRig& r) {
         r.toTick(12);
         EXPECT_EQ(r.ch(0).period, 428 - 5 * 32);
         EXPECT_EQ(r.ch(0).volume, 60);
         EXPECT_EQ(r.controlWrites(0), 2u);
         r.toTick(15); // 300 goes on at the last speed
         EXPECT_EQ(r.ch(0).period, 214);
     }},
    {"vibrato", // speed 4, depth 8: 255 x sin x 8 / 128 about the note, back to it after the rows
     [](StandardRig& r) {
         r.toTick(2);
         EXPECT_EQ(r.ch(0).writtenPeriod, 428);
         r.toTick(3);
         EXPECT_EQ(r.ch(0).writtenPeriod, 434);
         r.toTick(4);
         EXPECT_EQ(r.ch(0).writtenPeriod, 439);
         // Each row's first tick plays the note itself; the wave goes on from where it was.
         r.toTick(7);
         EXPECT_EQ(r.ch(0).writtenPeriod, 428);
         r.toTick(8);
         EXPECT_EQ(r.ch(0).writtenPeriod, 442);
         r.toTick(19);
         EXPECT_EQ(r.ch(0).writtenPeriod, 428);
     }},
    {"portamento-volume",
     [](StandardRig& r) {
         r.toTick(18);
         EXPECT_EQ(r.ch(0).period, 428 - 10 * 16);
         EXPECT_EQ(r.ch(0).volume, 40 - 5 * 2);
     }},
    {"vibrato-volume",
     [](StandardRig& r) {
         r.toTick(12);
         EXPECT_EQ(r.ch(0).volume, 60 - 5 * 2);
         EXPECT_NE(r.ch(0).writtenPeriod, 428);
     }},
    {"tremolo", // speed 4, depth 8: 255 x sin x 8 / 64 on the volume, which itself stays
     [](StandardRig& r) {
         r.toTick(3);
         EXPECT_EQ(r.ch(0).tremoloDelta, 12);
         EXPECT_EQ(r.ch(0).volume, 40);
         r.toTick(6);
         EXPECT_NE(r.ch(0).tremoloDelta, 0);
         r.toTick(7); // the row's first tick: the volume itself
         EXPECT_EQ(r.ch(0).tremoloDelta, 0);
         r.toTick(13);
         EXPECT_EQ(r.ch(0).tremoloDelta, 0);
     }},
    {"panning", // at full separation 8FF is the right, 800 the left
     [](StandardRig& r) {
         r.player.playerStart(kStartExternal | 70);
         EXPECT_EQ(r.card.voiceRegister(0, 0x0C), 0);
         EXPECT_EQ(r.card.voiceRegister(1, 0x0C), 15);
         EXPECT_EQ(r.card.voiceRegister(2, 0x0C), 15);
         EXPECT_EQ(r.card.voiceRegister(3, 0x0C), 0);
         r.toTick(1);
         EXPECT_EQ(r.card.voiceRegister(0, 0x0C), 15);
         EXPECT_EQ(r.card.voiceRegister(1, 0x0C), 0);
         r.player.playerStop();
     }},
    {"sample-offset", // 900 takes the last offset again
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.card.voiceAddress(0, 0x0A), 512u);
         r.toTick(7);
         EXPECT_EQ(r.controlWrites(0), 4u);
         EXPECT_EQ(r.card.voiceAddress(0, 0x0A), 512u);
     }},
    {"volume-slide", // x up, else y down, speed - 1 times a row
     [](StandardRig& r) {
         r.toTick(6);
         EXPECT_EQ(r.ch(0).volume, 40 - 5 * 5);
         r.toTick(12);
         EXPECT_EQ(r.ch(0).volume, 15 + 5 * 3);
     }},
    {"jump-and-break", // Bxx and Dxx in one row: the jump's entry at the break's row
     [](StandardRig& r) {
         r.toTick(13);
         EXPECT_EQ(r.player.position().order, 2);
         EXPECT_EQ(r.player.position().row, 10);
     }},
    {"set-volume",
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.ch(0).volume, 64);
         r.toTick(7);
         EXPECT_EQ(r.ch(0).volume, 16);
     }},
    {"pattern-break", // two decimal digits: D15 is row 15
     [](StandardRig& r) {
         r.toTick(13);
         EXPECT_EQ(r.player.position().order, 1);
         EXPECT_EQ(r.player.position().row, 15);
     }},
    {"fine-slides", // E1x up (a lower period) and E2x down, once, on the row's first tick
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.ch(0).period, 426);
         r.toTick(6);
         EXPECT_EQ(r.ch(0).period, 426);
         r.toTick(12);
         EXPECT_EQ(r.ch(0).period, 429);
     }},
    {"pattern-loop", // E60 at row 0, E62 at row 2: rows 0-2 three times
     [](StandardRig& r) {
         const int rows[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3};
         for (int i = 0; i < 10; ++i) {
             r.toTick(1 + 6 * i);
             EXPECT_EQ(r.player.position().row, rows[i]) << "row " << i;
         }
     }},
    {"retrigger", // E93: the note, then tick 3; E92 without a note: ticks 0, 2, 4
     [](StandardRig& r) {
         r.toTick(6);
         EXPECT_EQ(r.controlWrites(0), 2u * 2);
         r.toTick(12);
         EXPECT_EQ(r.controlWrites(0), 2u * 5);
     }},
    {"fine-volume",
     [](StandardRig& r) {
         r.toTick(6);
         EXPECT_EQ(r.ch(0).volume, 48);
         r.toTick(12);
         EXPECT_EQ(r.ch(0).volume, 45);
     }},
    {"note-cut", // EC2: volume 0 on the row's tick 2; the next note has its sample's volume
     [](StandardRig& r) {
         r.toTick(2);
         EXPECT_EQ(r.ch(0).volume, 40);
         r.toTick(3);
         EXPECT_EQ(r.ch(0).volume, 0);
         r.toTick(7);
         EXPECT_EQ(r.ch(0).volume, 40);
     }},
    {"note-delay", // ED2: the note starts on the row's tick 2; its sample's volume comes on the first
     [](StandardRig& r) {
         r.toTick(2);
         EXPECT_EQ(r.controlWrites(0), 0u);
         r.toTick(3);
         EXPECT_EQ(r.controlWrites(0), 2u);
         r.toTick(10);
         EXPECT_EQ(r.ch(0).volume, 60);
         EXPECT_EQ(r.ch(0).period, 428);
         r.toTick(11);
         EXPECT_EQ(r.ch(0).volume, 60);
         EXPECT_EQ(r.ch(0).period, 214);
     }},
    {"pattern-delay", // EE1: the row lasts twice its ticks
     [](StandardRig& r) {
         r.toTick(12);
         EXPECT_EQ(r.player.position().row, 0);
         r.toTick(13);
         EXPECT_EQ(r.player.position().row, 1);
         EXPECT_EQ(r.controlWrites(0), 4u); // row 1's note
     }},
    {"speed-and-tempo", // the tempo from the row's second tick on: its first keeps the old one
     [](StandardRig& r) {
         r.toTick(4);
         EXPECT_EQ(r.player.position().row, 1);
         EXPECT_EQ(r.player.position().tempo, 125);
         EXPECT_EQ(r.player.position().speed, 3);
         std::uint16_t step = r.s().tempoStep;
         r.toTick(5);
         EXPECT_EQ(r.player.position().tempo, 150);
         EXPECT_EQ(r.s().tempoStep, step * 150 / 125);
         r.toTick(7);
         EXPECT_EQ(r.player.position().row, 2);
     }},
    {"stop", // F00 ends the song and its voices
     [](StandardRig& r) {
         r.toTick(18);
         EXPECT_FALSE(r.player.progress().halted);
         r.toTick(19);
         EXPECT_TRUE(r.player.progress().halted);
         EXPECT_EQ(r.card.voiceControlWrites[0].back().value, 0x03);
         r.toTick(40);
         EXPECT_EQ(r.player.position().rowsRead, 4u);
     }},
    {"sample-without-note", // the volume of the sample, no restart, the pitch kept
     [](StandardRig& r) {
         r.toTick(7);
         EXPECT_EQ(r.ch(0).volume, 60);
         EXPECT_EQ(r.controlWrites(0), 2u);
         EXPECT_EQ(r.frequency(0), kFrequency428);
     }},
    {"portamento-first", // a slide before any note keeps no period; a first note with 3xx plays
     [](StandardRig& r) {
         r.toTick(6);
         EXPECT_EQ(r.ch(0).period, 0);
         r.toTick(7);
         EXPECT_EQ(r.ch(0).period, 428);
         EXPECT_EQ(r.controlWrites(0), 2u);
     }},
    {"finetune", // +4 eighths of a semitone: C-2 of the +4 table
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.ch(0).period, 416);
         EXPECT_EQ(r.ch(1).period, 428);
     }},
    {"finetune-tables", // the tables' own roundings, a period off 2^(-finetune / 96) rounded
     [](StandardRig& r) {
         const std::uint16_t expected[] = {907, 808, 684, 660}; // C-1 at -8, D-1 at -8, D#1 at +7, E-1 at +4
         for (int row = 0; row < 4; ++row) {
             r.toTick(1 + 6 * row);
             EXPECT_EQ(r.ch(0).period, expected[row]) << "row " << row;
         }
     }},
    {"finetune-limit", // B-3 at +4 and +7 starts at 113, not 110 or 108; a slide goes on from there
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.ch(0).period, 113);
         EXPECT_EQ(r.ch(1).period, 113);
         r.toTick(2);
         EXPECT_EQ(r.ch(0).period, 114);
         r.toTick(7); // A#3 at +7 is 114, and the slide up stops at 113
         EXPECT_EQ(r.ch(1).period, 114);
         r.toTick(8);
         EXPECT_EQ(r.ch(1).period, 113);
     }},
    {"arpeggio-wrap", // past B-3 the lookup reads the table's end mark, then the table from C-1
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.ch(0).writtenPeriod, 113);
         r.toTick(2); // B-3 + 1: the voice stands still
         EXPECT_EQ(r.frequency(0), 0);
         EXPECT_EQ(r.frequency(1), 0);
         r.toTick(3); // B-3 + 2: C-1 of the channel's own table
         EXPECT_EQ(r.ch(0).writtenPeriod, 856);
         EXPECT_EQ(r.ch(1).writtenPeriod, 814);
         r.toTick(4);
         EXPECT_EQ(r.ch(0).writtenPeriod, 113);
         r.toTick(8); // B-3 + 3 and B-3 + 15: D-1 and C#2
         EXPECT_EQ(r.ch(0).writtenPeriod, 808);
         r.toTick(9);
         EXPECT_EQ(r.ch(0).writtenPeriod, 404);
     }},
    {"pattern-delay-break", // EE1 and D05 on one row: the row twice, then row 6, not 5
     [](StandardRig& r) {
         r.toTick(18);
         EXPECT_EQ(r.player.position().order, 0);
         EXPECT_EQ(r.player.position().row, 1);
         r.toTick(19);
         EXPECT_EQ(r.player.position().order, 1);
         EXPECT_EQ(r.player.position().row, 6);
         EXPECT_EQ(r.ch(0).period, 320);
     }},
    {"pattern-delay-last", // EE3, then EE1 in a later channel: the last counts
     [](StandardRig& r) {
         r.toTick(18);
         EXPECT_EQ(r.player.position().row, 1);
         r.toTick(19);
         EXPECT_EQ(r.player.position().row, 2);
     }},
    {"pattern-delay-repeats", // EE2: the fine slides act on each of the row's three passes, ED2 too
     [](StandardRig& r) {
         r.toTick(8);
         const std::size_t writes = r.controlWrites(3);
         for (int tick : {9, 15, 21}) {
             r.toTick(tick - 1);
             EXPECT_EQ(r.controlWrites(3), writes + 2 * std::size_t(tick - 9) / 6) << tick;
             r.toTick(tick);
             EXPECT_EQ(r.controlWrites(3), writes + 2 + 2 * std::size_t(tick - 9) / 6) << tick;
         }
         r.toTick(24);
         EXPECT_EQ(r.ch(0).period, 428 - 3 * 2);
         EXPECT_EQ(r.ch(1).volume, 40 + 3 * 4);
         EXPECT_EQ(r.controlWrites(3), writes + 3 * 2);
     }},
    {"break-then-jump", // D10, then B02 in a later channel: the jump's entry at row 0
     [](StandardRig& r) {
         r.toTick(13);
         EXPECT_EQ(r.player.position().order, 2);
         EXPECT_EQ(r.player.position().row, 0);
     }},
    {"note-delay-past-speed", // ED6 at speed 6: the sample's volume at once, the pitch on the next row, no restart
     [](StandardRig& r) {
         r.toTick(7);
         EXPECT_EQ(r.ch(0).volume, 60);
         EXPECT_EQ(r.ch(0).period, 428);
         r.toTick(12);
         EXPECT_EQ(r.ch(0).period, 428);
         EXPECT_EQ(r.controlWrites(0), 2u);
         r.toTick(13);
         EXPECT_EQ(r.ch(0).period, 214);
         EXPECT_EQ(r.frequency(0), 384);
         EXPECT_EQ(r.controlWrites(0), 2u);
     }},
    {"note-delay-sample", // ED3 with sample 2: its volume on the row's first tick, its note on the fourth
     [](StandardRig& r) {
         r.toTick(7);
         EXPECT_EQ(r.ch(0).volume, 60);
         EXPECT_EQ(r.controlWrites(0), 2u);
         r.toTick(10);
         EXPECT_EQ(r.controlWrites(0), 4u);
         EXPECT_EQ(r.ch(0).period, 214);
         EXPECT_EQ(r.ch(0).volume, 60);
     }},
    {"finetune-with-sample", // E5C beside a sample number: finetune -4 whatever the sample's
     [](StandardRig& r) {
         r.toTick(1);
         EXPECT_EQ(r.ch(0).finetune, -4);
         EXPECT_EQ(r.ch(1).finetune, -4);
         EXPECT_GT(r.ch(0).period, 428);
         EXPECT_EQ(r.ch(0).period, r.ch(1).period);
     }},
    {"portamento-target-reached", // once at its target, 3xx has none until a note gives one
     [](StandardRig& r) {
         r.toTick(12);
         EXPECT_EQ(r.ch(0).period, 214);
         r.toTick(18);
         EXPECT_EQ(r.ch(0).period, 214 + 5 * 8);
         r.toTick(24);
         EXPECT_EQ(r.ch(0).period, 214 + 5 * 8);
     }},
    {"offset-twice", // 901: ProTracker moves the sample's start on by the offset twice, until a sample number
     [](StandardRig& r) {
         const std::uint32_t start = r.s().sampleTable[2].cardStart;
         r.toTick(1);
         EXPECT_EQ(r.card.voiceAddress(0, 0x0A), start + 256);
         r.toTick(7); // 900: the start moved on by 256 after the last note, and by 256 again
         EXPECT_EQ(r.card.voiceAddress(0, 0x0A), start + 768);
         r.toTick(13); // past what is left of the sample: nothing plays
         EXPECT_EQ(r.card.voiceControlWrites[0].back().value & 0x03, 0x03);
         r.toTick(19); // the sample number starts it afresh
         EXPECT_EQ(r.card.voiceAddress(0, 0x0A), start);
     }},
    {"retrigger-delayed-row", // E93 with a note, the row twice: no restart on the second pass's first tick
     [](StandardRig& r) {
         r.toTick(12);
         EXPECT_EQ(r.controlWrites(0), 2u * 3);
     }},
};

TEST(StandardReplay, EachEffectAsTheCommonTrackersPlayIt) {
    for (const auto& c : effectCases()) {
        SCOPED_TRACE(c.name);
        auto check = kChecks.find(c.name);
        ASSERT_NE(check, kChecks.end());
        StandardRig rig(effectModule(c));
        check->second(rig);
    }
}

// The same notes a semitone apart in the two replays: the show's rule plays period 428 at
// 8,786 Hz, the Amiga's clock at 8,287 Hz.
TEST(StandardReplay, PlaysTheAmigaClockAndKeepsTheShowsReplayAsItWas) {
    ModuleBuilder b;
    b.sample(1, {500, 64}).cell(0, 0, 0, 1, 428);
    StandardRig standard(b);
    standard.ticks(1);
    EXPECT_EQ(standard.frequency(0), kFrequency428);
    Rig demo;
    ASSERT_TRUE(demo.loadMemory(b).ok);
    demo.ticks(6);
    EXPECT_EQ(demo.card.voiceRegister(0, 0x01), 204);
}

// A sample number without a note, on the machine's own card, whose voices move on: the voice
// plays on until the playing sample's loop goes round, or until it ends, then goes on with the
// new sample's loop, or stops where the new sample has none; a voice that has stopped takes the
// new loop at once. Samples: 1 and 2 loop whole (1024 bytes each, 124 ms at C-2), 3 plays once
// (1000 bytes), 4 is empty. Rows come every 6 ticks of 20 ms, the first on tick 1.
TEST(StandardReplay, ASampleNumberAloneSwapsTheSampleWhereTheLoopEnds) {
    struct Look {
        int tick;
        int sample; // whose loop the voice plays: 1, 2 or 3 (3 has none: to its end); 0 stopped
    };
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int, std::uint16_t>> cells; // row, sample, note period
        std::vector<Look> looks;
        int volume; // the channel's at the end
    };
    // At period 360 a loop of 1024 bytes goes round every 104 ms: at 104 and 208 ms, the row with
    // the sample number coming at 120 ms; at 856 sample 3 ends after 241 ms, at 428 after 121 ms.
    const Case cases[] = {
        {"a loop to a loop", {{0, 1, 360}, {1, 2, 0}}, {{7, 1}, {10, 1}, {12, 2}, {30, 2}}, 60},
        {"a loop to a sample without one", {{0, 1, 360}, {1, 3, 0}}, {{10, 1}, {12, 0}}, 64},
        {"the end of a sample without a loop to a loop", {{0, 3, 856}, {1, 1, 0}}, {{13, 3}, {15, 1}}, 64},
        {"a stopped voice to a loop, at once", {{0, 3, 428}, {2, 1, 0}}, {{12, 0}, {13, 1}}, 64},
        {"a loop to an empty sample, and back", {{0, 1, 428}, {1, 4, 0}, {3, 1, 0}}, {{10, 0}, {18, 0}, {19, 1}}, 64},
        {"the sample playing: nothing changes", {{0, 1, 360}, {1, 1, 0}}, {{7, 1}, {30, 1}}, 64},
    };
    for (const Case& c : cases) {
        ModelRig rig;
        rig.player.configure({Replay::standard, 100});
        ModuleBuilder b;
        b.sample(1, {512, 64, 0, 512}).sample(2, {512, 60, 0, 512}).sample(3, {500, 64});
        for (auto [row, sample, period] : c.cells)
            if (sample || period) b.cell(0, row, 0, std::uint8_t(sample), period);
        ASSERT_TRUE(rig.load(b).ok) << c.what;
        const auto& table = PlayerInternals::state(rig.player).sampleTable;
        native::FramePull pull(rig.m, rig.player);
        rig.player.playerStart(kStartExternal | 200);
        std::int16_t frames[2 * 16];
        for (const Look& look : c.looks) {
            while (rig.player.position().ticks < std::uint32_t(look.tick)) pull.read(frames);
            const pc::Gf1::Voice& v = rig.card().state().voices[0];
            bool stopped = v.control & 0x01;
            EXPECT_EQ(stopped, look.sample == 0) << c.what << ", tick " << look.tick;
            if (look.sample == 0) continue;
            const SampleRecord& r = table[std::size_t(look.sample - 1)];
            EXPECT_EQ(v.end >> 9, r.cardEnd) << c.what << ", tick " << look.tick;
            EXPECT_EQ(v.loopStart >> 9, r.cardLoopStart) << c.what << ", tick " << look.tick;
        }
        // The new sample's volume comes with its number, at once.
        EXPECT_EQ(PlayerInternals::standard(rig.player).channels[0].volume, c.volume) << c.what;
        rig.player.playerStop();
    }
}

// A module of more channels comes from the PC's trackers, which do not share ProTracker's own
// rules: there a sample number alone only sets the volume, a tempo counts from its row's first
// tick, and 9xx starts each note at the offset from the sample's start.
TEST(StandardReplay, WiderModulesKeepTheCommonRulesNotProTrackersOwn) {
    ModuleBuilder b("6CHN", 6);
    b.sample(1, {512, 64, 0, 512}).sample(2, {512, 60, 0, 512});
    b.cell(0, 0, 0, 1, 360).cell(0, 1, 0, 2, 0).cell(0, 1, 1, 0, 0, 0xF, 150);
    b.cell(0, 0, 2, 1, 428, 0x9, 0x01).cell(0, 1, 2, 0, 428, 0x9, 0x00);
    ModelRig rig;
    rig.player.configure({Replay::standard, 100});
    ASSERT_TRUE(rig.load(b).ok);
    native::FramePull pull(rig.m, rig.player);
    rig.player.playerStart(kStartExternal | 200);
    std::int16_t frames[2 * 16];
    while (rig.player.position().ticks < 7) pull.read(frames);
    EXPECT_EQ(rig.player.position().tempo, 150); // on the row's first tick
    while (rig.player.position().ticks < 20) pull.read(frames);
    const auto& table = PlayerInternals::state(rig.player).sampleTable;
    const pc::Gf1::Voice& v = rig.card().state().voices[0];
    EXPECT_EQ(v.end >> 9, table[0].cardEnd); // sample 1 plays on
    EXPECT_EQ(PlayerInternals::standard(rig.player).channels[0].volume, 60);
    EXPECT_EQ(PlayerInternals::standard(rig.player).channels[2].noteStart, 256u); // not 512 and on
    rig.player.playerStop();
}

// The card's gain, (1 + M / 256) x 2^E for a volume register's exponent and mantissa, follows a
// channel's volume in proportion, as a tracker's does: the volume slides sound as they should.
TEST(StandardReplay, TheCardsGainFollowsTheVolumeInProportion) {
    ModuleBuilder b;
    b.sample(1, {500, 64}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, 0, 0, 0xC, 48).cell(0, 2, 0, 0, 0, 0xC, 33);
    b.cell(0, 3, 0, 0, 0, 0xC, 16).cell(0, 4, 0, 0, 0, 0xC, 5).cell(0, 5, 0, 0, 0, 0xC, 0);
    StandardRig rig(b);
    auto gain = [&] { return double(pc::Gf1::volumeGain(rig.card.voiceRegister(0, 0x09))); };
    rig.toTick(1);
    const double full = gain();
    EXPECT_GT(full, 0.0);
    for (int row = 1; row <= 5; ++row) {
        rig.toTick(1 + 6 * row);
        const int volume = rig.ch(0).volume;
        EXPECT_NEAR(gain() / full, volume / 64.0, 0.01) << "volume " << volume;
    }
}

// Wider modules play each channel lower, so that their sum stays as loud as four channels'.
TEST(StandardReplay, TheGainFollowsTheChannelCount) {
    auto volumeRegister = [](const std::string& tag, int channels) {
        ModuleBuilder b(tag, channels);
        b.sample(1, {500, 64}).cell(0, 0, 0, 1, 428);
        StandardRig rig(b);
        rig.ticks(1);
        return rig.card.voiceRegister(0, 0x09);
    };
    std::uint16_t four = volumeRegister("M.K.", 4), eight = volumeRegister("8CHN", 8),
                  sixteen = volumeRegister("16CH", 16);
    EXPECT_GT(four, eight);
    EXPECT_GT(eight, sixteen);
    // Each exponent step of the register is 6 dB: 16 channels play 12 dB (a quarter) below 4.
    EXPECT_EQ(four >> 12, (sixteen >> 12) + 2);
}

} // namespace
} // namespace player::test
