// Row processing: when rows are read, what a cell writes to its voice, and the song's course.
#include "fixture.h"

namespace player::test {
namespace {

// The order of register 00h writes to a voice that a restart makes: stop with the mode, then the mode.
bool restartedWith(const FakeCard& card, int voice, std::uint8_t mode, std::size_t from) {
    const auto& w = card.voiceControlWrites[voice];
    return w.size() >= from + 2 && w[from].value == (mode | 0x02) && w[from + 1].value == mode;
}

TEST(Rows, TheFirstRowComesOnTheSixthTickWithItsVolumeFrequencyAndRestart) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {822, 50}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, 0, 214);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(5);
    EXPECT_TRUE(rig.card.voiceControlWrites[0].empty());
    rig.ticks(1);
    EXPECT_EQ(rig.card.voiceRegister(0, 0x01), 204); // 2 x (43692 / 428)
    EXPECT_EQ(rig.card.voiceRegister(0, 0x09), 0xFC70);
    EXPECT_TRUE(restartedWith(rig.card, 0, 0x00, 0));
    EXPECT_EQ(rig.card.voiceAddress(0, 0x0A), 0u);
    EXPECT_EQ(rig.card.voiceAddress(0, 0x04), 1643u);
    rig.ticks(5);
    EXPECT_EQ(rig.card.voiceControlWrites[0].size(), 2u);
    rig.ticks(1); // a note without a sample on a one-shot sample: restarted at the new pitch
    EXPECT_EQ(rig.card.voiceRegister(0, 0x01), 408);
    EXPECT_TRUE(restartedWith(rig.card, 0, 0x00, 2));
}

TEST(Rows, ASampleWithoutANoteRestartsAtTheOldFrequency) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {100, 50}).sample(2, {100, 20}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, 2, 0);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(12);
    EXPECT_EQ(rig.card.voiceRegister(0, 0x01), 204);
    EXPECT_EQ(rig.card.voiceRegister(0, 0x09), 0xE9F0);
    EXPECT_EQ(rig.card.voiceAddress(0, 0x0A), 200u);
    EXPECT_TRUE(restartedWith(rig.card, 0, 0x00, 2));
}

TEST(Rows, ASampleWithoutANoteLeavesTheFrequencyRegisterAlone) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {100, 50}).sample(2, {100, 20}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, 2, 0);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(6);
    rig.card.voices[0][0x01] = 0x1234; // a value no write of the player's gives
    rig.ticks(6);
    EXPECT_EQ(rig.card.voiceRegister(0, 0x01), 0x1234);
    EXPECT_TRUE(restartedWith(rig.card, 0, 0x00, 2));
}

// Channel 0 jumps back to its mark on row 0 while channel 1 marks the same row: channel 1's mark
// is then the 16-bit offset two rows before row 0. Its jump later comes round to row 0 of the
// same pattern, where the 16-bit offset comes round to, not to the next order entry.
TEST(Rows, AJumpToAMarkBeforeRowZeroComesBackToRowZeroOfThePattern) {
    Rig rig;
    ModuleBuilder b;
    b.orders({0, 1});
    b.cell(0, 0, 0, 0, 0, 0xE, 0x60).cell(0, 2, 0, 0, 0, 0xE, 0x61).cell(0, 2, 1, 0, 0, 0xE, 0x60);
    b.cell(0, 3, 1, 0, 0, 0xE, 0x61);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    // Rows 0 1 2, back to 0 1 2 (channel 0's loop ends), 3 (channel 1 jumps), then row 0 again.
    const int rows[] = {0, 1, 2, 0, 1, 2, 3, 0};
    for (int expected : rows) {
        rig.ticks(6);
        EXPECT_EQ(rig.player.position().order, 0);
        EXPECT_EQ(rig.player.position().row, expected);
    }
}

// E61 on a channel that never marked a row jumps to row 1 of order entry 0's pattern while the
// order position stays 1: those rows are not the ones order 1 played, so the pass goes on, and it
// ends where the song comes back to order 0's row 0.
TEST(Rows, AJumpToTheLoadTimeMarkIsNoRepeatOfTheSong) {
    Rig rig;
    ModuleBuilder b;
    b.orders({0, 1}).cell(1, 5, 0, 0, 0, 0xE, 0x61);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(6 * (64 + 6 + 1));
    Position at = rig.player.position();
    EXPECT_EQ(at.order, 1);
    EXPECT_EQ(at.pattern, 0);
    EXPECT_EQ(at.row, 1);
    EXPECT_EQ(rig.player.progress().passes, 0);
    rig.ticks(6 * 62);
    EXPECT_EQ(rig.player.progress().passes, 0);
    EXPECT_EQ(rig.player.position().row, 63);
    rig.ticks(6);
    EXPECT_EQ(rig.player.position().order, 0);
    EXPECT_EQ(rig.player.progress().passes, 1);
}

TEST(Rows, ANoteWithoutASampleOnALoopingSampleOnlyChangesThePitch) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {100, 50, 10, 90}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, 0, 214);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(6);
    EXPECT_TRUE(restartedWith(rig.card, 0, 0x08, 0));
    EXPECT_EQ(rig.card.voiceAddress(0, 0x02), 20u);
    EXPECT_EQ(rig.card.voiceAddress(0, 0x04), 199u);
    rig.ticks(6);
    EXPECT_EQ(rig.card.voiceRegister(0, 0x01), 408);
    EXPECT_EQ(rig.card.voiceControlWrites[0].size(), 2u);
}

TEST(Rows, AnEmptySampleSilencesTheChannel) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {100, 50}).cell(0, 0, 3, 1, 428).cell(0, 1, 3, 4, 428);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(12);
    EXPECT_EQ(rig.channel(3).volume, 0);
    EXPECT_EQ(rig.card.voiceRegister(3, 0x09), 0);
    EXPECT_EQ(rig.card.voiceRegister(3, 0x01), 0); // rateFactor 0
}

TEST(Rows, OutOfRangeCellValuesAreSkipped) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {100, 50}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, 0x99, 1);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(12);
    EXPECT_EQ(rig.channel(0).sampleIndex, 0);
    EXPECT_EQ(rig.channel(0).period, 428);
    EXPECT_EQ(rig.card.voiceControlWrites[0].size(), 2u);
}

// Rows as replay reads them, one tick per row.
std::vector<int> visits(Rig& rig, int rows) {
    std::vector<int> seen;
    for (int i = 0; i < rows; ++i) {
        rig.ticks(i == 0 ? 6 : 1);
        Position p = rig.player.position();
        seen.push_back(p.order * 100 + p.row);
    }
    return seen;
}

std::vector<int> run(int order, int first, int last, int times = 1) {
    std::vector<int> v;
    for (int t = 0; t < times; ++t)
        for (int r = first; r <= last; ++r) v.push_back(order * 100 + r);
    return v;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(Rows, AfterTheLastOrderEntryTheSongStartsAgain) {
    Rig rig;
    ModuleBuilder b;
    b.orders({0, 1}).cell(0, 0, 0, 0, 0, 0xF, 1).cell(1, 0, 0, 0, 0, 0xF, 1);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    EXPECT_EQ(visits(rig, 130), concat({run(0, 0, 63), run(1, 0, 63), run(0, 0, 1)}));
}

TEST(Rows, PatternLoopsOfTwoChannelsPlayEachQuarterFourTimes) {
    Rig rig;
    ModuleBuilder b;
    b.orders({0, 1}).cell(0, 0, 0, 0, 0, 0xF, 1).cell(1, 0, 0, 0, 0, 0xF, 1);
    for (int q = 0; q < 4; ++q) b.cell(0, q * 16, 2, 0, 0, 0xE, 0x60).cell(0, q * 16 + 15, 2, 0, 0, 0xE, 0x63);
    b.cell(0, 32, 1, 0, 0, 0xE, 0x60).cell(0, 63, 1, 0, 0, 0xE, 0x61);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    auto expected = concat({run(0, 0, 15, 4), run(0, 16, 31, 4), run(0, 32, 47, 4), run(0, 48, 63, 4),
                            run(0, 32, 47, 4), run(0, 48, 63, 4), run(1, 0, 63), run(0, 0, 3)});
    EXPECT_EQ(visits(rig, int(expected.size())), expected);
}

TEST(Rows, ALoopWithoutAMarkGoesToRowOneOfTheFirstEntry) {
    Rig rig;
    ModuleBuilder b;
    b.orders({0, 1}).cell(0, 0, 0, 0, 0, 0xF, 1).cell(1, 0, 0, 0, 0, 0xF, 1).cell(1, 2, 1, 0, 0, 0xE, 0x62);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    auto seen = visits(rig, 70);
    // Order 1 rows 0-2, then pattern 0's rows 1.. while the order position stays 1.
    EXPECT_EQ(std::vector<int>(seen.begin() + 64, seen.begin() + 70), (std::vector<int>{100, 101, 102, 101, 102, 103}));
    EXPECT_EQ(rig.player.position().order, 1);
    EXPECT_EQ(rig.player.position().pattern, 0);
}

} // namespace
} // namespace player::test
