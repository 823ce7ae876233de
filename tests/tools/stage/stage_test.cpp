/*
 * Checks the stage's logo and palette, both built from text sources. Small sources made up in the
 * tests show how text becomes planar bytes and which errors are refused. The committed binaries
 * are compared with a fresh build and then examined for their colours. Logo checks go through
 * logoPixel, which undoes the planar layout of the 112 by 25 picture.
 */
#include "tests/tools/source.h"
#include "tools/stage/stage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace tools::stage;

using velquist::test::readSource;
using velquist::test::readSourceFile;

// Pixel (x, y) of the planar logo: plane 3's block comes first.
int logoPixel(const std::vector<std::uint8_t>& logo, int x, int y) {
    // Pixel (5, 2) is in plane 1, so in block 2, at byte 2 * 28 + 1 = 57 of that block.
    return logo[(3 - x % 4) * kLogoPlaneBytes + y * 28 + x / 4];
}

TEST(Stage, RebuildsTheCommittedFilesByteForByte) {
    EXPECT_EQ(buildLogo(readSource("tools/stage/logo.txt")), readSourceFile("data/logo.bin"));
    EXPECT_EQ(buildStagePalette(readSource("tools/stage/palette.txt")), readSourceFile("data/stage_palette.bin"));
}

TEST(Stage, LogoIsPlanarWithPlaneThreeFirst) {
    std::string text;
    for (int y = 0; y < 25; ++y) {
        std::string row(112, '.');
        // The eight legal colour digits, without 7, cover two bytes in each plane. The dots
        // elsewhere let the row's background through.
        if (y == 2) row.replace(0, 8, "01234568");
        text += row + "\n";
    }
    const auto logo = buildLogo("; a comment line\n" + text);
    ASSERT_EQ(logo.size(), 2800u);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(logoPixel(logo, x, 2), std::string("01234568")[x] - '0') << x;
    EXPECT_EQ(logo[0 * kLogoPlaneBytes + 2 * 28 + 0], 3) << "plane 3, row 2, byte 0 is pixel x = 3";
    EXPECT_EQ(logo[3 * kLogoPlaneBytes + 2 * 28 + 1], 4) << "plane 0, row 2, byte 1 is pixel x = 4";
    EXPECT_EQ(logoPixel(logo, 50, 9), 6) << "band behind rows 0-9";
    EXPECT_EQ(logoPixel(logo, 50, 10), 8) << "the line behind row 10";
    EXPECT_EQ(logoPixel(logo, 50, 11), 0) << "black behind rows 11-24";
}

TEST(Stage, BuiltInLogoShowsLettersInGreysOverItsBackgrounds) {
    const auto logo = readSourceFile("data/logo.bin");
    ASSERT_EQ(logo.size(), 2800u);
    std::set<int> greys;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 112; ++x) {
            const int c = logoPixel(logo, x, y);
            // 7 is the one value up to 8 that a logo may not hold.
            EXPECT_TRUE(c <= 6 || c == 8) << x << "," << y;
            if (c >= 1 && c <= 5) greys.insert(c);
        }
    EXPECT_EQ(greys.size(), 5u) << "all five greys shade the lettering";
    // The outermost columns must show pure background, so no letter touches either edge.
    for (int y = 0; y < 25; ++y) EXPECT_EQ(logoPixel(logo, 0, y), logoBackground(y)) << "left edge, row " << y;
    for (int y = 0; y < 25; ++y) EXPECT_EQ(logoPixel(logo, 111, y), logoBackground(y)) << "right edge, row " << y;
}

TEST(Stage, RejectsMalformedSources) {
    const std::string row(112, '.');
    std::string rows24;
    // One row short of a full logo, so each case below adds a last row with a single thing wrong.
    for (int y = 0; y < 24; ++y) rows24 += row + "\n";
    EXPECT_THROW(buildLogo(rows24), SourceError) << "24 rows";
    EXPECT_THROW(buildLogo(rows24 + row + ".\n"), SourceError) << "113 columns";
    EXPECT_THROW(buildLogo(rows24 + "7" + row.substr(1) + "\n"), SourceError) << "colour 7";
    // The same row with a legal digit passes, which shows that the colour alone caused the refusal
    // above.
    EXPECT_NO_THROW(buildLogo(rows24 + "8" + row.substr(1) + "\n"));
    std::string entries31;
    for (int i = 0; i < 31; ++i) entries31 += "1 2 3\n";
    EXPECT_THROW(buildStagePalette(entries31), SourceError) << "31 entries";
    // This line makes the count a correct 32, leaving the value 64 as the only error.
    EXPECT_THROW(buildStagePalette(entries31 + "1 2 64\n"), SourceError) << "a value above 63";
    EXPECT_THROW(buildStagePalette(entries31 + "1 2\n"), SourceError) << "two values";
    // The last byte is the third value of entry 31, so the trailing note was not read as data.
    EXPECT_EQ(buildStagePalette(entries31 + "4 5 6 ; note\n").back(), 6);
}

TEST(Stage, PaletteHoldsTheBandTheLinesAndTheDepthRamp) {
    const auto p = readSourceFile("data/stage_palette.bin");
    ASSERT_EQ(p.size(), 96u);
    auto entry = [&](int i) { return std::vector<int>{p[3 * i], p[3 * i + 1], p[3 * i + 2]}; };
    EXPECT_EQ(entry(6), (std::vector<int>{0, 5, 13}));
    EXPECT_EQ(entry(8), (std::vector<int>{63, 9, 21}));
    EXPECT_EQ(entry(16), (std::vector<int>{0, 11, 27}));
    EXPECT_EQ(entry(31), (std::vector<int>{56, 56, 56}));
    // Starts at 17 because entry 16 is the foot of the ramp. Each of the three values must grow at
    // every step, so no two depths share a colour.
    for (int i = 17; i < 32; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_GT(p[3 * i + c], p[3 * (i - 1) + c]) << "the ramp rises, entry " << i;
}

} // namespace
