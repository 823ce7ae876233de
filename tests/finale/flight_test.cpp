// The finale's flight frame on the VGA.
#include "finale/flight.h"

#include "graphics/display.h"
#include "native/machine_platform.h"
#include "tests/graphics/cube.h"
#include "tests/graphics/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using graphics::VectorObject;
using graphics_test::cube;

// The double-buffered frame on the VGA: each page keeps its own positions, and the erase pass
// refills exactly what was drawn there before.
class ObjectFrames : public ::testing::Test {
  protected:
    // Colour 0 fills the pages while the erase pass paints colour 4, so the tests can tell
    // untouched pixels from erased ones.
    void SetUp() override { graphics::setUnchainedMode(platform, 0); }
    pc::Machine m;
    native::MachinePlatform platform{m, 0x1000};
    graphics::Rasteriser raster{platform, graphics::kFinaleRasteriser};
};

// A page without an earlier image has nothing to erase, so no pixel may be 4. The cube's colour
// bases are 32 and 48, hence the count over 32 to 63.
TEST_F(ObjectFrames, TheFirstErasePassOnEachPageRepaintsNothing) {
    VectorObject o = cube(10, 20, 30);
    graphics::computeFaceNormals(o);
    finale::drawObjectFrame(o, graphics::kPage1, 0, raster);
    finale::drawObjectFrame(o, graphics::kPage0, 0, raster);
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
    // Odd frames go to page 1, so it holds the last image. Frame 9 is drawn at 40 - 8 * 6 = -8,
    // and y leaves the loop at -14, which is why the reference below adds 6.
    for (int frame = 1; frame <= 9; ++frame, y = std::int16_t(y - 6))
        finale::drawObjectFrame(o, frame % 2 ? graphics::kPage1 : graphics::kPage0, y, raster);
    // Frame 9 on page 1; draw its image alone on page 0 (cleared) from the same state.
    VectorObject alone = o;
    // The copy still carries frame 8's positions for page 0; marking them not drawn keeps the
    // erase pass from painting 4 into the reference.
    alone.projectedPage0.fill(graphics::kNotDrawn);
    // Each frame leaves the angles one step further on, so one step is taken back to reach frame
    // 9's pose.
    alone.angleZ = std::uint16_t(alone.angleZ - 5);
    alone.angleY = std::uint16_t(alone.angleY - 9);
    alone.angleX = std::uint16_t(alone.angleX - 13);
    // With all four planes enabled one byte clears four pixels, so 4B00h writes cover the 320 by
    // 240 page.
    graphics::writeIndexed(platform, graphics::kSequencer, 0x02, 0x0F);
    for (std::uint16_t off = 0; off < 0x4B00; ++off) m.memory().write8(graphics::kPage0, off, 0);
    finale::drawObjectFrame(alone, graphics::kPage0, std::int16_t(y + 6), raster);

    std::vector<std::uint8_t> page1 = graphics_test::readPage(m, graphics::kPage1);
    std::vector<std::uint8_t> reference = graphics_test::readPage(m, graphics::kPage0);
    for (std::size_t i = 0; i < page1.size(); ++i) {
        if (reference[i] != 0) {
            ASSERT_EQ(page1[i], reference[i]) << "pixel " << i % 320 << ", " << i / 320;
        } else {
            // A face colour here would be a remnant of an earlier odd frame.
            ASSERT_TRUE(page1[i] == 0 || page1[i] == 4) << "left behind at " << i % 320 << ", " << i / 320;
        }
    }
}

} // namespace
