#include "graphics/object.h"

#include "graphics/tables.h"
#include "native/machine_platform.h"
#include "tests/graphics/cube.h"
#include "tests/graphics/pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using graphics::Vector3;
using graphics::VectorObject;
using graphics_test::cube;
constexpr std::uint8_t E = graphics::kLoopEnd;

TEST(SineTable, HoldsOneAndAQuarterTurnsAt128) {
    EXPECT_EQ(graphics::sineTable[0], 0);
    EXPECT_EQ(graphics::sineTable[128], 91); // 90.51
    EXPECT_EQ(graphics::sineTable[256], 128);
    EXPECT_EQ(graphics::sineTable[768], -128);
    EXPECT_EQ(graphics::sineTable[1279], 128) << "the cosine of angle 1023";
}

TEST(IntegerSqrt, ComesDownFromAboveAndMayStopOneHigh) {
    struct Case {
        std::uint32_t s, root;
    };
    for (Case c : {Case{100000000, 10001}, {207360000, 14401}, {16, 4}, {3, 2}, {0, 0}, {1, 1}, {2, 2}})
        EXPECT_EQ(graphics::integerSqrt(c.s), c.root) << c.s;
    for (std::uint64_t s = 1; s < 0xFFFFFFFFull; s = s * 3 + 7) {
        std::uint64_t r = graphics::integerSqrt(std::uint32_t(s));
        std::uint64_t exact = std::uint64_t(std::sqrt(double(s)));
        ASSERT_TRUE(r == exact || r == exact + 1) << s;
        if (r == exact + 1) { EXPECT_LT(r * r - s, 2 * r) << s; }
    }
}

TEST(FaceNormals, AFaceOfSide120IsLength255) {
    VectorObject o = cube();
    graphics::computeFaceNormals(o);
    EXPECT_EQ(o.faceNormals[0], (Vector3{0, 0, 255}));
    EXPECT_EQ(o.faceNormals[1], (Vector3{0, 0, -255}));
    EXPECT_EQ(o.faceNormals[2], (Vector3{255, 0, 0}));
    EXPECT_EQ(o.faceNormals[3], (Vector3{-255, 0, 0}));
    EXPECT_EQ(o.faceNormals[4], (Vector3{0, 255, 0}));
    EXPECT_EQ(o.faceNormals[5], (Vector3{0, -255, 0}));
}

TEST(FaceNormals, LongEdgesAreHalvedBeforeTheRoot) {
    // Edges of 200 and 300 give a cross product of 60,000: halved once, then scaled to 256.
    constexpr std::array<Vector3, 3> tri{{{0, 0, 0}, {200, 0, 0}, {0, 300, 0}}};
    constexpr std::array<std::uint8_t, 6> loop{1, 0, 1, 2, 0, E};
    constexpr std::array<std::uint8_t, 2> order{1, 0};
    constexpr std::array<std::uint8_t, 1> colour{32};
    VectorObject o = graphics::makeVectorObject({tri, loop, order, colour, {0, 0, 0}, {0, 0, 0}});
    graphics::computeFaceNormals(o);
    // 30,000 squared is 900,000,000, whose root from above is 30,001.
    EXPECT_EQ(o.faceNormals[0], (Vector3{0, 0, 255}));
}

TEST(RotatePoint, NegatesYThenTurnsAboutZYXRoundingDown) {
    VectorObject o = cube();
    EXPECT_EQ(graphics::rotatePoint(o, {10, 20, 30}), (Vector3{10, -20, 30}));
    o.angleZ = 256; // a quarter turn about z: (x, -y) becomes (y, x)
    EXPECT_EQ(graphics::rotatePoint(o, {10, 20, 30}), (Vector3{20, 10, 30}));
    o.angleZ = o.angleY = o.angleX = 128; // sines and cosines 91
    EXPECT_EQ(graphics::rotatePoint(o, {100, 0, 0}), (Vector3{50, 14, 86}));
    EXPECT_EQ(graphics::rotatePoint(o, {-100, 0, 0}), (Vector3{-52, -15, -89}));
}

TEST(ProjectVertices, SeesTheModelFrom400AtFocalLength200) {
    constexpr std::array<Vector3, 3> points{{{100, 0, 0}, {100, 100, -200}, {0, -20, 0}}};
    constexpr std::array<std::uint8_t, 2> noFaces{0, E};
    constexpr std::array<std::uint8_t, 1> order{0};
    VectorObject o = graphics::makeVectorObject({points, noFaces, order, {}, {0, 0, 0}, {0, 0, 0}});
    graphics::projectVertices(o, graphics::kPage1, 0, -400);
    EXPECT_EQ(o.projectedPage1[0], (graphics::ScreenPoint{50, 0}));
    EXPECT_EQ(o.projectedPage1[1], (graphics::ScreenPoint{34, -34})); // 100 - 66 and -100 + 66
    EXPECT_EQ(o.projectedPage0[0], graphics::kNotDrawn);
    // objectY is added after the rotation: model y 20 is screen y -20, plus 400, at d 400.
    graphics::projectVertices(o, graphics::kPage0, 400, -400);
    EXPECT_EQ(o.projectedPage0[2], (graphics::ScreenPoint{0, 210}));
}

TEST(FrontFacing, ByTheWindingOfTheProjectedLoop) {
    VectorObject o = cube();
    EXPECT_FALSE(graphics::isFrontFacing(o, 0, o.projectedPage0)) << "nothing drawn yet: zero area";
    graphics::projectVertices(o, graphics::kPage0, 0, -400);
    std::vector<bool> front;
    for (int f = 0; f < 6; ++f) front.push_back(graphics::isFrontFacing(o, f, o.projectedPage0));
    // Straight on, only the front face; the sides are seen from inside their planes.
    EXPECT_EQ(front, (std::vector<bool>{true, false, false, false, false, false}));
    // High above the centre, the bottom face shows as well.
    graphics::projectVertices(o, graphics::kPage0, -300, -400);
    EXPECT_TRUE(graphics::isFrontFacing(o, 5, o.projectedPage0));
    EXPECT_FALSE(graphics::isFrontFacing(o, 4, o.projectedPage0));
}

TEST(FaceShade, FollowsTheRotatedNormalAndObjectY) {
    VectorObject o = cube();
    struct Case {
        std::int16_t nz, objectY;
        std::uint8_t shade;
    };
    for (Case c : {Case{255, 0, 15},
                   {240, 0, 15},
                   {239, 0, 14},
                   {16, 0, 1},
                   {15, 0, 0},
                   {0, 0, 0},
                   {15, 300, 0},
                   {-1, 0, 15},
                   {-16, 0, 15},
                   {-255, 125, 15},
                   {-255, -125, 15},
                   {-1, 126, 0},
                   {-1, -126, 0},
                   {-200, 398, 0}}) {
        o.rotatedNormals[0] = {0, 0, c.nz};
        EXPECT_EQ(graphics::faceShade(o, 0, c.objectY), c.shade) << c.nz << " at " << c.objectY;
    }
}

TEST(RotateNormals, TurnsTheModelNormalsWithTheObject) {
    // A quarter turn about y (sine 128, cosine 0): (x, z) becomes (-z, x). The front's normal
    // (0, 0, 255) turns to the left, the right side's (255, 0, 0) to the viewer; the top's
    // (0, 255, 0) keeps its axis, its y negated.
    VectorObject o = cube(0, 256, 0);
    graphics::computeFaceNormals(o);
    graphics::rotateNormals(o);
    EXPECT_EQ(o.rotatedNormals[0], (Vector3{-255, 0, 0}));
    EXPECT_EQ(o.rotatedNormals[2], (Vector3{0, 0, 255}));
    EXPECT_EQ(o.rotatedNormals[4], (Vector3{0, -255, 0}));
}

TEST(Angles, GrowByTheirSpeedsAndWrapAt1024) {
    VectorObject o = cube(1023, 1022, 0);
    o.angleSpeeds = {1, 2, -1};
    graphics::advanceAngles(o);
    EXPECT_EQ(o.angleZ, 0);
    EXPECT_EQ(o.angleY, 0);
    EXPECT_EQ(o.angleX, 1023);
}

} // namespace
