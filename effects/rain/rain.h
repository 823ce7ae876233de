#pragma once
// Rain drops in mode 13h: drops land at random places in a field of 16-bit words, an in-place
// averaging pass spreads them into soft blots every frame, and the field's bytes are shown as
// colour indices through four colour ramps. 182 frames of rain, then 70 frames of decay.
#include "platform/platform.h"

#include <array>
#include <cstdint>

#if defined(VELQUIST_DOS)
extern "C" void rainAverage(std::uint8_t* firstWord, std::uint16_t turns, std::uint32_t decay);
#endif

namespace effects {

class RainDrops {
  public:
    // The field is a mode 13h screen: 200 rows of 320 bytes, read as 160 words a row.
    static constexpr std::size_t kWaterBytes = 64000;
    static constexpr std::uint16_t kLoadSeed = 0x1234;
    static constexpr std::uint16_t kHighestDrop = 0xA780;     // 42,880: the last place in rows 30-164
    static constexpr std::uint16_t kDropBase = 9600;          // row 30
    static constexpr std::uint16_t kFirstSmoothedWord = 4960; // row 31, word 0
    static constexpr std::uint16_t kLastSmoothedWord = 26715; // row 166, word 155
    static constexpr std::uint16_t kShownBytes = 42880;       // rows 30-163
    static constexpr std::uint16_t kScreenOffset = 10560;     // screen row 33
    static constexpr std::uint32_t kDropFrames = 182;
    static constexpr int kDecayFrames = 70;

    // The effect's data block, in its order.
    struct Block {
        std::uint16_t rainSeed = kLoadSeed;
        std::array<std::uint8_t, kWaterBytes> waterBuffer{};
        std::array<std::uint8_t, 768> rainPalette{};
        std::uint32_t rainFrames = 0;
    };

    explicit RainDrops(platform::Platform& platform);
    void runRainDrops();

    // One step of the generator, and the next value it accepts as a drop.
    std::uint16_t stepRainSeed();
    std::uint16_t nextDrop();
    void dropRain();
    void smoothWater();
    void decayWater();
    void showWater();

    // The averaging pass over a field's 64,000 bytes. The DOS build runs the same pass in
    // assembly (rain_average.S, four words a turn), which a DOS test compares with this one.
    static void averageWater(std::uint8_t* field, bool decay);
    static constexpr std::uint16_t kAverageTurns = (kLastSmoothedWord - kFirstSmoothedWord + 1) / 4;
    static_assert((kLastSmoothedWord - kFirstSmoothedWord + 1) % 4 == 0);

    Block& block() { return block_; }
    // Word i of the field, little-endian at bytes 2i and 2i + 1.
    std::uint16_t word(std::size_t i) const;
    void setWord(std::size_t i, std::uint16_t value);

  private:
    void averagePass(bool decay);

    platform::Platform& m_;
    Block block_;
};

} // namespace effects
