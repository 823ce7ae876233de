// VQPLAY's parts that need no DOS: its command line, its text screen and its song scan, the last
// two with the player on the virtual PC. The program itself runs in DOSBox (tests/dos).
#include "tests/player/fixture.h"
#include "vqplay/options.h"
#include "vqplay/screen.h"
#include "vqplay/songs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::ModuleBuilder;
using vqplay::Options;
using vqplay::Timing;

TEST(VqplayOptions, ReadsTheFileAndEverySwitchInAnyCase) {
    struct Case {
        const char* tail;
        Timing timing;
        int volume;
        player::Replay replay;
        std::uint32_t offset;
        int song;
    };
    const Case cases[] = {
        {" SONG.MOD", Timing::pit, 64, player::Replay::standard, 0, 0},
        {" SONG.MOD /t:card /v:0 /r:demo", Timing::card, 0, player::Replay::demo, 0, 0},
        {" /T=EXT SONG.MOD /O:4294967295 /S:128\r", Timing::external, 64, player::Replay::standard, 0xFFFFFFFF, 128},
        {" SONG.MOD/V:48/R:STANDARD -t:pit", Timing::pit, 48, player::Replay::standard, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Options o;
        vqplay::TextBuffer<200> error;
        ASSERT_TRUE(vqplay::parseOptions(c.tail, o, error)) << error.c_str();
        EXPECT_STREQ(o.file, "SONG.MOD");
        EXPECT_EQ(o.timing, c.timing);
        EXPECT_EQ(o.volume, c.volume);
        EXPECT_EQ(o.replay, c.replay);
        EXPECT_EQ(o.offset, c.offset);
        EXPECT_EQ(o.song, c.song);
        EXPECT_FALSE(o.help);
    }
    Options o;
    vqplay::TextBuffer<200> error;
    EXPECT_TRUE(vqplay::parseOptions(" /?", o, error));
    EXPECT_TRUE(o.help);
}

TEST(VqplayOptions, RefusesWhatItDoesNotTakeWithTheWordAndWhatItWants) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "FILE: the module file to play is missing (see /?)"},
        {" A.MOD B.MOD", "B.MOD: one module file only (see /?)"},
        {" A.MOD /V:65", "/V:65: a volume from 0 to 64"},
        {" A.MOD /V:", "/V:: a volume from 0 to 64"},
        {" A.MOD /V:-1", "/V:-1: a volume from 0 to 64"},
        {" A.MOD /O:4294967296", "/O:4294967296: a file offset from 0 to 4294967295"},
        {" A.MOD /S:0", "/S:0: a song from 1 to 128"},
        {" A.MOD /T:RTC", "/T:RTC: the timing source PIT, CARD or EXT"},
        {" A.MOD /R:FAST", "/R:FAST: the replay STANDARD or DEMO"},
        {" A.MOD /X", "/X: not a switch of VQPLAY (see /?)"},
        {" A.MOD /VOLUME", "/VOLUME: a switch is a letter, a colon and a value (see /?)"},
        {" A.MOD /", "/: a switch letter after the slash (see /?)"},
        {" C:\\A234567890\\B234567890\\C234567890\\D234567890\\E234567890\\F23456789.MOD",
         "C:\\A234567890\\B234567890\\C234567890\\D234567890\\E234567890\\F23456789.MOD: a DOS file name of at most 63 "
         "characters"},
    };
    for (auto [tail, message] : cases) {
        Options o;
        vqplay::TextBuffer<200> error;
        EXPECT_FALSE(vqplay::parseOptions(tail, o, error)) << tail;
        EXPECT_EQ(std::string(error.c_str()), message) << tail;
    }
}

TEST(VqplayText, NumbersTimesAndSizesAndCutsAtItsEnd) {
    vqplay::TextBuffer<64> t;
    t.number(7, 3).add('|').number(42, 4, '0').add('|').time(61234).add('|').kilobytes(1025).add('|').hex(0xAB, 2);
    EXPECT_EQ(std::string(t.c_str()), "  7|0042|1:01.2|2 KB|AB");
    vqplay::TextBuffer<4> small;
    small.add("abcdef");
    EXPECT_EQ(std::string(small.c_str()), "abc");
}

// A module with a title and named samples on the virtual PC with its GF1 model.
struct Played {
    Played() {
        ModuleBuilder b("M.K.", 4);
        b.title("Screen test").sample(1, {200, 40}).sampleName(1, "bass drum").sample(2, {100, 64});
        b.cell(0, 0, 0, 1, 428).cell(0, 0, 2, 2, 214, 0xC, 20);
        EXPECT_TRUE(rig.load(b).ok);
        rig.player.playerStart(player::kStartExternal | 70);
        // The first row comes on the sixth tick: the first calls carry the accumulator down.
        for (int i = 0; i < 20 && rig.player.position().rowsRead == 0; ++i) rig.player.playerTick();
    }
    std::string row(const vqplay::Screen& s, int r) {
        char text[vqplay::kColumns + 1];
        s.rowText(r, text);
        std::string line = text;
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
    player::test::ModelRig rig;
};

TEST(VqplayScreen, ShowsTheModuleThePositionAndEachChannelsSampleAndVolume) {
    Played p;
    ASSERT_EQ(p.rig.player.position().rowsRead, 1u);
    vqplay::Screen screen;
    vqplay::Status status{"interval timer", "demo", 48, 65432, 125000, 2, 3, true};
    screen.compose(p.rig.player, status);
    EXPECT_EQ(p.row(screen, 0), " VQPLAY  Screen test                            \"M.K.\"  4 channels  demo replay");
    EXPECT_EQ(p.row(screen, 2), " Order   0 of   1  Pattern   0  Row  0  Speed  6  Tempo 125     1:05.4 / 2:05.0");
    // Channel 1 plays sample 1 at its volume, channel 3 sample 2 at the row's C14, the others nothing.
    EXPECT_EQ(p.row(screen, 4).substr(0, 10), "  1  01 ba");
    EXPECT_NE(p.row(screen, 4).find("bass drum"), std::string::npos);
    EXPECT_NE(p.row(screen, 4).find(" 40 "), std::string::npos);
    EXPECT_EQ(p.row(screen, 5).substr(0, 7), "  2  --");
    EXPECT_NE(p.row(screen, 6).find(" 20 "), std::string::npos);
    EXPECT_EQ(p.row(screen, 8), "");
    EXPECT_EQ(p.row(screen, 23), " Timing: interval timer   Volume 48   Song 2 of 3                       PAUSED");
    // Volume 40 lights 10 of the 16 level cells.
    int lit = 0;
    for (int c = 0; c < vqplay::kColumns; ++c) lit += (screen.cell(4, c) & 0xFF) == 0xFE;
    EXPECT_EQ(lit, 10);

    screen.show(p.rig.platform);
    for (int r = 0; r < vqplay::kRows; ++r)
        for (int c = 0; c < vqplay::kColumns; ++c)
            ASSERT_EQ(p.rig.platform.read16(vqplay::kTextSegment, std::uint16_t((r * 80 + c) * 2)), screen.cell(r, c))
                << r << "," << c;
    // What the screen shows is written again only where it changes: a cell changed behind its
    // back stays as it is while the composed screen is the same.
    p.rig.platform.write16(vqplay::kTextSegment, 0, 0x0741);
    screen.compose(p.rig.player, status);
    screen.show(p.rig.platform);
    EXPECT_EQ(p.rig.platform.read16(vqplay::kTextSegment, 0), 0x0741);
}

// Two songs: order 0 jumps back to itself at its last row, order 1 plays on its own and halts.
TEST(VqplaySongs, FindsEachSongWithItsLengthAndReloadsBeforeEachFurtherOne) {
    player::test::ModelRig rig;
    ModuleBuilder b("M.K.", 4);
    b.sample(1, {100, 64}).orders({0, 1});
    b.cell(0, 0, 0, 1, 428).cell(0, 63, 0, 0, 0, 0xB, 0x00);
    b.cell(1, 0, 0, 1, 428).cell(1, 31, 0, 0, 0, 0xF, 0x00);
    ASSERT_TRUE(rig.load(b).ok);
    struct Reloads {
        player::test::ModelRig* rig;
        ModuleBuilder* b;
        int count = 0;
    } reloads{&rig, &b};
    auto reload = [](void* c) {
        auto* r = static_cast<Reloads*>(c);
        ++r->count;
        return r->rig->load(*r->b).ok;
    };
    vqplay::Songs songs;
    ASSERT_TRUE(vqplay::findSongs(rig.player, reload, &reloads, songs));
    ASSERT_EQ(songs.count, 2);
    EXPECT_EQ(reloads.count, 1);
    EXPECT_EQ(songs.list[0].startOrder, 0);
    EXPECT_FALSE(songs.list[0].halts);
    // 64 rows of 6 ticks of 20 ms: a song's scan reads its first row at the first tick.
    EXPECT_EQ(songs.list[0].lengthMs, 7680u);
    EXPECT_EQ(songs.list[1].startOrder, 1);
    EXPECT_TRUE(songs.list[1].halts);
}

} // namespace
