#include "effects/bands/bands.h"

#include "data/embedded.h"
#include "graphics/display.h"
#include "graphics/palette.h"

#include <algorithm>
#include <span>

namespace effects {

namespace {

constexpr std::uint16_t kWrap = 1023; // wave positions are 10-bit: 1024 steps a turn

} // namespace

RipplingBands::RipplingBands(platform::Platform& platform) : m_(platform) {
    const auto wave = velquist::data::rowWave;
    for (std::size_t i = 0; i < d_.rowWave.size(); ++i)
        d_.rowWave[i] = static_cast<std::uint16_t>(wave[2 * i] | wave[2 * i + 1] << 8);
    std::copy_n(velquist::data::rampPalette.begin(), d_.bandPalette.size(), d_.bandPalette.begin());
}

// Each row's stripes widen from the centre outwards: pixel k of a half has colour k x s, with the
// step s = 512 / ((200 - y + 512) / 2) in 16.16 fixed point, from about 1.44 at the top row to 2.0 at
// the bottom. The left half mirrors the right. Colour 0 never appears: it is written as 1.
void RipplingBands::buildStripePicture() {
    platform::Platform& mem = m_;
    for (int plane = 0; plane < 4; ++plane) {
        graphics::writeIndexed(m_, graphics::kSequencer, 0x02, std::uint8_t(1 << plane));
        for (int y = 0; y < 200; ++y) {
            const std::uint32_t n = 200 - y;
            const std::uint32_t d = (n + 512) / 2;
            const std::uint32_t step = (512 / d) << 16 | ((512 % d) << 16) / d;
            // This plane's pixels only, left to right: pixel k of a half at k x step, the left
            // half's k falling by 4 from 159 - plane, the right half's rising by 4 from plane.
            std::uint16_t at = std::uint16_t(kStripePicture + 80 * y);
            std::uint32_t accumulator = std::uint32_t(159 - plane) * step;
            for (int j = 0; j < 40; ++j, accumulator -= 4 * step, ++at) {
                const std::uint8_t colour = static_cast<std::uint8_t>(accumulator >> 16);
                mem.write8(d_.pageSegment, at, colour == 0 ? 1 : colour);
            }
            accumulator = std::uint32_t(plane) * step;
            for (int j = 0; j < 40; ++j, accumulator += 4 * step, ++at) {
                const std::uint8_t colour = static_cast<std::uint8_t>(accumulator >> 16);
                mem.write8(d_.pageSegment, at, colour == 0 ? 1 : colour);
            }
        }
    }
}

// Half of the band by latch copies (write mode 1, all planes): each read of a picture byte loads four
// pixels into the latches, and the write to the screen row stores all four.
void RipplingBands::drawRippleHalf() {
    std::uint16_t a = d_.waveA;
    std::uint16_t b = d_.waveB;
    int screenRow = kBandTop;
    if (d_.halfSelect != 0) {
        a = (a + 192) & kWrap; // 80 rows of steps of 28
        b = (b + 176) & kWrap; // 80 rows of steps of 15
        screenRow = kBandTop + kBandRows / 2;
    }
    d_.halfSelect ^= 0x1900;
    platform::Platform& mem = m_;
    for (int line = 0; line < kBandRows / 2; ++line, ++screenRow) {
        // Both waves are byte offsets of rows 1 to 99: their sum is a picture row from 2 to 198.
        const std::uint16_t source = std::uint16_t(kStripePicture + d_.rowWave[a] + d_.rowWave[b]);
        const std::uint16_t target = std::uint16_t(screenRow * 80);
        mem.moveBytes({target, d_.pageSegment}, {source, d_.pageSegment}, 80);
        a = (a + 28) & kWrap;
        b = (b + 15) & kWrap;
    }
    d_.waveA = (d_.waveA + 6) & kWrap;
    d_.waveB = (d_.waveB + 10) & kWrap;
}

void RipplingBands::fadeBandsIn(int level) {
    d_.fadeLevel = std::uint16_t(level);
    for (std::size_t i = 0; i < d_.bandPalette.size(); ++i)
        d_.fadedBandPalette[i] = graphics::faded(0, d_.bandPalette[i], level);
    graphics::waitRetrace(m_);
    graphics::loadDac(m_, 0, d_.fadedBandPalette);
}

// Entry 0 stays black: the rows around the band keep their colour while the band turns white.
void RipplingBands::fadeBandsToWhite(int level) {
    d_.fadeLevel = std::uint16_t(level);
    for (std::size_t i = 0; i < d_.bandPalette.size(); ++i) {
        const int p = d_.bandPalette[i];
        d_.fadedBandPalette[i] = graphics::faded(p, 63, level);
    }
    graphics::waitRetrace(m_);
    graphics::loadDac(m_, 1, std::span<const std::uint8_t>(d_.fadedBandPalette).subspan(3));
}

void RipplingBands::runRipplingBands() {
    graphics::setUnchainedMode(m_, 0);
    buildStripePicture();
    graphics::writeIndexed(m_, graphics::kGraphics, 0x05, 0x41);
    graphics::writeIndexed(m_, graphics::kSequencer, 0x02, 0x0F);
    for (int level = 1; level <= 32; ++level) {
        fadeBandsIn(level);
        drawRippleHalf();
    }
    for (int frame = 0; frame < 360; ++frame) {
        graphics::waitRetrace(m_);
        drawRippleHalf();
    }
    for (int level = 1; level <= 32; ++level) {
        fadeBandsToWhite(level);
        drawRippleHalf();
    }
    graphics::writeIndexed(m_, graphics::kGraphics, 0x05, 0x40);
    graphics::waitRetrace(m_);
}

} // namespace effects
