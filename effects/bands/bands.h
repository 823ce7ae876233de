#pragma once
// The rippling bands: an off-screen picture of mirrored colour stripes, from which every frame
// builds half of a 160-row band on page 0, choosing each screen row's source row by the sum of two
// drifting sine waves. Switches the adapter into the unchained 320x240 mode and leaves it there.
#include "platform/platform.h"

#include <array>
#include <cstdint>

namespace effects {

class RipplingBands {
  public:
    // Picture row y of the stripes is at this byte of each plane: rows 400 to 599 of the window.
    static constexpr std::uint16_t kStripePicture = 32000;
    static constexpr int kBandTop = 40;
    static constexpr int kBandRows = 160;

    explicit RipplingBands(platform::Platform& platform);
    void runRipplingBands();

    // The steps of the effect, in the order it runs them.
    void buildStripePicture();
    void fadeBandsIn(int level);
    void drawRippleHalf();
    void fadeBandsToWhite(int level);

    struct Data {
        std::uint16_t pageSegment = 0xA000;
        std::uint16_t waveA = 0;
        std::uint16_t waveB = 0;
        std::uint16_t halfSelect = 0;
        std::array<std::uint16_t, 1024> rowWave{};
        std::array<std::uint8_t, 768> bandPalette{};
        std::array<std::uint8_t, 768> fadedBandPalette{};
        std::uint16_t fadeLevel = 0;
    };
    const Data& data() const { return d_; }

  private:
    platform::Platform& m_;
    Data d_;
};

} // namespace effects
