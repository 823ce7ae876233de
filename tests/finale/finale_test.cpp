#include "finale/finale.h"

#include "graphics/display.h"
#include "native/machine_platform.h"
#include "player/engine.h"
#include "player/state.h"
#include "tests/finale/fixture_font.h"
#include "tests/graphics/pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using finale::Finale;
using graphics_test::kHeight;
using graphics_test::kWidth;

std::vector<int> alphabetWidths() {
    std::vector<int> w;
    for (char c : finale::scrollAlphabet)
        w.push_back(c == 'M' || c == 'W'                                                      ? 47
                    : (c == 'I' || c == '!' || c == '-' || c == '\'' || c == ',' || c == '.') ? 11
                                                                                              : 31);
    return w;
}

// Picture bytes that tell plane, row and byte apart; colours 16 to 31 and 0, 2, 3, 5, 6.
std::vector<std::uint8_t> picture(int rowBytes, int rows) {
    std::vector<std::uint8_t> p;
    constexpr std::uint8_t kOthers[] = {0, 2, 3, 5, 6};
    for (int plane = 3; plane >= 0; --plane)
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < rowBytes; ++b) {
                int v = plane * 5 + r * 3 + b;
                p.push_back(v % 7 == 0 ? kOthers[v % 5] : std::uint8_t(16 + v % 16));
            }
    return p;
}

// The picture's pixel at column x, row y of the picture.
std::uint8_t picturePixel(const std::vector<std::uint8_t>& p, int rowBytes, int rows, int x, int y) {
    int plane = x % 4;
    return p[std::size_t((3 - plane) * rows * rowBytes + y * rowBytes + x / 4)];
}

struct Recorded {
    int retraces = 0; // retrace waits
    std::vector<std::vector<std::uint8_t>> loads;
    std::vector<int> volumeAtLoad; // master volume in force when each DAC load began
    std::vector<std::uint8_t> startHigh;
    std::uint8_t lastMode = 0;
    int minX = 1000, maxX = -1000;
    bool firstAndLastOffScreen = true;
};

class FinaleRun : public ::testing::Test {
  protected:
    FinaleRun()
        : font(finale_test::fixtureFont(alphabetWidths(), true)), packed(tools::lzwpack::pack(font)),
          upper(picture(25, 88)), lower(picture(26, 132)) {
        std::string credits = "VELQUIST PRESENTS A FINALE. THANKS FOR WATCHING!";
        text.assign(credits.begin(), credits.end());
        text.push_back(0);
        for (int i = 0; i < 192; ++i) palette.push_back(std::uint8_t((i * 5 + 7) % 64));
        palette[3] = palette[12];
        palette[4] = palette[13];
        palette[5] = palette[14];
        EXPECT_LT(packed.size() + font.size(), 0x10000u);
        finale.emplace(platform, player,
                       finale::FinaleContent{finale_test::placeFont(m, packed), std::uint32_t(packed.size()), text,
                                             palette, upper, lower});
        player.playerSetVolume(64);
    }

    int masterVolume() { return player::PlayerInternals::state(player).masterVolume; }

    Recorded run() {
        Recorded r;
        std::uint8_t crtcIndex = 0, gcIndex = 0;
        m.setTraceSink([&](const pc::BusAccess& a) {
            if (a.firmware) return;
            if (a.direction != pc::Direction::Out) return;
            if (a.port == 0x3D4) crtcIndex = std::uint8_t(a.value);
            if (a.port == 0x3D5 && crtcIndex == 0x0C) {
                r.startHigh.push_back(std::uint8_t(a.value));
                sample(int(r.startHigh.size()) - 1, r);
            }
            if (a.port == 0x3CE) gcIndex = std::uint8_t(a.value);
            if (a.port == 0x3CF && gcIndex == 0x05) r.lastMode = std::uint8_t(a.value);
            if (a.port == 0x3C8) {
                r.loads.push_back({std::uint8_t(a.value)});
                r.volumeAtLoad.push_back(masterVolume());
            }
            if (a.port == 0x3C9) r.loads.back().push_back(std::uint8_t(a.value));
        });
        m.setMarkerSink([&](std::string_view label, pc::Time) {
            if (label == graphics::kRetraceNote) ++r.retraces;
        });
        finale->runFinale();
        sample(1200, r);
        m.setTraceSink({});
        m.setMarkerSink({});
        return r;
    }

    // When flight frame D + 1 shows its page, frame D has just been drawn: frame d of each flight
    // on page 1 when d is even.
    void sample(int shown, Recorded& r) {
        int drawn = shown - 1;
        if (drawn < 0 || drawn >= 1200) return;
        const graphics::VectorObject& o = finale->objectTable()[std::size_t(drawn / 400)];
        int d = drawn % 400;
        const graphics::ProjectedBuffer& b = d % 2 == 0 ? o.projectedPage1 : o.projectedPage0;
        for (std::size_t v = 0; v < o.vertices.size(); ++v) {
            r.minX = std::min<int>(r.minX, b[v].x);
            r.maxX = std::max<int>(r.maxX, b[v].x);
            if ((d == 0 || d == 399) && b[v].y >= -120 && b[v].y < 120) r.firstAndLastOffScreen = false;
        }
    }

    pc::Machine m;
    native::MachinePlatform platform{m, 0x0F00};
    player::Player player{platform};
    std::vector<std::uint8_t> font, packed, upper, lower, text, palette;
    std::optional<Finale> finale;
};

TEST_F(FinaleRun, FadesInFliesThreeObjectsAndFadesPictureAndMusicOut) {
    Recorded r = run();
    EXPECT_EQ(r.retraces, 64 + 1200 + 64);
    // The mode set's black DAC, then 32 fade-in and 32 fade-out loads of 64 entries.
    ASSERT_EQ(r.loads.size(), 1u + 64u);
    auto scaled = [&](int level) {
        std::vector<std::uint8_t> want{0};
        for (std::uint8_t c : palette) want.push_back(std::uint8_t(c * level / 32));
        return want;
    };
    EXPECT_EQ(r.loads[1], scaled(1)) << "the first step already shows level 1";
    EXPECT_EQ(r.loads[32], scaled(32));
    EXPECT_EQ(r.loads[33], scaled(31));
    EXPECT_EQ(r.loads[64], std::vector<std::uint8_t>(193, 0));
    // Each fade-out step loads the palette, then sets the volume: 64 when the first load begins,
    // 62 at the second, ... 2 at the last, and 0 once it is done.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(r.volumeAtLoad[std::size_t(33 + k)], k == 0 ? 64 : 64 - 2 * k) << k;
    EXPECT_EQ(masterVolume(), 0);

    ASSERT_EQ(r.startHigh.size(), 1200u);
    EXPECT_EQ(r.startHigh.back(), 0x4B) << "the fade-out shows page 1";
    EXPECT_EQ(r.lastMode, 0x40);
    EXPECT_EQ(finale->drawSegment(), graphics::kPage0);
    EXPECT_EQ(finale->scroller().textIndex() >= 0, true);
}

// As the monitor shows it: each picture's credits strip is the one before it moved down by the
// seven rows of a step, with no rows lost or repeated between them. The newest rows go to the page
// on screen only after the 225-row shift, by which time the beam has passed them.
TEST_F(FinaleRun, TheCreditsStripMovesSevenRowsAFrameWithoutAJump) {
    std::vector<std::vector<std::uint8_t>> strips; // rows 4-235, columns 4-67, at each retrace wait
    pc::Frame latest;
    m.vga().setFrameSink([&](const pc::Frame& f) { latest = f; });
    m.setMarkerSink([&](std::string_view label, pc::Time) {
        if (label != graphics::kRetraceNote || latest.rgb.empty()) return;
        std::vector<std::uint8_t> strip;
        for (int row = 4; row <= 235; ++row)
            for (int x = 4; x <= 67; ++x)
                strip.push_back(
                    latest.rgb[(std::size_t(2 * row) * std::size_t(latest.width) + std::size_t(2 * x)) * 3]);
        strips.push_back(std::move(strip));
    });
    finale->runFinale();
    m.setMarkerSink({});
    m.vga().setFrameSink({});
    ASSERT_EQ(strips.size(), 1328u);
    constexpr std::size_t kRow = 64;
    int moving = 0;
    // The flights, where the palette holds still.
    for (std::size_t k = 64 + 2; k < 64 + 1200; ++k) {
        const auto& before = strips[k - 1];
        const auto& after = strips[k];
        if (before == after) continue;
        ++moving;
        ASSERT_TRUE(std::equal(before.begin(), before.begin() + (228 - 4 + 1) * kRow, after.begin() + 7 * kRow))
            << "picture " << k;
    }
    EXPECT_GT(moving, 1000);
}

TEST_F(FinaleRun, ObjectsStayBesideThePicturesAndLeaveNothingBehind) {
    Recorded r = run();
    // Between the credits strip (to column 67) and the pictures (from column 216).
    EXPECT_GT(r.minX + 150, 67);
    EXPECT_LT(r.maxX + 150, 216);
    EXPECT_TRUE(r.firstAndLastOffScreen);

    for (std::uint16_t page : {graphics::kPage0, graphics::kPage1}) {
        SCOPED_TRACE(page == graphics::kPage0 ? "page 0" : "page 1");
        std::vector<std::uint8_t> p = graphics_test::readPage(m, page);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t got = graphics_test::pixelAt(p, x, y);
                if (x >= 220 && y < 88) {
                    ASSERT_EQ(got, picturePixel(upper, 25, 88, x - 220, y)) << x << ", " << y;
                } else if (x >= 216 && y >= 106 && y < 238) {
                    ASSERT_EQ(got, picturePixel(lower, 26, 132, x - 216, y - 106)) << x << ", " << y;
                } else if (x < 4 || x >= 68 || y < 4 || y >= 236) { // the strip is the scroller's
                    ASSERT_EQ(got, 4) << "left behind at " << x << ", " << y;
                }
            }
    }
}

} // namespace
