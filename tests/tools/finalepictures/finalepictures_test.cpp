#include "tests/tools/source.h"
#include "tools/finalepictures/finalepictures.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tools::finalepictures;

using velquist::test::readSource;

std::vector<std::uint8_t> committed(const std::string& name) {
    const std::string s = readSource("data/" + name);
    return {s.begin(), s.end()};
}

TEST(FinalePictures, CommittedFilesAreTheGeneratorsOutput) {
    EXPECT_EQ(buildPalette(readSource("tools/finalepictures/palette.txt")), committed("finale_palette.bin"));
    const Picture upper = drawPicture(readSource("tools/finalepictures/upper.txt"));
    const Picture lower = drawPicture(readSource("tools/finalepictures/lower.txt"));
    EXPECT_EQ(upper.width, 100);
    EXPECT_EQ(upper.height, 88);
    EXPECT_EQ(lower.width, 104);
    EXPECT_EQ(lower.height, 132);
    EXPECT_EQ(toPlanes(upper), committed("upper_picture.bin"));
    EXPECT_EQ(toPlanes(lower), committed("lower_picture.bin"));
}

int brightness(const std::vector<std::uint8_t>& p, int entry) {
    return p[entry * 3] + p[entry * 3 + 1] + p[entry * 3 + 2];
}

TEST(FinalePictures, PaletteKeepsItsRoles) {
    const auto p = committed("finale_palette.bin");
    ASSERT_EQ(p.size(), 192u);
    EXPECT_EQ(brightness(p, 0), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[3 + k], p[12 + k]) << "1 and 4 are one background";
    struct Ramp {
        int first, last;
    };
    for (const Ramp r : {Ramp{8, 15}, Ramp{16, 31}, Ramp{32, 47}, Ramp{48, 63}})
        for (int e = r.first + 1; e <= r.last; ++e) EXPECT_GT(brightness(p, e), brightness(p, e - 1)) << "entry " << e;
    for (int e = 16; e <= 31; ++e) {
        const auto [lo, hi] = std::minmax({p[e * 3], p[e * 3 + 1], p[e * 3 + 2]});
        EXPECT_LE(hi - lo, 4) << "entry " << e << " is a grey";
    }
    EXPECT_GT(brightness(p, 8), brightness(p, 1) + 20) << "the darkest ink stands off the background";
}

// Both pictures are shaded in the grey ramp with a few picture colours, on the background colour.
TEST(FinalePictures, PicturesUseOnlyPictureColoursAndMuchOfTheGreyRamp) {
    const std::set<int> allowed{0, 2, 3, 4, 5, 6, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    for (const char* name : {"upper_picture.bin", "lower_picture.bin"}) {
        std::set<int> used;
        for (std::uint8_t c : committed(name)) used.insert(c);
        for (int c : used) EXPECT_TRUE(allowed.count(c)) << name << " colour " << c;
        int greys = 0;
        for (int c = 16; c <= 31; ++c) greys += int(used.count(c));
        EXPECT_GE(greys, 10) << name;
        EXPECT_TRUE(used.count(kBackground)) << name;
    }
}

TEST(FinalePictures, PlaneBlocksRunFromPlaneThreeWithEveryFourthPixel) {
    const Picture p = drawPicture("size 8 2\nstar 0 0 10\nstar 3 0 13\nstar 4 1 14\nstar 7 1 17\n");
    // Plane 3: pixels 3 and 7 of each row; then planes 2, 1, 0.
    const std::vector<std::uint8_t> expected{13, 4, 4, 17, 4, 4, 4, 4, 4, 4, 4, 4, 10, 4, 4, 14};
    EXPECT_EQ(toPlanes(p), expected);
}

TEST(FinalePictures, MalformedSourcesAreRefused) {
    const char* pictures[] = {
        "poly flat 2 at 0 0 4 0 4 4\n",       // no size first
        "size 10 8\n",                        // not a whole number of plane bytes
        "size 8 8\ncrater 1 1 1\n",           // a crater without its sphere
        "size 8 8\npoly flat 2 at 0 0 4 0\n", // two corners
        "size 8 8\npoly across 0 8 x at 0 0 8 0 8 8\n",
        "size 8 8\nblob 1 1\n",
        // colours past the palette's 64 entries
        "size 8 8\ndisc flat 100 at 2 2 3\n",
        "size 8 8\ndisc dither 2 64 0.5 at 2 2 3\n",
        "size 8 8\npoly down 0 8 2 3 64 at 0 0 8 0 8 8\n",
        "size 8 8\nstar 1 1 64\n",
    };
    for (const char* s : pictures) EXPECT_THROW(drawPicture(s), std::runtime_error) << s;
    EXPECT_THROW(buildPalette("set 64 0 0 0\n"), std::runtime_error);
    EXPECT_THROW(buildPalette("set 1 0 64 0\n"), std::runtime_error);
    EXPECT_THROW(buildPalette("ramp 9 8 0 0 0 1 1 1\n"), std::runtime_error);
}

// The preview is as tall as the taller picture, whichever of the two it is, and shows all of it.
TEST(FinalePictures, PreviewHoldsBothPicturesWhicheverIsTaller) {
    const auto palette = buildPalette("set 2 63 0 0\n");
    const Picture tall = drawPicture("size 8 8\nstar 0 7 2\n");
    const Picture shortOne = drawPicture("size 8 4\n");
    for (const bool upperIsTaller : {true, false}) {
        const Picture& upper = upperIsTaller ? tall : shortOne;
        const Picture& lower = upperIsTaller ? shortOne : tall;
        const auto ppm = preview(palette, upper, lower);
        const std::string header = "P6 48 16 255\n";
        ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + long(header.size())), header);
        ASSERT_EQ(ppm.size(), header.size() + 48 * 16 * 3);
        // The last row's star of the tall picture, at twice its size, in red.
        const std::size_t left = upperIsTaller ? 0 : 2 * (8 + 8);
        const std::size_t at = header.size() + 3 * (15 * 48 + left);
        EXPECT_EQ(std::vector<std::uint8_t>(ppm.begin() + long(at), ppm.begin() + long(at) + 6),
                  (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0}))
            << (upperIsTaller ? "upper" : "lower") << " taller";
    }
}

} // namespace
