#pragma once
// The finale: two pictures at the right edge of both pages, the credits strip at the left, and
// the three solids flying up through the screen one after another, double-buffered; then picture
// and music fade out together.
#include "finale/scroller.h"
#include "graphics/object.h"
#include "graphics/rasteriser.h"
#include "platform/platform.h"
#include "player/player.h"

#include <array>
#include <cstdint>
#include <span>

namespace finale {

struct FinaleContent {
    platform::FarPtr packedFont; // the LZW block in the image, with room after it for the font
    std::uint32_t packedFontBytes = 0;
    std::span<const std::uint8_t> scrollText;    // ends with a 0 byte
    std::span<const std::uint8_t> finalePalette; // 64 DAC entries
    // Four plane blocks each, plane 3 first: 88 rows of 25 bytes and 132 rows of 26 bytes.
    std::span<const std::uint8_t> upperPicture;
    std::span<const std::uint8_t> lowerPicture;
};

// What is compiled into the program from data/, with the packed font at `packedFont`.
FinaleContent builtInFinaleContent(platform::FarPtr packedFont, std::uint32_t packedFontBytes);

class Finale {
  public:
    static constexpr int kFlightFrames = 400;

    Finale(platform::Platform& platform, player::Player& player, const FinaleContent& content);

    // Leaves the unchained mode with page 1 shown, the DAC black, write mode 0 and the music at
    // master volume 0.
    void runFinale();
    // Loads the finale's palette at `fadeLevel` 32nds, after a retrace.
    void fadePalette();

    const Scroller& scroller() const { return scroller_; }
    const std::array<graphics::VectorObject, 3>& objectTable() const { return objectTable_; }
    std::uint16_t drawSegment() const { return drawSegment_; }

  private:
    void placePicture(std::span<const std::uint8_t> picture, int rowBytes, int rows, std::uint16_t page,
                      std::uint16_t offset);
    void flight(graphics::VectorObject& object);

    platform::Platform& m_;
    player::Player& player_;
    std::array<std::uint8_t, 192> finalePalette_{};
    std::array<std::uint8_t, 192> scaledPalette_{};
    std::int16_t fadeLevel_ = 0;
    std::span<const std::uint8_t> upperPicture_;
    std::span<const std::uint8_t> lowerPicture_;
    Scroller scroller_;
    graphics::Rasteriser rasteriser_;
    std::array<graphics::VectorObject, 3> objectTable_;
    std::uint16_t drawSegment_;
    std::int16_t objectY_ = 0;
};

} // namespace finale
