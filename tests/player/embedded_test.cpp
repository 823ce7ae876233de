// The show's own module, unpacked from its packed block as the shell does, loaded and replayed.
#include "fixture.h"
#include "unpack/lzw.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace player::test {
namespace {

std::vector<std::uint8_t> packedModule() {
    std::ifstream in(std::filesystem::path(VELQUIST_SOURCE_DIR) / "data" / "module.lzw", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Embedded : ::testing::Test {
    Rig rig;
    std::uint16_t moduleBuffer = 0;
    LoadResult load;

    void SetUp() override {
        std::vector<std::uint8_t> packed = packedModule();
        ASSERT_FALSE(packed.empty()) << "data/module.lzw";
        ASSERT_TRUE(rig.init());
        std::uint16_t block = rig.place(packed);
        moduleBuffer = rig.place(std::vector<std::uint8_t>(0x200 * 16, 0));
        unpack::unpackLzw(rig.platform, {0, block}, {0, moduleBuffer});
        load = rig.player.playerLoad(kLoadMemory, {0, moduleBuffer}, 0);
        rig.player.playerSetVolume(64);
    }
};

TEST_F(Embedded, LoadsItsThreeSamplesAndLeavesThePatternsAtTheStartOfItsBlock) {
    ASSERT_TRUE(load.ok) << int(load.error);
    EXPECT_EQ(load.cardEnd, 4038u);
    EXPECT_EQ(load.patternParagraphs, 128);
    const auto& t = rig.s().sampleTable;
    EXPECT_EQ(t[0].cardStart, 0u);
    EXPECT_EQ(t[1].cardStart, 1644u);
    EXPECT_EQ(t[2].cardStart, 2546u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i].loopEnd, 0u) << i;
    EXPECT_EQ(t[3].length, 0u);
    EXPECT_EQ(rig.s().patternBlock, std::uint32_t(moduleBuffer) << 4);
    EXPECT_EQ(rig.s().songLength, 3);
    EXPECT_EQ(rig.s().moduleInfo.patternCount, 2);
}

TEST_F(Embedded, ReplayVisitsItsRowsInTheOrderOfItsLoops) {
    ASSERT_TRUE(load.ok);
    auto span = [](int order, int first, int last, int times) {
        std::vector<int> v;
        for (int t = 0; t < times; ++t)
            for (int r = first; r <= last; ++r) v.push_back(order * 100 + r);
        return v;
    };
    std::vector<int> expected;
    for (auto part : {span(0, 0, 15, 4), span(0, 16, 31, 4), span(0, 32, 47, 4), span(0, 48, 63, 4), span(0, 32, 47, 4),
                      span(0, 48, 63, 4), span(1, 0, 63, 1), span(2, 0, 63, 1), span(0, 0, 15, 1)})
        expected.insert(expected.end(), part.begin(), part.end());

    std::vector<int> seen;
    while (seen.size() < expected.size()) {
        bool rowTick = rig.demo().tickCounter == 1;
        rig.engine().replayTick();
        if (rowTick) seen.push_back(rig.player.position().order * 100 + rig.player.position().row);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(Embedded, TheFirstRowNamesTheEmptySampleInChannel3) {
    ASSERT_TRUE(load.ok);
    rig.ticks(6);
    EXPECT_EQ(rig.channel(3).sampleIndex, 3);
    EXPECT_EQ(rig.channel(3).volume, 0);
    EXPECT_EQ(rig.card.voiceRegister(3, 0x09), 0);
}

} // namespace
} // namespace player::test
