/*
 * Checks a palette of 256 three-byte entries holding two ramps, one in entries 0-127 and one in
 * 128-255. Each ramp rises from black over 64 entries and falls back over the next 64. The tests
 * compare the whole table with the committed bytes, then pin the dark ends, the peaks and the
 * steps between them.
 */
#include "tests/tools/source.h"
#include "tools/ramppalette/ramppalette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tools::ramppalette::buildRampPalette;

using velquist::test::readSourceFile;

TEST(RampPalette, RebuildsTheCommittedFileByteForByte) {
    const auto built = buildRampPalette();
    const auto committed = readSourceFile("data/ramp_palette.bin");
    // Must hold before the comparison, which takes its length from the built palette alone.
    ASSERT_EQ(committed.size(), 768u);
    EXPECT_TRUE(std::equal(built.begin(), built.end(), committed.begin()));
}

TEST(RampPalette, WordsNearZeroShowBlack) {
    const auto p = buildRampPalette();
    for (int entry : {0, 1, 127, 128, 129, 253, 254, 255}) {
        // The OR is zero only if all three guns are.
        EXPECT_EQ(p[entry * 3] | p[entry * 3 + 1] | p[entry * 3 + 2], 0) << "entry " << entry;
    }
}

TEST(RampPalette, RampsPeakAtPinkAndLavender) {
    const auto p = buildRampPalette();
    struct Peak {
        int entry;
        std::uint8_t r, g, b;
    };
    // The mirrored fall repeats the top colour, so each peak spans two entries: 63 and 64, 191 and
    // 192.
    for (const Peak& k : {Peak{63, 55, 47, 51}, Peak{64, 55, 47, 51}, Peak{191, 51, 47, 55}, Peak{192, 51, 47, 55}}) {
        EXPECT_EQ(p[k.entry * 3], k.r) << k.entry;
        EXPECT_EQ(p[k.entry * 3 + 1], k.g) << k.entry;
        EXPECT_EQ(p[k.entry * 3 + 2], k.b) << k.entry;
    }
}

// Each rise never steps down or jumps by more than two levels, and each fall mirrors its rise.
TEST(RampPalette, RampsAreSmoothAndFallsMirrorRises) {
    const auto p = buildRampPalette();
    for (int rise : {0, 128}) {
        for (int t = 1; t < 64; ++t) {
            for (int gun = 0; gun < 3; ++gun) {
                const int prev = p[(rise + t - 1) * 3 + gun];
                const int cur = p[(rise + t) * 3 + gun];
                EXPECT_GE(cur, prev) << "entry " << rise + t;
                EXPECT_LE(cur - prev, 2) << "entry " << rise + t;
                // For t = 1 entry 126 must equal entry 1; for t = 63 entry 64 must equal entry 63.
                EXPECT_EQ(p[(rise + 127 - t) * 3 + gun], cur) << "entry " << rise + 127 - t;
            }
        }
    }
}

} // namespace
