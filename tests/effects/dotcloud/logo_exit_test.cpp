#include "effects/dotcloud/dotcloud.h"
#include "graphics/display.h"
#include "native/machine_platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using effects::DotCloud;

constexpr std::uint16_t kPage1Offset = 0x4B00;

// The stage as the dot cloud builds it, with page 1 shown as the morphing solid leaves it.
struct LogoExitFixture : ::testing::Test {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    DotCloud cloud{p};
    pc::VgaState before;

    void SetUp() override {
        m.out8(0x21, 0xFF);
        graphics::setUnchainedMode(p, 0);
        std::vector<std::uint8_t> white(255 * 3, 63);
        graphics::loadDac(p, 1, white);
        cloud.buildStage();
        graphics::showPage(p, graphics::kPage1);
        graphics::waitRetrace(p);
        before = m.vga().state();
    }
    int page1(const pc::VgaState& s, int x, int y) {
        return s.plane(x & 3, std::uint16_t(kPage1Offset + y * 80 + x / 4));
    }
};

TEST_F(LogoExitFixture, SlidesTheLogoOffAndFadesTheStageInSixtyOneFrames) {
    int frames = 0;
    m.vga().setFrameSink([&](const pc::Frame&) { ++frames; });
    std::vector<std::vector<std::uint8_t>> loads;
    m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.direction != pc::Direction::Out) return;
        if (a.port == 0x3C8) loads.push_back({});
        if (a.port == 0x3C8 || a.port == 0x3C9) loads.back().push_back(std::uint8_t(a.value));
    });
    cloud.runLogoExit();
    m.vga().setFrameSink({});
    m.setTraceSink({});
    EXPECT_EQ(frames, 30 + 31);

    // Each load is entry 0 on, 32 entries, at levels 31 down to 1 of the stage palette.
    ASSERT_EQ(loads.size(), 31u);
    const auto& palette = cloud.data().stagePalette;
    for (int k = 0; k < 31; ++k) {
        const int level = 31 - k;
        ASSERT_EQ(loads[k].size(), 1u + 96) << "load " << k;
        EXPECT_EQ(loads[k][0], 0);
        for (int i = 0; i < 96; ++i) ASSERT_EQ(loads[k][1 + i], palette[i] * level / 32) << "level " << level;
    }

    const pc::VgaState& s = m.vga().state();
    for (int i = 0; i < 96; ++i) EXPECT_EQ(s.dac.rgb[i], palette[i] / 32) << "level 1: all but black";
    for (int i = 96; i < 768; ++i) ASSERT_EQ(s.dac.rgb[i], before.dac.rgb[i]) << "entry " << i / 3 << " untouched";
    EXPECT_EQ(s.gc.reg[0x05], 0x40) << "write mode 0";
    EXPECT_EQ(s.seq.reg[0x02], 0x0F);
    EXPECT_EQ(s.displayStart, 0x4B00) << "page 1 still shown";
}

TEST_F(LogoExitFixture, MovesOnlyTheLogoRowsFromByteColumn49On) {
    cloud.slideLogoOut();
    const pc::VgaState& s = m.vga().state();
    // The background at x 196 to 199 has filled in everything to its right: band, line, black.
    for (int y = 189; y <= 213; ++y) {
        const int background = y < 199 ? 6 : y == 199 ? 8 : 0;
        for (int x = 196; x < 320; ++x) ASSERT_EQ(page1(s, x, y), background) << x << "," << y;
    }
    for (std::uint32_t offset = 0; offset < 0x10000; ++offset) {
        const int row = int(offset / 80) - 240, column = int(offset % 80);
        if (offset >= kPage1Offset && row >= 189 && row <= 213 && column >= 50) continue;
        ASSERT_EQ(s.planes[offset], before.planes[offset]) << "offset " << offset;
    }
}

} // namespace
