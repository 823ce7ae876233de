// Reading a score and writing it as a module: the syntax, the faults a musician can make, and the
// checks that keep a module within what the show can load.
#include "player/engine.h"
#include "tools/modulegen/module.h"
#include "tools/modulegen/pitch.h"
#include "tools/modulegen/score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tools::modulegen;

const std::string kHead = "title \"t\"\n"
                          "sample 1 pluck length 1000 volume 40 at C-2 \"p\"\n"
                          "sample 2 empty\n"
                          "order 0\n"
                          "pattern 0\n";

// Cell `index` of a module's first pattern as the replayer reads it.
player::Cell replayedCell(const std::vector<std::uint8_t>& module, std::size_t index) {
    const std::uint8_t* b = module.data() + kHeaderBytes + 4 * index;
    return player::decodeCell(b[0], b[1], b[2], b[3]);
}

TEST(ScoreReader, ReadsCellsAsATrackerShowsThem) {
    const Score s = parseScore(kHead + " 0 | C#2 01 E63 | --- .. ... | B-3 02 A20 | ... .. F7D  # a comment\n"
                                       "# C#2 here is a comment\n"
                                       "63 | --- 01 ... | A#1 .. 3ff | --- .. ... | --- .. ...\n");
    ASSERT_EQ(s.patterns.size(), 1u);
    const Row& r0 = s.patterns[0][0];
    EXPECT_EQ(r0[0].period, 404);
    EXPECT_EQ(r0[0].sample, 1);
    EXPECT_EQ(r0[0].command, 0xE);
    EXPECT_EQ(r0[0].parameter, 0x63);
    EXPECT_EQ(r0[2].period, 113);
    EXPECT_EQ(r0[2].sample, 2);
    EXPECT_EQ(r0[3].command, 0xF);
    EXPECT_EQ(r0[3].parameter, 0x7D);
    EXPECT_EQ(s.patterns[0][63][1].period, 480);
    EXPECT_EQ(s.patterns[0][63][1].parameter, 0xFF);
    EXPECT_EQ(s.patterns[0][30][0].period, 0); // rows not written are empty
    EXPECT_EQ(s.samples[0].lengthBytes, 1000);
    EXPECT_EQ(s.samples[0].designNote, 12);
    EXPECT_TRUE(s.samples[1].declared);
    EXPECT_FALSE(s.samples[2].declared);
}

TEST(ScoreReader, NamesTheLineOfEachFault) {
    struct Case {
        std::string text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {kHead + "0 | H-2 01 ... | --- .. ... | --- .. ... | --- .. ...\n", 6, "not a note"},
        {kHead + "0 | C-4 01 ... | --- .. ... | --- .. ... | --- .. ...\n", 6, "not a note"},
        {kHead + "0 | C-2 01 E6 | --- .. ... | --- .. ... | --- .. ...\n", 6, "three hex digits"},
        {kHead + "0 | C-2 32 ... | --- .. ... | --- .. ... | --- .. ...\n", 6, "sample number"},
        {kHead + "0 | C-2 01 ... | --- .. ... | --- .. ...\n", 6, "4 cells"},
        {kHead + "5 | --- .. ... | --- .. ... | --- .. ... | --- .. ...\n"
                 "5 | --- .. ... | --- .. ... | --- .. ... | --- .. ...\n",
         7, "rising order"},
        {kHead + "64 | --- .. ... | --- .. ... | --- .. ... | --- .. ...\n", 6, "row number"},
        {"order 0\n0 | --- .. ... | --- .. ... | --- .. ... | --- .. ...\n", 2, "before the first pattern"},
        {"sample 1 pluck length 1001 volume 40 at C-2\n", 1, "whole number of words"},
        {"sample 1 pluck length 1000 volume 65 at C-2\n", 1, "volume"},
        {"sample 1 pluck length 1000 volume 40\n", 1, "needs its length, volume and the note"},
        {"sample 1 organ length 1000 volume 40 at C-2\n", 1, "unknown instrument"},
        {"sample 1 empty\nsample 1 empty\n", 2, "already defined"},
        {"title \"a title longer than twenty\"\n", 1, "20 characters"},
        {"tempo 20\n", 1, "tempo"},
        {"pattern 1\n", 1, "numbered from 0"},
        {"pattern 0\norder 0 1\n", 2, "not written"},
        {"pattern 0\n", 1, "order list"},
    };
    for (const Case& c : cases) {
        try {
            parseScore(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ScoreError& e) {
            EXPECT_EQ(e.line(), c.line) << c.text << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(ModuleWriter, EncodesCellsInTheTrackerLayout) {
    const Cell c{0x1AC, 0x13, 0xE, 0x61};
    const auto b = encodeCell(c);
    EXPECT_EQ(b[0], 0x11); // sample bits 7-4, period bits 11-8
    EXPECT_EQ(b[1], 0xAC);
    EXPECT_EQ(b[2], 0x3E); // sample bits 3-0, command
    EXPECT_EQ(b[3], 0x61);
    const player::Cell back = player::decodeCell(b[0], b[1], b[2], b[3]);
    EXPECT_EQ(back.period, c.period);
    EXPECT_EQ(back.sample, c.sample);
    EXPECT_EQ(back.command, c.command);
    EXPECT_EQ(back.parameter, c.parameter);
}

TEST(ModuleWriter, PutsSpeedAndTempoIntoTheFirstRowsFreeColumns) {
    const Score s =
        parseScore("speed 3\ntempo 140\n" + kHead + "0 | C-2 01 A01 | --- .. ... | --- .. ... | --- .. ...\n");
    const auto m = buildModule(s);
    const player::Cell c0 = replayedCell(m, 0);
    const player::Cell c1 = replayedCell(m, 1);
    const player::Cell c2 = replayedCell(m, 2);
    EXPECT_EQ(c0.command, 0xA); // taken by the score's own effect
    EXPECT_EQ(c1.command, 0xF);
    EXPECT_EQ(c1.parameter, 3);
    EXPECT_EQ(c2.command, 0xF);
    EXPECT_EQ(c2.parameter, 140);
    // The replayer's own 6 and 125 need no command.
    const auto plain = buildModule(parseScore(kHead));
    EXPECT_EQ(replayedCell(plain, 1).command, 0);
}

TEST(ModuleWriter, RefusesWhatTheShowCouldNotLoadOrPlay) {
    const char* faults[] = {
        // 1084 + 1024 + 8000 bytes of samples exceed the 8192-byte module buffer
        "sample 1 pluck length 8000 volume 40 at C-2\norder 0\npattern 0\n",
        // pattern 1 is written but never played: the loader would not store it
        "sample 1 pluck length 100 volume 40 at C-2\norder 0\npattern 0\npattern 1\n",
        // sample 3 is named but not declared
        "sample 1 pluck length 100 volume 40 at C-2\norder 0\npattern 0\n"
        "0 | --- 03 ... | --- .. ... | --- .. ... | --- .. ...\n",
        // no free effect column for the speed
        "speed 3\nsample 1 pluck length 100 volume 40 at C-2\norder 0\npattern 0\n"
        "0 | --- .. 111 | --- .. 111 | --- .. 111 | --- .. 111\n",
    };
    for (const char* text : faults) EXPECT_THROW(buildModule(parseScore(text)), ModuleError) << text;
}

// The replayer's pitch rule as the generator uses it: rateFactor 43692, period 428 gives 204.
TEST(PitchRule, MatchesTheReplayersFigures) {
    EXPECT_EQ(kRateFactor, 43692u);
    EXPECT_EQ(frequencyValue(428), 204);
    EXPECT_DOUBLE_EQ(playbackRateHz(428), 44100.0 * 204 / 1024);
    EXPECT_EQ(notePeriod(*noteIndex("C-1")), 856);
    EXPECT_EQ(notePeriod(*noteIndex("B-3")), 113);
    EXPECT_NEAR(namedPitchHz(*noteIndex("C-2")), 130.8128, 1e-4);
    EXPECT_FALSE(noteIndex("C-0"));
    EXPECT_FALSE(noteIndex("E#2"));
}

} // namespace
