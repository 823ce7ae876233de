// The master volume table and its hand-over to the tick.
#include "fixture.h"

namespace player::test {
namespace {

TEST(VolumeTable, EntriesFollowTheLinearLevel) {
    struct Case {
        std::uint8_t master, k;
        std::uint16_t entry;
    };
    const Case cases[] = {
        {64, 1, 0x9FF0},  {64, 2, 0xAFF0}, {64, 3, 0xBBF0}, {64, 16, 0xDFF0}, {64, 32, 0xEFF0}, {64, 63, 0xFFB0},
        {64, 64, 0xFFF0}, {2, 64, 0xAFF0}, {1, 1, 0x3FF0},  {0, 64, 0},       {64, 0, 0},       {1, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig(Env{}, 1024, false);
        rig.player.playerSetVolume(c.master);
        EXPECT_EQ(rig.s().volumeTable[c.k], c.entry) << int(c.master) << " " << int(c.k);
        EXPECT_TRUE(rig.s().volumeDirty);
    }
}

TEST(VolumeTable, BuildingItTouchesNoPort) {
    Rig rig(Env{}, 1024, false);
    int accesses = 0;
    rig.m.setTraceSink([&](const pc::BusAccess&) { ++accesses; });
    rig.player.playerSetVolume(40);
    EXPECT_EQ(accesses, 0);
}

TEST(VolumeTable, TheNextTickRewritesEveryChannelFromTheLastTable) {
    // Channel volume 40 is the linear level 40 x M x 510: at M = 64, 1,305,600, whose highest bit
    // is bit 20, so exponent 15 and mantissa 4 x 1,305,600 / 2^15 = 159 (F9F0h); at M = 16,
    // 326,400, bit 18, exponent 13 and the same mantissa (D9F0h).
    constexpr std::uint16_t kVolume40At64 = 0xF9F0, kVolume40At16 = 0xD9F0;
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {500, 40}).cell(0, 0, 0, 1, 428).cell(0, 0, 1, 1, 428);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(6);
    EXPECT_EQ(rig.card.voiceRegister(0, 0x09), kVolume40At64);
    EXPECT_EQ(rig.card.voiceRegister(2, 0x09), 0); // channel 2 has volume 0

    rig.player.playerSetVolume(32);
    rig.player.playerSetVolume(16); // two calls between ticks: the second counts
    rig.ticks(1);                   // a tick in the middle of a row: no cell changes anything
    EXPECT_EQ(rig.card.voiceRegister(0, 0x09), kVolume40At16);
    EXPECT_EQ(rig.card.voiceRegister(1, 0x09), kVolume40At16);
    EXPECT_FALSE(rig.s().volumeDirty);

    rig.player.playerSetVolume(0);
    rig.ticks(1);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(rig.card.voiceRegister(c, 0x09), 0) << c;
}

} // namespace
} // namespace player::test
