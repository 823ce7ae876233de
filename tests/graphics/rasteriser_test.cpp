#include "graphics/rasteriser.h"

#include "native/machine_platform.h"
#include "tests/graphics/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using graphics::Rasteriser;
using graphics::RasteriserSettings;
using graphics::ScreenPoint;
using graphics_test::kHeight;
using graphics_test::kWidth;

constexpr std::uint8_t kBackground = 0x33;
constexpr std::uint8_t kColour = 0x5A;

struct Span {
    int row;  // screen row
    int left; // screen columns, inclusive
    int right;
};

struct Case {
    std::string name;
    RasteriserSettings settings;
    std::vector<ScreenPoint> loop; // first corner repeated at the end
    std::vector<Span> filled;
    std::vector<std::uint8_t> masks; // map mask values written, when the case is about them
};

std::vector<Span> rows(int first, int last, int left, int right) {
    std::vector<Span> s;
    for (int r = first; r <= last; ++r) s.push_back({r, left, right});
    return s;
}

std::vector<Case> cases() {
    const RasteriserSettings solid = graphics::kSolidRasteriser;
    const RasteriserSettings fin = graphics::kFinaleRasteriser;
    std::vector<Case> c;
    c.push_back({"wholly above", solid, {{-10, -200}, {10, -200}, {0, -130}, {-10, -200}}, {}, {}});
    c.push_back({"wholly below", solid, {{-10, 130}, {10, 130}, {0, 200}, {-10, 130}}, {}, {}});
    c.push_back({"through the top",
                 solid,
                 {{-10, -150}, {10, -150}, {10, -110}, {-10, -110}, {-10, -150}},
                 rows(0, 10, 150, 170),
                 {}});
    c.push_back({"reaching the last row",
                 solid,
                 {{-10, 100}, {10, 100}, {10, 130}, {-10, 130}, {-10, 100}},
                 rows(220, 239, 150, 170),
                 {}});
    c.push_back({"one byte, columns 5 to 6", solid, {{-155, 0}, {-154, 0}, {-155, 0}}, {{120, 5, 6}}, {0x06}});
    c.push_back({"two full bytes, columns 4 to 11", solid, {{-156, 0}, {-149, 0}, {-156, 0}}, {{120, 4, 11}}, {0x0F}});
    c.push_back({"partial bytes at both ends and an odd run of full bytes",
                 solid,
                 {{-158, 0}, {-142, 0}, {-158, 0}},
                 {{120, 2, 18}},
                 {0x0C, 0x07, 0x0F}});
    c.push_back({"finale: past the right limit",
                 fin,
                 {{100, -10}, {200, -10}, {200, 10}, {100, 10}, {100, -10}},
                 rows(110, 130, 250, 309),
                 {}});
    c.push_back({"finale: wholly beyond the right limit",
                 fin,
                 {{170, -10}, {200, -10}, {200, 10}, {170, 10}, {170, -10}},
                 {},
                 {}});
    c.push_back(
        {"finale: past the left limit", fin, {{-200, -10}, {-100, -10}, {-100, 10}, {-200, 10}, {-200, -10}}, {}, {}});
    c.push_back({"one point", solid, {{3, 7}, {3, 7}, {3, 7}, {3, 7}}, {{127, 163, 163}}, {}});
    c.push_back({"one point on the left skip column", solid, {{-160, 7}, {-160, 7}, {-160, 7}, {-160, 7}}, {}, {}});
    c.push_back({"one point on the right skip column", solid, {{159, 7}, {159, 7}, {159, 7}, {159, 7}}, {}, {}});
    c.push_back({"one point beyond the right limit", solid, {{240, 7}, {240, 7}, {240, 7}}, {}, {}});
    {
        // Left edge x = -20 + (y + 10), right edge x = 20 - (y + 10); the bottom point's row is not filled.
        std::vector<Span> tri;
        for (int y = -10; y <= 9; ++y) tri.push_back({y + 120, 160 - 20 + (y + 10), 160 + 20 - (y + 10)});
        c.push_back({"pointed bottom", solid, {{-20, -10}, {20, -10}, {0, 10}, {-20, -10}}, tri, {}});
    }
    {
        // Edges from (0, -10): x = -(y + 10) / 2 rounded down and (y + 10) / 2 rounded down.
        std::vector<Span> tri;
        for (int y = -10; y <= 9; ++y) {
            int d = y + 10;
            tri.push_back({y + 120, 160 + ((-d) >> 1), 160 + (d >> 1)});
        }
        tri.push_back({130, 150, 170});
        c.push_back({"pointed top, flat bottom", solid, {{0, -10}, {10, 10}, {-10, 10}, {0, -10}}, tri, {}});
    }
    return c;
}

class RasteriserCases : public ::testing::Test {
  protected:
    void SetUp() override { graphics::setUnchainedMode(p, kBackground); }
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
};

TEST_F(RasteriserCases, FillExactlyTheirSpansOnTheDrawPage) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        graphics::setUnchainedMode(p, kBackground);
        Rasteriser r(p, c.settings);
        std::vector<std::uint8_t> masks;
        bool afterIndex = false;
        m.setTraceSink([&](const pc::BusAccess& a) {
            if (a.direction != pc::Direction::Out) return;
            if (a.port == 0x3C4) afterIndex = a.value == 0x02;
            if (a.port == 0x3C5 && afterIndex) masks.push_back(std::uint8_t(a.value));
        });
        r.drawPolygon(c.loop, kColour, graphics::kPage1);
        m.setTraceSink({});

        std::vector<std::uint8_t> want(kWidth * kHeight, kBackground);
        for (const Span& s : c.filled)
            for (int x = s.left; x <= s.right; ++x) want[std::size_t(s.row * kWidth + x)] = kColour;
        std::vector<std::uint8_t> got = graphics_test::readPage(m, graphics::kPage1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(int(graphics_test::pixelAt(got, x, y)), int(want[std::size_t(y * kWidth + x)]))
                    << "pixel " << x << ", " << y;
        // Nothing on the other page, nor beyond the last row of this one.
        std::vector<std::uint8_t> other = graphics_test::readPage(m, graphics::kPage0);
        EXPECT_EQ(std::count(other.begin(), other.end(), kBackground), kWidth * kHeight);
        if (!c.masks.empty()) { EXPECT_EQ(masks, c.masks); }

        const Rasteriser::Tables& t = r.tables();
        EXPECT_TRUE(std::all_of(t.spanLeft.begin(), t.spanLeft.end(), [](auto v) { return v == 1000; }));
        EXPECT_TRUE(std::all_of(t.spanRight.begin(), t.spanRight.end(), [](auto v) { return v == -1000; }));
        EXPECT_EQ(t.topRow, 1000);
    }
}

TEST(Rasteriser, TopClipMovesTheEdgeAlongItsSlope) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    Rasteriser r(p, graphics::kSolidRasteriser);
    // From (-100, -140) to (100, 60): one column a row; 20 rows above the window are skipped.
    r.scanEdge({100, 60}, {-100, -140});
    const Rasteriser::Tables& t = r.tables();
    EXPECT_EQ(t.topRow, -140);
    EXPECT_EQ(t.spanLeft[0], -80);
    EXPECT_EQ(t.spanRight[0], -80);
    EXPECT_EQ(t.spanLeft[179], 99);
    EXPECT_EQ(t.spanLeft[180], 1000); // the lower end's row
}

TEST(Rasteriser, SteepNegativeSlopesRoundTowardMinusInfinity) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    Rasteriser r(p, graphics::kSolidRasteriser);
    // Slope -1/3: the accumulator's integer part drops below each whole x one row early.
    r.scanEdge({0, 0}, {-1, 3});
    const Rasteriser::Tables& t = r.tables();
    EXPECT_EQ(t.spanLeft[120], 0);
    EXPECT_EQ(t.spanLeft[121], -1);
    EXPECT_EQ(t.spanLeft[122], -1);
    EXPECT_EQ(t.spanLeft[123], 1000);
}

// The skip columns are the window's left and right limits as screen columns of each user.
TEST(RasteriserSettings, SkipColumnsAreTheWindowSidesOnTheScreen) {
    struct Preset {
        RasteriserSettings settings;
        int centreColumn, skipLeftColumn, skipRightColumn;
    };
    for (const Preset& p :
         {Preset{graphics::kFinaleRasteriser, 150, -10, 309}, Preset{graphics::kSolidRasteriser, 160, 0, 319}}) {
        EXPECT_EQ(p.settings.centreColumn, p.centreColumn);
        EXPECT_EQ(p.settings.skipLeftColumn, p.skipLeftColumn) << p.centreColumn;
        EXPECT_EQ(p.settings.skipRightColumn, p.skipRightColumn) << p.centreColumn;
    }
}

} // namespace
