#include "tests/tools/source.h"
#include "tools/sinetable/sinetable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tools::sinetable::buildRowWave;
using tools::sinetable::buildSineTable;

using velquist::test::readSourceFile;

int word(const std::vector<std::uint8_t>& bytes, int i, bool isSigned) {
    const auto w = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return isSigned ? static_cast<std::int16_t>(w) : w;
}

TEST(SineTable, RebuildsTheCommittedFilesByteForByte) {
    EXPECT_EQ(buildSineTable(), readSourceFile("data/sine_table.bin"));
    EXPECT_EQ(buildRowWave(), readSourceFile("data/row_wave.bin"));
}

TEST(SineTable, HoldsAQuarterTurnBeyondOneTurnSoCosinesNeedNoWrap) {
    const auto t = buildSineTable();
    ASSERT_EQ(t.size(), 1280u * 2);
    struct Case {
        int entry, value;
    };
    // 128 sin(2 pi i / 1024) to the nearest integer.
    for (Case c : {Case{0, 0},
                   {1, 1},
                   {85, 64},
                   {128, 91},
                   {256, 128},
                   {512, 0},
                   {640, -91},
                   {768, -128},
                   {1000, -19},
                   {1024, 0},
                   {1280 - 1, 128}}) {
        EXPECT_EQ(word(t, c.entry, true), c.value) << "entry " << c.entry;
    }
    for (int a = 0; a < 1024; ++a) EXPECT_EQ(word(t, a + 256, true), word(t, (a + 256) % 1024, true)) << a;
}

TEST(RowWave, IsTheByteOffsetOfARowFromOneTo99) {
    const auto w = buildRowWave();
    ASSERT_EQ(w.size(), 1024u * 2);
    EXPECT_EQ(word(w, 0, false), 80 * 50);
    EXPECT_EQ(word(w, 256, false), 80 * 99);
    EXPECT_EQ(word(w, 768, false), 80 * 1);
    for (int i = 0; i < 1024; ++i) {
        const int v = word(w, i, false);
        EXPECT_EQ(v % 80, 0) << i;
        EXPECT_GE(v / 80, 1) << i;
        EXPECT_LE(v / 80, 99) << i;
    }
}

} // namespace
