#include "effects/rain/rain.h"

#include "data/embedded.h"
#include "graphics/display.h"

#include <algorithm>

namespace effects {

namespace {
constexpr std::size_t kRowWords = 160;
}

RainDrops::RainDrops(platform::Platform& platform) : m_(platform) {
    std::copy_n(velquist::data::rampPalette.begin(),
                std::min(velquist::data::rampPalette.size(), block_.rainPalette.size()), block_.rainPalette.begin());
}

std::uint16_t RainDrops::word(std::size_t i) const {
    return std::uint16_t(block_.waterBuffer[2 * i] | block_.waterBuffer[2 * i + 1] << 8);
}

void RainDrops::setWord(std::size_t i, std::uint16_t value) {
    block_.waterBuffer[2 * i] = std::uint8_t(value);
    block_.waterBuffer[2 * i + 1] = std::uint8_t(value >> 8);
}

std::uint16_t RainDrops::stepRainSeed() {
    block_.rainSeed = std::uint16_t(block_.rainSeed * 0x8905u + 1);
    return block_.rainSeed;
}

std::uint16_t RainDrops::nextDrop() {
    std::uint16_t r;
    do { r = stepRainSeed(); } while (r > kHighestDrop);
    return r;
}

// The drop's place is also its height; an odd place straddles two words.
void RainDrops::dropRain() {
    for (int drop = 0; drop < 2; ++drop) {
        const std::uint16_t r = nextDrop();
        block_.waterBuffer[kDropBase + r] = std::uint8_t(r);
        block_.waterBuffer[kDropBase + r + 1] = std::uint8_t(r >> 8);
    }
}

// In place and in order: each step reads words that the steps before it have just written, which
// is what makes the blots drift down and to the right as they spread.
void RainDrops::averageWater(std::uint8_t* field, bool decay) {
    auto get = [field](std::size_t i) { return std::uint16_t(field[2 * i] | field[2 * i + 1] << 8); };
    auto set = [field](std::size_t i, std::uint16_t v) {
        field[2 * i] = std::uint8_t(v);
        field[2 * i + 1] = std::uint8_t(v >> 8);
    };
    for (std::size_t i = kFirstSmoothedWord; i <= kLastSmoothedWord; ++i) {
        const std::uint16_t sum = std::uint16_t(get(i - kRowWords) + get(i - 1) + get(i + 1) + get(i + kRowWords));
        std::uint16_t a = std::uint16_t(std::int16_t(sum) >> 2);
        if (decay) {
            a &= 0xFFFE;
            a = std::uint16_t(a & 0x8000 ? a + 2 : a - 2);
        }
        set(i + kRowWords, a);
        set(i - 2 * kRowWords, a);
        set(i - 1, a);
        set(i + 1, a);
    }
}

void RainDrops::averagePass(bool decay) {
#if defined(VELQUIST_DOS)
    rainAverage(&block_.waterBuffer[2 * kFirstSmoothedWord], kAverageTurns, decay);
#else
    averageWater(block_.waterBuffer.data(), decay);
#endif
}

void RainDrops::smoothWater() { averagePass(false); }

void RainDrops::decayWater() { averagePass(true); }

// Rows 30-163 of the field to screen rows 33-166, a doubleword at a time.
void RainDrops::showWater() { m_.moveDwords({kScreenOffset, 0xA000}, &block_.waterBuffer[kDropBase], kShownBytes / 4); }

void RainDrops::runRainDrops() {
    graphics::setVideoMode(m_, 0x13);
    graphics::loadDac(m_, 0, block_.rainPalette);
    block_.rainFrames = 0;
    do {
        graphics::waitRetrace(m_);
        dropRain();
        smoothWater();
        showWater();
        ++block_.rainFrames;
    } while (block_.rainFrames < kDropFrames);
    for (int frame = 0; frame < kDecayFrames; ++frame) {
        graphics::waitRetrace(m_);
        decayWater();
        showWater();
    }
}

} // namespace effects
