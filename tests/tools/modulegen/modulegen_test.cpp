// The show's module: rebuilt from its score byte for byte, of the form the show reads, with clean
// samples, loop commands where the bars are marked, and a pluck tuned to its note. How it plays is
// in played_test.cpp.
#include "player/engine.h"
#include "tests/tools/modulegen/fundamental.h"
#include "tests/tools/source.h"
#include "tools/lzwpack/lzwpack.h"
#include "tools/modulegen/module.h"
#include "tools/modulegen/pitch.h"
#include "tools/modulegen/score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tools::modulegen;

using velquist::test::readSource;
using velquist::test::readSourceFile;

class ShowModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        score_ = new Score(parseScore(readSource("data/module.score")));
        module_ = new std::vector<std::uint8_t>(buildModule(*score_));
    }
    static void TearDownTestSuite() {
        delete score_;
        delete module_;
    }
    static const Score& score() { return *score_; }
    static const std::vector<std::uint8_t>& module() { return *module_; }

    static std::uint16_t word(std::size_t at) {
        return static_cast<std::uint16_t>(module()[at] << 8 | module()[at + 1]);
    }
    // A cell as the replayer reads it.
    static player::Cell cell(int pattern, int row, int channel) {
        const std::uint8_t* b =
            module().data() + kHeaderBytes + pattern * kPatternBytes + (row * kChannels + channel) * 4;
        return player::decodeCell(b[0], b[1], b[2], b[3]);
    }

  private:
    static inline Score* score_ = nullptr;
    static inline std::vector<std::uint8_t>* module_ = nullptr;
};

TEST_F(ShowModule, RebuildsTheCommittedModuleAndItsPackedBlock) {
    EXPECT_EQ(module(), readSourceFile("data/module.mod"));
    const auto packed = readSourceFile("data/module.lzw");
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0] | packed[1] << 8, 7170); // the length word is the unpacked size
    EXPECT_EQ(tools::lzwpack::pack(module()), packed);
}

TEST_F(ShowModule, HasTheFormTheShowReads) {
    ASSERT_EQ(module().size(), 7170u); // 1084 + 2 x 1024 + 1644 + 902 + 1492
    EXPECT_EQ(std::string(module().begin() + 1080, module().begin() + 1084), "M.K.");
    EXPECT_EQ(module()[950], 3);
    EXPECT_EQ(module()[952], 0);
    EXPECT_EQ(module()[953], 1);
    EXPECT_EQ(module()[954], 1);
    EXPECT_TRUE(std::all_of(module().begin() + 955, module().begin() + 1080, [](std::uint8_t b) { return b == 0; }));
    const std::uint16_t lengthsInWords[4] = {822, 451, 746, 0};
    for (int i = 0; i < kSampleSlots; ++i) {
        const std::size_t header = 20 + 30 * static_cast<std::size_t>(i);
        EXPECT_EQ(word(header + 22), i < 4 ? lengthsInWords[i] : 0) << "sample " << i + 1;
        EXPECT_LE(module()[header + 25], 64) << "sample " << i + 1;
        EXPECT_EQ(word(header + 26), 0) << "sample " << i + 1 << " loop start";
        EXPECT_EQ(word(header + 28), 1) << "sample " << i + 1 << " loop length: one word, no loop";
    }
    const player::Cell first = cell(0, 0, 3);
    EXPECT_EQ(first.sample, 4); // the empty sample silences channel 3 from the start
    EXPECT_EQ(first.period, 0);
    EXPECT_EQ(module().size(), kHeaderBytes + 2 * kPatternBytes + 1644 + 902 + 1492);
    EXPECT_LE(module().size(), kModuleBufferBytes);
}

TEST_F(ShowModule, LoopCommandsStandOnlyWhereTheBarsAreMarked) {
    std::vector<std::string> loops;
    for (int p = 0; p < 2; ++p) {
        for (int row = 0; row < kRows; ++row) {
            for (int ch = 0; ch < kChannels; ++ch) {
                const player::Cell c = cell(p, row, ch);
                if (c.command == 0xE && c.parameter >> 4 == 6) {
                    loops.push_back(std::to_string(p) + ":" + std::to_string(row) + ":" + std::to_string(ch) + ":E6" +
                                    std::to_string(c.parameter & 0xF));
                }
            }
        }
    }
    const std::vector<std::string> expected{"0:0:2:E60",  "0:15:2:E63", "0:16:2:E60", "0:31:2:E63", "0:32:1:E60",
                                            "0:32:2:E60", "0:47:2:E63", "0:48:2:E60", "0:63:1:E61", "0:63:2:E63"};
    EXPECT_EQ(loops, expected);
}

TEST_F(ShowModule, SamplesAreCleanOneShots) {
    std::size_t at = kHeaderBytes + 2 * kPatternBytes;
    for (int length : {1644, 902, 1492}) {
        std::vector<int> s;
        for (int i = 0; i < length; ++i) s.push_back(static_cast<std::int8_t>(module()[at + i]));
        at += length;
        EXPECT_EQ(s.front(), 0) << length;
        EXPECT_EQ(s.back(), 0) << length; // the voice stops on silence
        int tail = 0, peak = 0;
        long sum = 0;
        for (int i = 0; i < length; ++i) {
            peak = std::max(peak, std::abs(s[i]));
            sum += s[i];
            if (i >= length - length / 50) tail = std::max(tail, std::abs(s[i]));
        }
        EXPECT_LE(tail, 1) << length << ": the last 2% fades to nothing";
        EXPECT_GE(peak, 100) << length << ": uses the 8 bits";
        EXPECT_LE(peak, 127) << length;
        EXPECT_LT(std::abs(static_cast<double>(sum) / length), 1.0) << length << ": no offset";
    }
}

// The pluck's own fundamental: at the rate at which the replayer plays C-2 it is C3.
TEST_F(ShowModule, PluckIsTunedToItsDesignNote) {
    const std::size_t start = kHeaderBytes + 2 * kPatternBytes + 1644 + 902;
    std::vector<double> s;
    for (int i = 0; i < 1000; ++i) s.push_back(static_cast<std::int8_t>(module()[start + i]));
    const double hz = velquist::test::fundamentalHz(s, playbackRateHz(428), 60.0, 400.0);
    EXPECT_NEAR(velquist::test::centsBetween(hz, 130.8128), 0.0, 1.0) << hz << " Hz";
}

} // namespace
