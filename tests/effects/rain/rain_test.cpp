#include "effects/rain/rain.h"
#include "native/machine_platform.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using effects::RainDrops;

struct RainFixture : ::testing::Test {
    pc::Machine machine;
    native::MachinePlatform platform{machine, machine.dos().nextImageSegment()};
    RainDrops rain{platform};

    void fillWords(std::size_t first, std::size_t last, std::uint16_t value) {
        for (std::size_t i = first; i <= last; ++i) rain.setWord(i, value);
    }
};

// Row 29 (words 4640-4959) is written only as w[i - 320] by the steps of row 31, so after a pass
// it records what those steps computed, one word each.
constexpr std::size_t kRow29 = 4640;

TEST_F(RainFixture, GeneratorFromTheLoadSeedGivesTheFirstDropsAndRejectsAboveA780h) {
    EXPECT_EQ(rain.block().rainSeed, 0x1234);
    const std::vector<std::uint16_t> steps{0x2F05, 0x981A, 0xE283, 0x8790, 0xB5D1, 0x6616};
    RainDrops fresh{platform};
    for (std::uint16_t expected : steps) EXPECT_EQ(fresh.stepRainSeed(), expected);

    EXPECT_EQ(rain.nextDrop(), 0x2F05);
    EXPECT_EQ(rain.nextDrop(), 0x981A);
    EXPECT_EQ(rain.nextDrop(), 0x8790) << "E283h is above A780h";
    EXPECT_EQ(rain.nextDrop(), 0x6616) << "B5D1h is above A780h";
}

TEST_F(RainFixture, GeneratorHasPeriod65536AndAccepts42881Values) {
    int accepted = 0;
    int period = 0;
    do {
        if (rain.stepRainSeed() <= RainDrops::kHighestDrop) ++accepted;
        ++period;
    } while (rain.block().rainSeed != RainDrops::kLoadSeed && period <= 0x10000);
    EXPECT_EQ(period, 0x10000);
    EXPECT_EQ(accepted, 42881);
}

TEST_F(RainFixture, DropsStoreTheirOwnValueAtTheirPlaceAndReplaceWhatWasThere) {
    auto& water = rain.block().waterBuffer;
    std::fill(water.begin(), water.end(), 0x77);
    rain.dropRain();
    // 2F05h is odd: its two bytes fall into two neighbouring words.
    EXPECT_EQ(water[9600 + 0x2F05], 0x05);
    EXPECT_EQ(water[9601 + 0x2F05], 0x2F);
    EXPECT_EQ(water[9600 + 0x981A], 0x1A);
    EXPECT_EQ(water[9601 + 0x981A], 0x98);
    EXPECT_EQ(rain.word((9600 + 0x981A) / 2), 0x981A) << "a negative height";
    EXPECT_EQ(std::count_if(water.begin(), water.end(), [](std::uint8_t b) { return b != 0x77; }), 4);

    rain.dropRain();
    EXPECT_EQ(rain.word((9600 + 0x8790) / 2), 0x8790);
    EXPECT_EQ(rain.word((9600 + 0x6616) / 2), 0x6616);
}

struct AverageCase {
    const char* what;
    bool decay;
    std::uint16_t above, left, right, below; // w[i-160], w[i-1], w[i+1], w[i+160]
    std::uint16_t expected;
};

TEST_F(RainFixture, AveragingAddsInSixteenBitsShiftsArithmeticallyAndDecaysTowardZero) {
    const AverageCase cases[] = {
        {"four words of 6000h wrap before the shift", false, 0x6000, 0x6000, 0x6000, 0x6000, 0xE000},
        {"a plain average", false, 0x0100, 0x0200, 0x0300, 0x0400, 0x0280},
        {"rounds toward minus infinity", false, 0xFFFF, 0x0000, 0x0000, 0x0000, 0xFFFF},
        {"drops the remainder of a positive sum", false, 0x0003, 0x0000, 0x0000, 0x0000, 0x0000},
        {"decay: 0 becomes FFFEh", true, 0x0000, 0x0000, 0x0000, 0x0000, 0xFFFE},
        {"decay: FFFEh becomes 0", true, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0x0000},
        {"decay: a positive value loses 2 after bit 0 is cleared", true, 0x0105, 0x0105, 0x0105, 0x0105, 0x0102},
        {"decay: a negative value gains 2", true, 0xF000, 0xF000, 0xF000, 0xF000, 0xF002},
    };
    for (const AverageCase& c : cases) {
        RainDrops fresh{platform};
        // The first step, i = 4960, reads words 4800, 4959, 4961 and 5120.
        fresh.setWord(4800, c.above);
        fresh.setWord(4959, c.left);
        fresh.setWord(4961, c.right);
        fresh.setWord(5120, c.below);
        c.decay ? fresh.decayWater() : fresh.smoothWater();
        EXPECT_EQ(fresh.word(kRow29), c.expected) << c.what;
    }
}

TEST_F(RainFixture, AveragingRunsInPlaceInOrderSoEachStepReadsItsLeftNeighboursNewValue) {
    rain.setWord(4800, 0x4000);
    rain.smoothWater();
    // Step 4960 writes 1000h to w[4961]; step 4962 reads it as its left neighbour, and so on:
    // a pass that read only old values would leave every step after the first at 0.
    const std::uint16_t expected[] = {0x1000, 0, 0x0400, 0, 0x0100, 0, 0x0040, 0, 0x0010};
    for (std::size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(rain.word(kRow29 + k), expected[k]) << k;
}

TEST_F(RainFixture, AveragingTouchesOnlyBytes9280To53751) {
    std::mt19937 random(5);
    auto& water = rain.block().waterBuffer;
    for (auto& b : water) b = std::uint8_t(random());
    RainDrops other{platform};
    auto& otherWater = other.block().waterBuffer;
    otherWater = water;
    for (std::size_t b = 0; b < water.size(); ++b)
        if (b < 9280 || b > 53751) otherWater[b] = std::uint8_t(~water[b]);
    const auto before = water;
    const auto otherBefore = otherWater;

    for (bool decay : {false, true}) {
        decay ? rain.decayWater() : rain.smoothWater();
        decay ? other.decayWater() : other.smoothWater();
    }
    for (std::size_t b = 0; b < water.size(); ++b) {
        if (b < 9280 || b > 53751) {
            ASSERT_EQ(water[b], before[b]) << "byte " << b << " written";
            ASSERT_EQ(otherWater[b], otherBefore[b]) << "byte " << b << " written";
        } else {
            ASSERT_EQ(water[b], otherWater[b]) << "byte " << b << " depends on a byte outside the band";
        }
    }
    EXPECT_NE(water[9280], before[9280]) << "the first word of row 29 is written";
    EXPECT_NE(water[53751], before[53751]) << "the last word the averaging writes is word 26875";
}

TEST_F(RainFixture, FieldIsSixtyFourThousandBytesAndStartsStill) {
    const auto& block = rain.block();
    EXPECT_EQ(block.waterBuffer.size(), 64000u);
    EXPECT_TRUE(std::all_of(block.waterBuffer.begin(), block.waterBuffer.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(block.rainFrames, 0u);
    // The palette's black entries, so that words near zero show black.
    for (int entry : {0, 1, 127, 128, 129, 253, 254, 255})
        EXPECT_EQ(block.rainPalette[entry * 3] | block.rainPalette[entry * 3 + 1] | block.rainPalette[entry * 3 + 2],
                  0);
    EXPECT_EQ(block.rainPalette[63 * 3], 55);
}

} // namespace
