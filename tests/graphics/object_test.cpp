#include "graphics/object.h"

#include "graphics/tables.h"
#include "native/machine_platform.h"
#include "tests/graphics/pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using graphics::Vector3;
using graphics::VectorObject;

// A cube of side 120, faces counter-clockwise seen from outside: front (z+), back, right, left,
// top, bottom.
constexpr std::array<Vector3, 8> kCube{{{-60, -60, 60},
                                        {60, -60, 60},
                                        {60, 60, 60},
                                        {-60, 60, 60},
                                        {-60, -60, -60},
                                        {60, -60, -60},
                                        {60, 60, -60},
                                        {-60, 60, -60}}};
constexpr std::uint8_t E = graphics::kLoopEnd;
constexpr std::array<std::uint8_t, 37> kCubeFaces{6,          0, 1, 2, 3, 0, E, 5, 4, 7, 6, 5, E, 1, 5, 6, 2, 1, E,
                                                  4, 0, 3, 7, 4, E, 3, 2, 6, 7, 3, E, 4, 5, 1, 0, 4, E};
constexpr std::array<std::uint8_t, 7> kCubeOrder{6, 0, 1, 2, 3, 4, 5};
constexpr std::array<std::uint8_t, 6> kCubeColours{32, 32, 32, 48, 48, 48};

VectorObject cube(std::uint16_t angleZ = 0, std::uint16_t angleY = 0, std::uint16_t angleX = 0) {
    return graphics::makeVectorObject({kCube, kCubeFaces, kCubeOrder, kCubeColours, {angleZ, angleY, angleX}, {1, 2, 3}});
}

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
        if (r == exact + 1) {
            EXPECT_LT(r * r - s, 2 * r) << s;
        }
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
    for (Case c : {Case{255, 0, 15}, {240, 0, 15}, {239, 0, 14}, {16, 0, 1}, {15, 0, 0}, {0, 0, 0},
                   {15, 300, 0}, {-1, 0, 15}, {-16, 0, 15}, {-255, 125, 15}, {-255, -125, 15},
                   {-1, 126, 0}, {-1, -126, 0}, {-200, 398, 0}}) {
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

// The double-buffered frame on the VGA: each page keeps its own positions, and the erase pass
// refills exactly what was drawn there before.
class ObjectFrames : public ::testing::Test {
  protected:
    void SetUp() override { graphics::setUnchainedMode(platform, 0); }
    pc::Machine m;
    native::MachinePlatform platform{m, 0x1000};
    graphics::Rasteriser raster{platform, graphics::kFinaleRasteriser};
};

TEST_F(ObjectFrames, TheFirstErasePassOnEachPageRepaintsNothing) {
    VectorObject o = cube(10, 20, 30);
    graphics::computeFaceNormals(o);
    graphics::drawObjectFrame(o, graphics::kPage1, 0, raster);
    graphics::drawObjectFrame(o, graphics::kPage0, 0, raster);
    for (std::uint16_t page : {graphics::kPage0, graphics::kPage1}) {
        std::vector<std::uint8_t> p = graphics_test::readPage(m, page);
        EXPECT_EQ(std::count(p.begin(), p.end(), 4), 0) << "no background fill before anything was drawn";
        EXPECT_GT(std::count_if(p.begin(), p.end(), [](std::uint8_t c) { return c >= 32 && c < 64; }), 2000);
    }
}

TEST_F(ObjectFrames, NothingIsLeftBehindOnAPage) {
    VectorObject o = cube(10, 20, 30);
    o.angleSpeeds = {5, 9, 13};
    graphics::computeFaceNormals(o);
    std::int16_t y = 40;
    for (int frame = 1; frame <= 9; ++frame, y = std::int16_t(y - 6))
        graphics::drawObjectFrame(o, frame % 2 ? graphics::kPage1 : graphics::kPage0, y, raster);
    // Frame 9 on page 1; draw its image alone on page 0 (cleared) from the same state.
    VectorObject alone = o;
    alone.projectedPage0.fill(graphics::kNotDrawn);
    alone.angleZ = std::uint16_t(alone.angleZ - 5);
    alone.angleY = std::uint16_t(alone.angleY - 9);
    alone.angleX = std::uint16_t(alone.angleX - 13);
    graphics::writeIndexed(platform, graphics::kSequencer, 0x02, 0x0F);
    for (std::uint16_t off = 0; off < 0x4B00; ++off) m.memory().write8(graphics::kPage0, off, 0);
    graphics::drawObjectFrame(alone, graphics::kPage0, std::int16_t(y + 6), raster);

    std::vector<std::uint8_t> page1 = graphics_test::readPage(m, graphics::kPage1);
    std::vector<std::uint8_t> reference = graphics_test::readPage(m, graphics::kPage0);
    for (std::size_t i = 0; i < page1.size(); ++i) {
        if (reference[i] != 0) {
            ASSERT_EQ(page1[i], reference[i]) << "pixel " << i % 320 << ", " << i / 320;
        } else {
            ASSERT_TRUE(page1[i] == 0 || page1[i] == 4) << "left behind at " << i % 320 << ", " << i / 320;
        }
    }
}

} // namespace
