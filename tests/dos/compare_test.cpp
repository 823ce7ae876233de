#include "tests/dos/compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// A few seconds of notes with harmonics and decaying envelopes, every frequency raised by
// `cents`: something like the show's music, with a pitch known exactly.
dosbox::Sound tune(double cents, std::size_t seconds = 4, unsigned seed = 7, std::size_t notesPerSecond = 8) {
    dosbox::Sound s;
    s.rateHz = 44100;
    s.mono.assign(seconds * s.rateHz, 0.0f);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> semitone(-12, 24);
    double factor = std::pow(2.0, cents / 1200.0);
    std::size_t noteSamples = s.rateHz / notesPerSecond;
    for (std::size_t start = 0; start + noteSamples <= s.mono.size(); start += noteSamples) {
        double hz = 220.0 * std::pow(2.0, semitone(rng) / 12.0) * factor;
        for (std::size_t i = 0; i < noteSamples; ++i) {
            double t = double(i) / s.rateHz;
            double v = 0;
            for (int h = 1; h <= 6; ++h) v += std::sin(2 * std::numbers::pi * hz * h * t) / h;
            s.mono[start + i] += float(0.2 * v * std::exp(-6 * t));
        }
    }
    return s;
}

TEST(Compare, PitchShiftIsFoundToAFractionOfACent) {
    dosbox::Sound reference = tune(0);
    for (double cents : {0.0, 7.0, -12.0, 30.0}) {
        SCOPED_TRACE(cents);
        dosbox::Sound shifted = tune(cents);
        EXPECT_NEAR(dosbox::pitchShiftCents(reference, 0, shifted, 0, reference.mono.size()), cents, 1.0);
    }
}

TEST(Compare, EnvelopesAlignAtTheirLagAndOnlyTheSameMusicCorrelates) {
    dosbox::Sound a = tune(0, 6);
    dosbox::Sound delayed = a;
    delayed.mono.insert(delayed.mono.begin(), 37 * 441, 0.0f);
    std::vector<double> ea = dosbox::envelope(a, 441), ed = dosbox::envelope(delayed, 441);
    dosbox::Alignment found = dosbox::align(ea, ed, -100, 100);
    EXPECT_EQ(found.lag, 37);
    EXPECT_GT(found.correlation, 0.99);

    std::vector<double> other = dosbox::envelope(tune(0, 6, 99, 5), 441);
    EXPECT_LT(dosbox::align(ea, other, -100, 100).correlation, 0.9);
}

TEST(Compare, AudibleSpanSkipsTheSilenceAroundTheMusic) {
    dosbox::Sound s = tune(0, 2);
    s.mono.insert(s.mono.begin(), 44100, 0.0f);
    s.mono.insert(s.mono.end(), 22050, 0.0f);
    dosbox::Span span = dosbox::audibleSpan(dosbox::envelope(s, 441));
    EXPECT_EQ(span.first, 100u);
    EXPECT_NEAR(double(span.last), 299.0, 2.0);
}

TEST(Compare, ScreenshotsTakeTheVirtualPcsColoursAndFrameSize) {
    // A 320 x 200 shot: DAC value v of 0 to 63 in red, 63 - v in blue, as DOSBox widens them.
    dosbox::Picture shot{320, 200, std::vector<std::uint8_t>(320 * 200 * 3)};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int v = (x + y) % 64;
            std::uint8_t* p = &shot.rgb[(y * 320 + x) * 3];
            p[0] = std::uint8_t(v << 2 | v >> 4);
            p[1] = 0;
            p[2] = std::uint8_t((63 - v) << 2 | (63 - v) >> 4);
        }
    std::optional<dosbox::Picture> frame = dosbox::inVirtualPcTerms(shot);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 400);
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {639, 399}, {101, 250}}) {
        int v = (x / 2 + y / 2) % 64;
        const std::uint8_t* p = &frame->rgb[(y * 640 + x) * 3];
        EXPECT_EQ(p[0], (v * 255 + 31) / 63) << x << "," << y;
        EXPECT_EQ(p[2], ((63 - v) * 255 + 31) / 63) << x << "," << y;
    }

    // 2 is no value of the widening rule; text mode is each machine's own font.
    dosbox::Picture odd = shot;
    odd.rgb[4] = 2;
    EXPECT_FALSE(dosbox::inVirtualPcTerms(odd));
    EXPECT_FALSE(dosbox::inVirtualPcTerms(dosbox::Picture{640, 400, std::vector<std::uint8_t>(640 * 400 * 3)}));
}

} // namespace
