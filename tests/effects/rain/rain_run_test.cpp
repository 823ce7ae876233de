#include "effects/rain/rain.h"
#include "graphics/display.h"
#include "native/machine_platform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace {

using effects::RainDrops;

// The effect on a fresh machine from its entry to its return, as the monitor and the bus see it.
struct RainRun : ::testing::Test {
    pc::Machine machine;
    native::MachinePlatform platform{machine, machine.dos().nextImageSegment()};
    RainDrops rain{platform};
    std::vector<pc::Frame> frames;
    pc::Frame last;
    std::vector<pc::BusAccess> accesses;

    void run() {
        // The pictures at the effect's retrace waits.
        machine.vga().setFrameSink([this](const pc::Frame& f) { last = f; });
        machine.setMarkerSink([this](std::string_view label, pc::Time) {
            if (label == graphics::kRetraceNote) frames.push_back(last);
        });
        machine.setTraceSink([this](const pc::BusAccess& a) {
            if (!a.firmware) accesses.push_back(a);
        });
        rain.runRainDrops();
    }
};

TEST_F(RainRun, RunsTwoHundredFiftyTwoRetracesInModeThirteenAndLeavesItsPictureOnScreen) {
    run();
    ASSERT_EQ(frames.size(), 252u);
    EXPECT_NEAR(frames.back().refreshHz, 70.09, 0.01);
    EXPECT_EQ(rain.block().rainFrames, 182u);
    EXPECT_EQ(frames.back().width, 640);
    EXPECT_EQ(frames.back().height, 400);

    // Field rows 30-163 on screen rows 33-166; everything above and below black.
    pc::Memory& mem = machine.memory();
    const auto& water = rain.block().waterBuffer;
    for (std::uint32_t off = 0; off < 64000; ++off) {
        const std::uint8_t expected = off >= 10560 && off < 10560 + 42880 ? water[off - 10560 + 9600] : 0;
        ASSERT_EQ(mem.read8(0xA000, std::uint16_t(off)), expected) << "screen byte " << off;
    }

    // The retrace after the return shows the last picture through the rain palette, and it stays.
    graphics::waitRetrace(platform);
    graphics::waitRetrace(platform);
    ASSERT_EQ(frames.size(), 254u);
    EXPECT_EQ(frames[252].rgb, frames[253].rgb);
    const auto& palette = rain.block().rainPalette;
    const pc::Frame& shown = frames[252];
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t c = mem.read8(0xA000, std::uint16_t(y * 320 + x));
            const std::uint8_t* px = &shown.rgb[(std::size_t(2 * y) * 640 + std::size_t(2 * x)) * 3];
            for (int k = 0; k < 3; ++k) wrong += px[k] != (palette[c * 3u + k] * 255 + 31) / 63;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RainRun, LoadsThePaletteRightAfterTheModeSetWithoutWaiting) {
    run();
    std::size_t firstStatusRead = accesses.size(), dacIndex = accesses.size();
    std::vector<std::uint8_t> dac;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const pc::BusAccess& a = accesses[i];
        if (a.port == graphics::kInputStatus1 && firstStatusRead == accesses.size()) firstStatusRead = i;
        if (a.port == graphics::kDacWriteIndex && a.direction == pc::Direction::Out && dacIndex == accesses.size()) {
            dacIndex = i;
            EXPECT_EQ(a.value, 0);
        }
        if (a.port == graphics::kDacData && a.direction == pc::Direction::Out && i < firstStatusRead)
            dac.push_back(std::uint8_t(a.value));
    }
    EXPECT_LT(dacIndex, firstStatusRead);
    const auto& palette = rain.block().rainPalette;
    EXPECT_EQ(dac, std::vector<std::uint8_t>(palette.begin(), palette.end()));
}

// Pink and lavender blots: the last picture of the drop phase shows both ramps' colours, and
// enough of each ramp's steps to be smooth, not two-level noise.
TEST_F(RainRun, TheFieldSpreadsIntoBlotsOfBothRamps) {
    for (int frame = 0; frame < 182; ++frame) {
        rain.dropRain();
        rain.smoothWater();
    }
    std::array<int, 256> counts{};
    const auto& water = rain.block().waterBuffer;
    for (int b = 9600; b < 9600 + 42880; ++b) ++counts[water[b]];
    int pinkSteps = 0, lavenderSteps = 0;
    for (int v = 4; v < 124; ++v) pinkSteps += counts[v] > 0;
    for (int v = 132; v < 252; ++v) lavenderSteps += counts[v] > 0;
    EXPECT_GT(pinkSteps, 60);
    EXPECT_GT(lavenderSteps, 60);
    // Neighbouring high bytes mostly differ by little: soft slopes rather than speckle.
    int smooth = 0, pairs = 0;
    for (int b = 9601; b < 9600 + 42880; b += 2) {
        if (b + 2 >= 9600 + 42880) break;
        ++pairs;
        smooth += std::abs(int(std::int8_t(water[b])) - int(std::int8_t(water[b + 2]))) <= 8;
    }
    EXPECT_GT(smooth, pairs * 8 / 10);
}

} // namespace
