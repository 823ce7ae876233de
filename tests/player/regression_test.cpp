// Values a module may hold that a well-made one never does, and inputs the fuzz targets found:
// each is played or refused within the player's tables and the PC's memory.
#include "fixture.h"

#include <bit>
#include <filesystem>
#include <fstream>

namespace player::test {
namespace {

// Order and row (order x 100 + row) of the row read after the first one.
int secondRow(const ModuleBuilder& b) {
    Rig rig;
    EXPECT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(6 + 1);
    Position p = rig.player.position();
    return p.order * 100 + p.row;
}

TEST(UnusualValues, SongPositionCommandsStayInTheSongAndThePattern) {
    struct Case {
        std::uint8_t command, parameter;
        int next;
    };
    const Case cases[] = {
        {0xB, 0x01, 100}, {0xB, 0x03, 0},   {0xB, 0x07, 0},   {0xB, 0xFF, 0}, // Bxx: the song's length is 3
        {0xD, 0x00, 100}, {0xD, 0x01, 101}, {0xD, 0x3F, 163}, {0xD, 0x40, 100}, {0xD, 0xFF, 100},
    };
    for (const Case& c : cases) {
        ModuleBuilder b;
        b.orders({0, 1, 0}).cell(0, 0, 0, 0, 0, c.command, c.parameter).cell(0, 0, 1, 0, 0, 0xF, 1);
        EXPECT_EQ(secondRow(b), c.next) << std::hex << int(c.command) << int(c.parameter);
    }
}

// B00 leaves the order position one before the song's start for the advance to take to entry 0,
// and E6E on the same row jumps back to the channel's mark (row 1, the load-time one), so no
// advance comes: the loop's rows 1-3 are read 15 times at position FFh, outside the 128-entry
// order table, and belong to no entry. Its last pass lets B00 act: the song goes on at entry 0,
// where its pass ends.
TEST(UnusualValues, ABreakToTheStartAndALoopOnOneRowStayInTheOrderTable) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {16, 64}).cell(0, 3, 0, 0, 0, 0xB, 0x00).cell(0, 3, 1, 0, 0, 0xE, 0x6E);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    std::vector<int> expected = {0, 1, 2, 3};
    for (int pass = 0; pass < 15; ++pass) expected.insert(expected.end(), {25501, 25502, 25503});
    for (int row : expected) {
        rig.ticks(6);
        EXPECT_EQ(rig.player.position().order * 100 + rig.player.position().row, row);
    }
    // Rows 0-3 of entry 0 are this pass's; the rows at FFh are no entry's.
    int visited = 0;
    for (std::uint8_t byte : rig.s().rowsVisited) visited += std::popcount(byte);
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(rig.s().rowsVisited[0], 0x0F);
    EXPECT_EQ(rig.player.progress().passes, 0);
    rig.ticks(6);
    EXPECT_EQ(rig.player.position().order * 100 + rig.player.position().row, 0);
    EXPECT_EQ(rig.player.progress().passes, 1);
}

TEST(UnusualValues, SampleNumbersBeyondTheHeadersSilenceAndBeyond64AreIgnored) {
    struct Case {
        std::uint8_t sample;
        std::uint8_t index, volume;
    };
    const Case cases[] = {{31, 30, 0}, {32, 31, 0}, {64, 63, 0}, {65, 0, 50}, {0xFF, 0, 50}};
    for (const Case& c : cases) {
        Rig rig;
        ModuleBuilder b;
        b.sample(1, {100, 50}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, c.sample, 0);
        ASSERT_TRUE(rig.loadMemory(b).ok);
        rig.ticks(12);
        EXPECT_EQ(rig.channel(0).sampleIndex, c.index) << int(c.sample);
        EXPECT_EQ(rig.channel(0).volume, c.volume) << int(c.sample);
    }
}

TEST(UnusualValues, APeriodBelowTwoIsNoNote) {
    for (std::uint16_t period : {0, 1, 2}) {
        Rig rig;
        ModuleBuilder b;
        b.sample(1, {100, 50}).cell(0, 0, 0, 1, 428).cell(0, 1, 0, 0, period);
        ASSERT_TRUE(rig.loadMemory(b).ok);
        rig.ticks(12);
        EXPECT_EQ(rig.channel(0).period, period < 2 ? 428 : 2) << period;
    }
}

TEST(UnusualValues, FileNamesUpTo63CharactersAreLookedUpLongerOnesRefused) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("velquist_names_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::uint8_t> module = ModuleBuilder().sample(1, {10, 64}).bytes();
    std::ofstream(dir / "song.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
    for (std::size_t length : {63u, 64u, 200u}) {
        Rig rig;
        ASSERT_TRUE(rig.init());
        std::string name(length - 4, 'N');
        name += ".MOD";
        rig.m.dos().mapFile(name, dir / "song.mod");
        LoadResult r = rig.player.playerLoadFile(name);
        EXPECT_EQ(r.ok, length == 63) << length;
        if (length != 63) { EXPECT_EQ(r.error, kErrorFormat) << length; }
        // The same name in the program's memory, given to playerLoad as it stands.
        std::vector<std::uint8_t> bytes(name.begin(), name.end());
        bytes.push_back(0);
        r = rig.player.playerLoad(0, {0, rig.place(bytes)}, 0);
        EXPECT_EQ(r.ok, length == 63) << length;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace player::test
