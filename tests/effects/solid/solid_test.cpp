#include "effects/solid/solid.h"

#include "effects/dotcloud/dotcloud.h"

#include "graphics/display.h"
#include "native/machine_platform.h"
#include "tests/graphics/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using effects::MorphingSolid;
using graphics_test::kHeight;
using graphics_test::kWidth;

constexpr std::uint8_t kBand = 6;
constexpr std::uint8_t kLine = 8;
constexpr std::uint8_t kLogo = 7;

// A stage like the dot cloud's: a band between two lines, a logo above it, on both pages.
void buildStage(pc::Machine& m) {
    native::MachinePlatform p{m, 0x1000};
    graphics::setUnchainedMode(p, 0);
    for (int plane = 0; plane < 4; ++plane) {
        graphics::writeIndexed(p, graphics::kSequencer, 0x02, std::uint8_t(1 << plane));
        for (std::uint16_t page : {graphics::kPage0, graphics::kPage1})
            for (int y = 0; y < kHeight; ++y)
                for (int b = 0; b < 80; ++b) {
                    std::uint8_t c = 0;
                    if (y == 40 || y == 199)
                        c = kLine;
                    else if (y > 40 && y < 199)
                        c = kBand;
                    else if (y >= 8 && y < 32 && b >= 20 && b < 60)
                        c = std::uint8_t(kLogo + ((b + y + plane) & 1) * 4);
                    m.memory().write8(page, std::uint16_t(y * 80 + b), c);
                }
    }
    graphics::writeIndexed(p, graphics::kSequencer, 0x02, 0x0F);
}

struct Recorded {
    int retraces = 0;
    std::vector<std::uint8_t> startHigh;          // CRTC 0Ch values, one per shown page
    std::vector<std::vector<std::uint8_t>> loads; // DAC loads: first index, then the bytes
    int minX = 1000, maxX = -1000, minY = 1000, maxY = -1000;
};

class MorphingSolidRun : public ::testing::Test {
  protected:
    void SetUp() override {
        buildStage(m);
        stage = graphics_test::readPage(m, graphics::kPage1);
    }

    Recorded run() {
        Recorded r;
        std::uint8_t crtcIndex = 0;
        m.setTraceSink([&](const pc::BusAccess& a) {
            if (a.direction != pc::Direction::Out) return;
            if (a.port == graphics::kCrtc) crtcIndex = std::uint8_t(a.value);
            if (a.port == graphics::kCrtc + 1 && crtcIndex == 0x0C) r.startHigh.push_back(std::uint8_t(a.value));
            if (a.port == graphics::kDacWriteIndex) r.loads.push_back({std::uint8_t(a.value)});
            if (a.port == graphics::kDacData) r.loads.back().push_back(std::uint8_t(a.value));
        });
        m.vga().setFrameSink([&](const pc::Frame&) {
            ++r.retraces;
            for (const graphics::ProjectedBuffer* b : {&solid.solid().projectedPage0, &solid.solid().projectedPage1})
                for (int v = 0; v < MorphingSolid::kVertices; ++v) {
                    graphics::ScreenPoint point = (*b)[std::size_t(v)];
                    if (point == graphics::kNotDrawn) continue;
                    r.minX = std::min<int>(r.minX, point.x);
                    r.maxX = std::max<int>(r.maxX, point.x);
                    r.minY = std::min<int>(r.minY, point.y);
                    r.maxY = std::max<int>(r.maxY, point.y);
                }
        });
        solid.runMorphingSolid();
        m.setTraceSink({});
        m.vga().setFrameSink({});
        return r;
    }

    pc::Machine m;

    native::MachinePlatform p{m, 0x1000};
    MorphingSolid solid{p};
    std::vector<std::uint8_t> stage;
};

TEST_F(MorphingSolidRun, TakesItsRetracesAndFlipsPagesFrameByFrame) {
    Recorded r = run();
    EXPECT_EQ(r.retraces, 64 + 60 + 124 + 480 + 64);
    ASSERT_EQ(r.startHigh.size(), 728u);
    // Frame n shows the page of frame n - 1: page 1 when that frame was odd.
    for (std::size_t n = 1; n <= r.startHigh.size(); ++n)
        ASSERT_EQ(r.startHigh[n - 1], (n - 1) % 2 ? 0x4B : 0x00) << "frame " << n;
    EXPECT_EQ(solid.drawSegment(), graphics::kPage1);
}

TEST_F(MorphingSolidRun, FadesItsColoursOutOfTheBandAndBack) {
    Recorded r = run();
    ASSERT_EQ(r.loads.size(), 64u);
    const std::vector<std::uint8_t> level1{9, 1, 5, 13, 1, 6, 14};
    const std::vector<std::uint8_t> full{9, 48, 19, 28, 63, 41, 48};
    const std::vector<std::uint8_t> band{9, 0, 5, 13, 0, 5, 13};
    EXPECT_EQ(r.loads[0], level1);
    EXPECT_EQ(r.loads[31], full) << "the approach ends at full colour";
    EXPECT_NE(r.loads[32], full);
    EXPECT_EQ(r.loads[63], band) << "the last retreat frame is drawn at the band colour";
}

TEST_F(MorphingSolidRun, StaysInTheBandAndLeavesPage1Bare) {
    Recorded r = run();
    // Screen columns 91 to 231 and rows 61 to 181, with the centre at 160, 120.
    EXPECT_GE(r.minX, 91 - 160);
    EXPECT_LE(r.maxX, 231 - 160);
    EXPECT_GE(r.minY, 61 - 120);
    EXPECT_LE(r.maxY, 181 - 120);

    EXPECT_EQ(graphics_test::readPage(m, graphics::kPage1), stage);
    // Page 0 keeps the last frame: the stage with the solid's two colours inside the band.
    std::vector<std::uint8_t> page0 = graphics_test::readPage(m, graphics::kPage0);
    int solidPixels = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t got = graphics_test::pixelAt(page0, x, y);
            std::uint8_t want = graphics_test::pixelAt(stage, x, y);
            if (got == want) continue;
            ASSERT_TRUE(got == 9 || got == 10) << x << ", " << y;
            ASSERT_EQ(want, kBand) << x << ", " << y;
            ++solidPixels;
        }
    EXPECT_GT(solidPixels, 0) << "the last frame, small and far away, stays on page 0";
}

TEST(MorphingSolid, ReturnsTheDotCloudsStageOnPage1ByteForByte) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    effects::DotCloud cloud{p};
    MorphingSolid solid{p};
    graphics::setUnchainedMode(p, 0);
    cloud.runDotCloud();
    std::vector<std::uint8_t> stage = graphics_test::readPage(m, graphics::kPage1);
    ASSERT_GT(std::count(stage.begin(), stage.end(), kBand), 30000) << "the cloud built its stage";
    solid.runMorphingSolid();
    EXPECT_EQ(graphics_test::readPage(m, graphics::kPage1), stage);
    // Entries 9 and 10 read back at the band colour.
    m.out8(0x3C7, 9);
    std::vector<std::uint8_t> dac;
    for (int i = 0; i < 6; ++i) dac.push_back(m.in8(graphics::kDacData));
    EXPECT_EQ(dac, (std::vector<std::uint8_t>{0, 5, 13, 0, 5, 13}));
    // And page 1 is the one shown: CRTC 0Ch and 0Dh hold 4B00h.
    m.out8(graphics::kCrtc, 0x0C);
    EXPECT_EQ(m.in8(graphics::kCrtc + 1), 0x4B);
    m.out8(graphics::kCrtc, 0x0D);
    EXPECT_EQ(m.in8(graphics::kCrtc + 1), 0x00);
}

TEST(MorphingSolid, ShowsMorphStepsOneTo31ThenTheTarget) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    graphics::setUnchainedMode(p, kBand);
    MorphingSolid solid{p};
    const auto& shapes = MorphingSolid::shapes();
    std::vector<MorphingSolid::Shape> seen;
    m.vga().setFrameSink([&](const pc::Frame&) { seen.push_back(solid.morphVertices()); });
    solid.morphSolid(shapes[1], shapes[2]);
    seen.push_back(solid.morphVertices());
    ASSERT_EQ(seen.size(), 32u) << "one retrace a step";
    auto step = [&](int k) {
        MorphingSolid::Shape s{};
        for (std::size_t v = 0; v < s.size(); ++v) {
            auto at = [k](std::int16_t a, std::int16_t b) { return std::int16_t(a + (((b - a) * k) >> 5)); };
            s[v] = {at(shapes[1][v].x, shapes[2][v].x), at(shapes[1][v].y, shapes[2][v].y),
                    at(shapes[1][v].z, shapes[2][v].z)};
        }
        return s;
    };
    for (int k = 1; k <= 31; ++k) EXPECT_EQ(seen[std::size_t(k)], step(k)) << "step " << k;
    EXPECT_NE(step(31), shapes[2]);
    EXPECT_TRUE(std::equal(solid.solid().vertices.begin(), solid.solid().vertices.end(), shapes[2].begin()));
}

TEST(MorphingSolid, EveryShapeIsWoundOutward) {
    // Each face's normal by its first three corners points away from the shape's centre (or lies
    // flat in a face when an apex sits on it).
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    MorphingSolid solid{p};
    for (const MorphingSolid::Shape& shape : MorphingSolid::shapes()) {
        graphics::VectorObject o = solid.solid();
        o.vertices = shape;
        for (int f = 0; f < MorphingSolid::kFaces; ++f) {
            auto loop = graphics::faceLoop(o, f);
            const graphics::Vector3 &a = shape[loop[0]], &b = shape[loop[1]], &c = shape[loop[2]];
            long e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z, e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
            long nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
            long cx = a.x + b.x + c.x, cy = a.y + b.y + c.y, cz = a.z + b.z + c.z;
            EXPECT_GE(nx * cx + ny * cy + nz * cz, 0) << "face " << f;
        }
    }
}

} // namespace
