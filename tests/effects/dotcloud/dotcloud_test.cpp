#include "effects/bands/bands.h"
#include "effects/dotcloud/dotcloud.h"
#include "graphics/display.h"
#include "native/machine_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using effects::DotCloud;

constexpr std::uint16_t kPage1Offset = 0x4B00;

int pixelAt(const pc::VgaState& s, std::uint16_t base, int x, int y) {
    return s.plane(x & 3, std::uint16_t(base + y * 80 + x / 4));
}

int logoPixel(const DotCloud::Data& d, int x, int y) {
    return d.logo[(3 - x % 4) * DotCloud::kLogoPlane + y * DotCloud::kLogoBytes + x / 4];
}

// What the stage holds at (x, y) of either page when no dot is on it.
int stagePixel(const DotCloud::Data& d, int x, int y) {
    if (x >= 208 && y >= 189 && y <= 213) return logoPixel(d, x - 208, y - 189);
    if (y == 40 || y == 199) return 0x08;
    if (y > 40 && y < 199) return 0x06;
    return 0;
}

// The state the rippling bands leave: unchained mode, page 0 shown and black, DAC 1-255 white.
void enterAsTheBandsLeave(platform::Platform& p) {
    p.out8(0x21, 0xFF); // no timer in the way: only the retrace paces the effect
    graphics::setUnchainedMode(p, 0);
    std::vector<std::uint8_t> white(255 * 3, 63);
    graphics::loadDac(p, 1, white);
}

// One whole run of the dot cloud after the real bands, watched frame by frame. At each retrace the
// effect has projected the points of the frame it is about to draw.
struct FrameRecord {
    std::uint64_t index;
    DotCloud::Data data;
};

struct RecordedRun {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    effects::RipplingBands bands{p};
    DotCloud cloud{p};
    std::vector<std::unique_ptr<FrameRecord>> frames;
    std::unique_ptr<pc::VgaState> end;
};

class DotCloudRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        run_ = new RecordedRun;
        run_->m.out8(0x21, 0xFF);
        run_->bands.runRipplingBands();
        run_->m.vga().setFrameSink([](const pc::Frame& f) {
            run_->frames.push_back(std::make_unique<FrameRecord>(FrameRecord{f.index, run_->cloud.data()}));
        });
        run_->cloud.runDotCloud();
        run_->m.vga().setFrameSink({});
        run_->end = std::make_unique<pc::VgaState>(run_->m.vga().state());
    }
    static void TearDownTestSuite() { delete run_; }

    // Phase 1 frame n (1 to 643) and phase 2 frame n (1 to 31); 61 stage frames come first.
    static const DotCloud::Data& phase1(int n) { return run_->frames.at(61 + n - 1)->data; }
    static const DotCloud::Data& phase2(int n) { return run_->frames.at(61 + 643 + n - 1)->data; }

    static RecordedRun* run_;
};

RecordedRun* DotCloudRun::run_ = nullptr;

TEST_F(DotCloudRun, Takes795Frames) {
    ASSERT_EQ(run_->frames.size(), 33u + 28 + 643 + 31 + 60);
    for (std::size_t i = 1; i < run_->frames.size(); ++i)
        ASSERT_EQ(run_->frames[i]->index, run_->frames[i - 1]->index + 1) << "one retrace a frame";
}

TEST_F(DotCloudRun, ApproachesInThirtyTwoFramesWithLevelsOneTo31) {
    EXPECT_EQ(phase1(1).distance, -2904);
    EXPECT_EQ(phase1(31).distance, -384);
    EXPECT_EQ(phase1(32).distance, -300);
    EXPECT_EQ(phase1(643).distance, -300);
    // The level is raised after the frame's fade: frame n shows level n up to 31.
    for (int n = 1; n <= 31; ++n) EXPECT_EQ(phase1(n).fadeLevel, n) << "frame " << n;
    EXPECT_EQ(phase1(32).fadeLevel, 32) << "frame 32 keeps level 31: no fade";
    EXPECT_EQ(phase1(643).fadeLevel, 32);
}

TEST_F(DotCloudRun, HoldsAndMorphsOnTheirFrames) {
    struct Span {
        int first, last;
        bool morphing;
        int shown; // the set shown in a hold, or the morph's target
    };
    const Span schedule[] = {{1, 119, false, 0},   {120, 150, true, 1},  {151, 250, false, 1},
                             {251, 281, true, 2},  {282, 381, false, 2}, {382, 412, true, 3},
                             {413, 512, false, 3}, {513, 543, true, 4},  {544, 643, false, 4}};
    for (const Span& s : schedule) {
        for (int n = s.first; n <= s.last; ++n) {
            const DotCloud::Data& d = phase1(n);
            if (s.morphing) {
                ASSERT_EQ(d.currentPoints, DotCloud::kMorphBuffer) << "frame " << n;
                ASSERT_EQ(d.targetSet, s.shown) << "frame " << n;
                ASSERT_EQ(d.sourceSet, s.shown - 1) << "frame " << n;
                ASSERT_EQ(d.morphStep, n - s.first + 1) << "frame " << n << " shows step " << n - s.first;
            } else {
                ASSERT_FALSE(d.morphing) << "frame " << n;
                ASSERT_EQ(d.currentPoints, s.shown) << "frame " << n;
            }
        }
    }
    // A morph begins at the source set itself and reaches 30/32 of the way, floor rounded.
    const auto& sets = phase1(120).pointSets;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(phase1(120).morphBuffer[i].x, sets[0][i].x) << i;
        const int s = sets[0][i].y, t = sets[1][i].y;
        const int diff = (t - s) * 30;
        const int floored = diff >= 0 ? diff / 32 : -((-diff + 31) / 32);
        EXPECT_EQ(phase1(150).morphBuffer[i].y, s + floored) << i;
    }
}

TEST_F(DotCloudRun, EndingPhaseOneDrawsNoFrameAndTheRetreatTakes31) {
    const DotCloud::Data& last = phase1(643);
    const DotCloud::Data& first = phase2(1);
    // One pass of each phase lies between them: (6, 3, 4) and (3, 1, 4).
    EXPECT_EQ((first.angleZ - last.angleZ + 1024) % 1024, 9);
    EXPECT_EQ((first.angleY - last.angleY + 1024) % 1024, 4);
    EXPECT_EQ((first.angleX - last.angleX + 1024) % 1024, 8);
    EXPECT_EQ(first.morphCount, 5);
    for (int n = 1; n <= 31; ++n) {
        EXPECT_EQ(phase2(n).distance, -300 - 84 * n) << "frame " << n;
        EXPECT_EQ(phase2(n).fadeLevel, 32 - n) << "frame " << n;
        EXPECT_EQ(phase2(n).currentPoints, 4);
    }
}

TEST_F(DotCloudRun, DepthColoursAndScreenPositionsStayInTheirRanges) {
    int dMin = 1 << 20, dMax = -(1 << 20), zMin = 1 << 20, zMax = -(1 << 20), placed = 0, drawnFrames = 0;
    auto check = [&](const DotCloud::Data& d) {
        for (const auto& p : d.projectedPoints) {
            const int depth = -(p.depth + d.distance);
            dMin = std::min(dMin, depth);
            dMax = std::max(dMax, depth);
            ASSERT_TRUE(p.placed);
            ++placed;
            zMin = std::min<int>(zMin, p.depth);
            zMax = std::max<int>(zMax, p.depth);
            ASSERT_GE(p.x, 36);
            ASSERT_LE(p.x, 267);
            ASSERT_GE(p.y, 11);
            ASSERT_LE(p.y, 247);
        }
    };
    for (int n = 1; n <= 643; ++n) check(phase1(n));
    for (int n = 1; n <= 31; ++n) check(phase2(n));
    EXPECT_GE(dMin, 140);
    EXPECT_LE(dMax, 3043);
    // The rotated z picks the colour 17 + (z + 174) / 32: the ramp's 17 to 27 cover z from -174
    // to 177; colours 18 and below are z below -110, 26 and above z from 114 on.
    EXPECT_GE(zMin, -174);
    EXPECT_LE(zMax, 177);
    EXPECT_LT(zMin, -110) << "far dots use the dark end of the ramp";
    EXPECT_GE(zMax, 114) << "near dots use the bright end";
    for (int n = 1; n <= 643; ++n) drawnFrames += phase1(n).plottedCount > 0;
    EXPECT_EQ(placed, 674 * 256);
    EXPECT_GT(drawnFrames, 600);
}

TEST_F(DotCloudRun, DotsAreRecordedOnlyOnTheBand) {
    // The next frame's record holds the list of the frame before it; compare one hold frame.
    const DotCloud::Data& d = phase1(200);
    ASSERT_GT(d.plottedCount, 200) << "most of the cloud lands on the band";
    for (int i = 0; i < d.plottedCount; ++i) {
        const std::uint16_t a = d.plottedList[i];
        const int y = a / 80;
        EXPECT_GT(y, 40);
        EXPECT_LT(y, 199);
    }
}

TEST_F(DotCloudRun, LeavesTheStageOnBothPagesFreeOfDots) {
    const pc::VgaState& s = *run_->end;
    const DotCloud::Data& d = run_->cloud.data();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(pixelAt(s, 0, x, y), stagePixel(d, x, y)) << "page 0 at " << x << "," << y;
            ASSERT_EQ(pixelAt(s, kPage1Offset, x, y), stagePixel(d, x, y)) << "page 1 at " << x << "," << y;
        }
}

TEST_F(DotCloudRun, LeavesModePageMaskAndPaletteForTheNextEffect) {
    const pc::VgaState& s = *run_->end;
    const DotCloud::Data& d = run_->cloud.data();
    EXPECT_EQ(s.seq.reg[0x04], 0x06) << "unchained";
    EXPECT_EQ(s.seq.reg[0x02], 0x0F) << "map mask";
    EXPECT_EQ(s.gc.reg[0x05], 0x40) << "write mode 0";
    EXPECT_EQ(s.displayStart, 0) << "page 0 shown";
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.dac.rgb[c], 0) << "entry 0 black";
    for (int i = 3; i < 16 * 3; ++i) EXPECT_EQ(s.dac.rgb[i], d.stagePalette[i]) << "entry " << i / 3;
    const int floor[3] = {0, 5, 13};
    for (int i = 16 * 3; i < 32 * 3; ++i)
        EXPECT_EQ(s.dac.rgb[i], floor[i % 3] + (d.stagePalette[i] - floor[i % 3]) / 32)
            << "entry " << i / 3 << " at level 1";
    for (int i = 32 * 3; i < 768; ++i) ASSERT_EQ(s.dac.rgb[i], 63) << "entry " << i / 3 << " still white";
}

// Single steps on a built stage.
struct StageFixture : ::testing::Test {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    DotCloud cloud{p};

    void SetUp() override {
        enterAsTheBandsLeave(p);
        cloud.buildStage();
    }
    int pixel(int x, int y) { return pixelAt(m.vga().state(), 0, x, y); }
    DotCloud::Data& data() { return cloud.data(); }
    void place(int i, int x, int y, int depth) {
        data().projectedPoints[i] = {std::int16_t(depth), std::int16_t(x), std::int16_t(y), true};
    }
};

TEST_F(StageFixture, BuildsTheStageOnBothPagesAndFadesInFromWhite) {
    const pc::VgaState& s = m.vga().state();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(pixelAt(s, 0, x, y), stagePixel(cloud.data(), x, y)) << x << "," << y;
            ASSERT_EQ(pixelAt(s, kPage1Offset, x, y), stagePixel(cloud.data(), x, y)) << x << "," << y;
        }
    for (int i = 3; i < 32 * 3; ++i) EXPECT_EQ(s.dac.rgb[i], cloud.data().stagePalette[i]) << "entry " << i / 3;
}

TEST_F(StageFixture, ADotLandsOnlyOnABandPixelAndTheFirstOfTwoWins) {
    // A letter pixel of the logo on the band, found in its rows 0 to 9.
    int letterX = -1, letterY = -1;
    for (int y = 0; y < 10 && letterX < 0; ++y)
        for (int x = 0; x < 112; ++x)
            if (logoPixel(cloud.data(), x, y) != 6) {
                letterX = 208 + x, letterY = 189 + y;
                break;
            }
    ASSERT_GE(letterX, 0);
    const int letter = pixel(letterX, letterY);
    for (int i = 0; i < 256; ++i) data().projectedPoints[i].placed = false;
    place(0, 100, 40, 0);                             // the upper line
    place(1, 150, 199, 0);                            // the lower line
    place(2, letterX, letterY, 0);                    // a letter
    place(3, 10, 20, 0);                              // a black row
    place(4, 101, 100, 150);                          // the band: colour 17 + 324 / 32 = 27
    place(5, 101, 100, -150);                         // the same pixel: dropped
    place(6, 320, 100, 0);                            // off the page
    place(7, 102, 100, -160);                         // next pixel of the same group: colour 17
    data().projectedPoints[8] = {0, 103, 100, false}; // too near to project
    cloud.plotDots();

    EXPECT_EQ(pixel(100, 40), 8);
    EXPECT_EQ(pixel(150, 199), 8);
    EXPECT_EQ(pixel(letterX, letterY), letter);
    EXPECT_EQ(pixel(10, 20), 0);
    EXPECT_EQ(pixel(101, 100), 27) << "the first point on a pixel is drawn";
    EXPECT_EQ(pixel(102, 100), 17);
    EXPECT_EQ(pixel(100, 100), 6) << "only the dot's plane is written";
    EXPECT_EQ(pixel(103, 100), 6);
    ASSERT_EQ(cloud.data().plottedCount, 2);
    EXPECT_EQ(cloud.data().plottedList[0], 100 * 80 + 25);
    EXPECT_EQ(cloud.data().plottedList[1], 100 * 80 + 25);

    cloud.eraseDots();
    for (int x = 100; x < 104; ++x) EXPECT_EQ(pixel(x, 100), 6) << x;
    cloud.plotDots();
    EXPECT_EQ(cloud.data().plottedCount, 2) << "the list is rebuilt from empty";
}

TEST_F(StageFixture, ADotsColourFollowsItsDepthThirtyTwoUnitsAShade) {
    // Colour 17 + (z + 174) / 32, worked out for the ends of the range and the steps around them.
    struct Case {
        std::int16_t z;
        std::uint8_t colour;
    };
    const Case cases[] = {{-174, 17}, {-143, 17}, {-142, 18}, {0, 22},  {113, 25},
                          {114, 26},  {145, 26},  {146, 27},  {177, 27}};
    for (int i = 0; i < 256; ++i) data().projectedPoints[i].placed = false;
    for (std::size_t i = 0; i < std::size(cases); ++i) place(int(i), 60 + 4 * int(i), 120, cases[i].z);
    cloud.plotDots();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pixel(60 + 4 * int(i), 120), cases[i].colour) << "z " << cases[i].z;
}

TEST_F(StageFixture, AnEraseNextToALetterIsMendedInTheLogoCorner) {
    // Find a group of four pixels in the logo's top-left 56 x 10 that mixes band and letter.
    int gx = -1, gy = -1, bandX = -1;
    for (int y = 0; y < 10 && gx < 0; ++y)
        for (int g = 0; g < 14 && gx < 0; ++g) {
            int band = -1, letters = 0;
            for (int k = 0; k < 4; ++k) {
                if (logoPixel(cloud.data(), 4 * g + k, y) == 6)
                    band = 4 * g + k;
                else
                    ++letters;
            }
            if (band >= 0 && letters > 0) gx = 4 * g, gy = y, bandX = band;
        }
    ASSERT_GE(gx, 0) << "the logo's corner has a letter beside the band";
    for (int i = 0; i < 256; ++i) data().projectedPoints[i].placed = false;
    place(0, 208 + bandX, 189 + gy, 0);
    cloud.plotDots();
    ASSERT_EQ(cloud.data().plottedCount, 1);
    cloud.eraseDots();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pixel(208 + gx + k, 189 + gy), 6) << "the erase covers the group";
    cloud.refreshLogoCorner();
    for (int y = 189; y <= 213; ++y)
        for (int x = 208; x < 320; ++x)
            ASSERT_EQ(pixel(x, y), logoPixel(cloud.data(), x - 208, y - 189)) << x << "," << y;
}

} // namespace
