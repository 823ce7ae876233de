/*
 * Generates the five point sets and checks them as data and as geometry. The first test compares
 * their encoding with the committed bytes; the others rebuild the sets and look at the integer
 * coordinates directly. Shape checks allow about one unit of error because rounding to integers
 * moves a point off its ideal surface.
 */
#include "tests/tools/source.h"
#include "tools/pointsets/pointsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tools::pointsets::buildPointSets;
using tools::pointsets::Point;

using velquist::test::readSourceFile;

double length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

TEST(PointSets, RebuildTheCommittedFileByteForByte) {
    const auto built = tools::pointsets::encodePointSets(buildPointSets());
    // 1536 bytes a set is 6 for each of its 256 points.
    ASSERT_EQ(built.size(), 5u * 1536);
    EXPECT_EQ(built, readSourceFile("data/point_sets.bin"));
}

TEST(PointSets, StayInsideTheCubeAndNearTheOrigin) {
    const auto sets = buildPointSets();
    for (int s = 0; s < 5; ++s) {
        for (const Point& p : sets[s]) {
            for (int c : {p.x, p.y, p.z}) {
                EXPECT_GE(c, -100) << "set " << s + 1;
                EXPECT_LE(c, 100) << "set " << s + 1;
            }
            // A corner of the cube lies 173.2 from the origin, so this bound keeps points out of
            // the corners.
            EXPECT_LE(length(p.x, p.y, p.z), 165.0) << "set " << s + 1;
        }
    }
}

TEST(PointSets, HaveTheirShapes) {
    const auto sets = buildPointSets();
    int octants[8] = {};
    // Each sign gives one bit, with zero counted as positive: (5, -3, 0) falls in octant 1 + 0 + 4
    // = 5. An even fill would put 32 points in each.
    for (const Point& p : sets[0]) ++octants[(p.x >= 0) + 2 * (p.y >= 0) + 4 * (p.z >= 0)];
    for (int n : octants) EXPECT_GE(n, 24) << "the cube is filled evenly";
    for (const Point& p : sets[1]) EXPECT_NEAR(length(p.x, p.y, p.z), 100.0, 1.0) << "sphere";
    // The tube runs along z, with its axis at y = 50.
    for (const Point& p : sets[2]) EXPECT_NEAR(length(p.x, p.y - 50, 0), 50.0, 1.0) << "tube";
    int onWall = 0;
    for (const Point& p : sets[3]) {
        const double r = length(p.x, 0, p.z);
        EXPECT_LE(r, 100.8) << "cylinder";
        onWall += r >= 99.0;
    }
    // The integer division gives 85, so 79 to 91 points pass.
    EXPECT_NEAR(onWall, 256 / 3, 6) << "a third of the cylinder's cloud is on its wall";
    for (const Point& p : sets[4]) EXPECT_NEAR(length(p.x, p.y, 0), std::abs(p.z), 1.0) << "double cone";
}

TEST(PointSets, NoTwoPointsOfASetCoincide) {
    const auto sets = buildPointSets();
    for (int s = 0; s < 5; ++s)
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < i; ++j) {
                const Point a = sets[s][i], b = sets[s][j];
                EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z) << "set " << s + 1 << " points " << j << ", " << i;
            }
}

} // namespace
