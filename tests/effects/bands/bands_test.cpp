#include "data/embedded.h"
#include "effects/bands/bands.h"
#include "graphics/display.h"
#include "native/machine_platform.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

using effects::RipplingBands;

// A machine with the bands' module built on it; the card is absent and the timer masked, so only
// the retrace paces the effect.
struct BandsFixture : ::testing::Test {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    RipplingBands bands{p};

    const pc::VgaState& vga() { return m.vga().state(); }
    // Pixel (x, y) of the 80-byte rows of the A000h window.
    int pixel(int x, int y) { return vga().plane(x & 3, std::uint16_t(y * 80 + x / 4)); }
    int picture(int x, int y) { return pixel(x, 400 + y); }
    bool screenRowIsPictureRow(int row, int pictureRow) {
        for (int x = 0; x < 320; ++x)
            if (pixel(x, row) != picture(x, pictureRow)) return false;
        return true;
    }
    void prepare() {
        m.out8(0x21, 0xFF);
        graphics::setUnchainedMode(p, 0);
        bands.buildStripePicture();
        graphics::writeIndexed(p, graphics::kGraphics, 0x05, 0x41);
        graphics::writeIndexed(p, graphics::kSequencer, 0x02, 0x0F);
    }
};

TEST_F(BandsFixture, StripesWidenTowardTheBottomAndMirrorAboutTheCentre) {
    prepare();
    // Row 199 has the step 2.0: its outermost pixels are 159 x 2 mod 256 = 62, and k = 128 (256)
    // is written as 1.
    EXPECT_EQ(picture(319, 199), 62);
    EXPECT_EQ(picture(0, 199), 62);
    EXPECT_EQ(picture(160 + 128, 199), 1);
    EXPECT_EQ(picture(159 - 128, 199), 1);
    EXPECT_EQ(picture(160 + 127, 199), 254);
    // Row 0: n = 200, d = 356, step 512/356 = 1 + 156/356, fraction 28716 of 65536.
    const std::uint32_t step = 1u << 16 | 28716;
    for (int k : {1, 2, 50, 159}) EXPECT_EQ(picture(160 + k, 0), int((k * step >> 16) & 0xFF)) << k;
    EXPECT_EQ(picture(160, 0), 1) << "k = 0 is written as 1";
    for (int y = 0; y < 200; ++y)
        for (int k = 0; k < 160; ++k) {
            ASSERT_NE(picture(160 + k, y), 0) << "no stripe pixel is colour 0: " << k << "," << y;
            ASSERT_EQ(picture(160 + k, y), picture(159 - k, y)) << k << "," << y;
        }
}

TEST_F(BandsFixture, FirstHalfComesFromTheWavesAndTheSecondContinuesItNextFrame) {
    prepare();
    const auto& wave = bands.data().rowWave;
    bands.drawRippleHalf();
    EXPECT_TRUE(screenRowIsPictureRow(40, 100)) << "the first row shows picture row 100";
    for (int m2 = 0; m2 < 80; ++m2) {
        const int row = (wave[28 * m2 % 1024] + wave[15 * m2 % 1024]) / 80;
        EXPECT_TRUE(screenRowIsPictureRow(40 + m2, row)) << "screen row " << 40 + m2;
    }
    for (int y = 120; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, y), 0) << "lower half black until the second frame";

    bands.drawRippleHalf();
    // The second half used the waves as the first frame left them (6 and 10), shifted by 80 rows.
    for (int m2 = 0; m2 < 80; ++m2) {
        const int row = (wave[(6 + 28 * (80 + m2)) % 1024] + wave[(10 + 15 * (80 + m2)) % 1024]) / 80;
        EXPECT_TRUE(screenRowIsPictureRow(120 + m2, row)) << "screen row " << 120 + m2;
    }
    EXPECT_EQ(bands.data().halfSelect, 0);
    EXPECT_EQ(bands.data().waveA, 12);
    EXPECT_EQ(bands.data().waveB, 20);
}

TEST_F(BandsFixture, PictureRowsZeroOneAnd199AreNeverShown) {
    prepare();
    // Mark the three rows with colour 0, which no other picture row holds.
    graphics::writeIndexed(p, graphics::kGraphics, 0x05, 0x40);
    for (int row : {0, 1, 199})
        for (int i = 0; i < 80; ++i) m.memory().write8(graphics::kPage0, std::uint16_t(32000 + row * 80 + i), 0);
    graphics::writeIndexed(p, graphics::kGraphics, 0x05, 0x41);
    for (int frame = 0; frame < 424; ++frame) {
        const int top = bands.data().halfSelect ? 120 : 40;
        bands.drawRippleHalf();
        for (int y = top; y < top + 80; ++y)
            for (int x = 0; x < 320; ++x) ASSERT_NE(pixel(x, y), 0) << "frame " << frame << ", row " << y;
    }
}

TEST_F(BandsFixture, RunsFor425FramesAndLeavesTheBandWhiteOnPageZero) {
    m.out8(0x21, 0xFF);
    // The first, second and last of the pictures at the effect's retrace waits.
    std::vector<pc::Frame> frames;
    pc::Frame latest;
    m.vga().setFrameSink([&](const pc::Frame& f) { latest = f; });
    m.setMarkerSink([&](std::string_view label, pc::Time) {
        if (label != graphics::kRetraceNote) return;
        if (frames.size() < 2)
            frames.push_back(latest);
        else
            frames.back() = latest;
    });
    std::vector<pc::BusAccess> dacWrites;
    m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.direction == pc::Direction::Out && !a.firmware && (a.port == 0x3C8 || a.port == 0x3C9))
            dacWrites.push_back(a);
    });
    bands.runRipplingBands();
    m.vga().setFrameSink({});
    m.setTraceSink({});

    // 768 zeros of the mode set, 32 fades in of 256 entries, 32 fades to white of 255.
    std::size_t loads = 0, fromEntryOne = 0;
    for (const auto& a : dacWrites)
        if (a.port == 0x3C8) ++loads, fromEntryOne += a.value == 1;
    EXPECT_EQ(loads, 1u + 32 + 32);
    EXPECT_EQ(fromEntryOne, 32u) << "the fade to white never writes entry 0";
    EXPECT_EQ(dacWrites.size(), 65u + 768 + 32 * 768 + 32 * 765);

    const pc::VgaState& s = vga();
    EXPECT_EQ(s.gc.reg[0x05], 0x40) << "write mode 0";
    EXPECT_EQ(s.seq.reg[0x02], 0x0F);
    EXPECT_EQ(s.seq.reg[0x04], 0x06) << "unchained";
    EXPECT_EQ(s.crtc.reg[0x14], 0x00) << "byte addressing";
    EXPECT_EQ(s.crtc.reg[0x17], 0xE3);
    EXPECT_EQ(m.vga().timing().lines, 527u) << "the 320x240 raster";
    EXPECT_EQ(m.vga().timing().activeLines, 480u);
    EXPECT_EQ(s.crtc.reg[0x0C], 0);
    EXPECT_EQ(s.crtc.reg[0x0D], 0);
    EXPECT_EQ(s.displayStart, 0) << "page 0 shown";
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.dac.rgb[c], 0) << "entry 0 stays black";
    for (int i = 3; i < 768; ++i) ASSERT_EQ(s.dac.rgb[i], 63) << "entry " << i / 3;
    EXPECT_EQ(picture(0, 199), 62) << "the stripe picture stays in video memory";

    ASSERT_EQ(frames.size(), 2u);
    const pc::Frame& last = frames.back();
    EXPECT_EQ(last.index - frames.front().index + 1, 425u) << "retraces of the effect";
    ASSERT_EQ(last.width, 640);
    ASSERT_EQ(last.height, 480);
    for (int y = 0; y < 480; ++y) {
        const int row = y / 2;
        const int expected = row >= 40 && row < 200 ? 255 : 0;
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(last.rgb[(std::size_t(y) * 640 + x) * 3 + c], expected) << "row " << row << ", x " << x / 2;
    }
}

} // namespace
