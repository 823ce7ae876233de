#include "finale/finale.h"

#include "data/embedded.h"
#include "finale/flight.h"
#include "finale/objects.h"
#include "graphics/display.h"
#include "graphics/palette.h"

#include <algorithm>

namespace finale {

namespace {

constexpr std::int16_t kFirstObjectY = 400;
constexpr std::int16_t kObjectYStep = 2;
constexpr int kFadeSteps = 32;

// Byte offsets within a page.
constexpr std::uint16_t kLowerPictureAt = 0x2156; // row 106, byte 54: columns 216 to 319
constexpr std::uint16_t kUpperPictureAt = 0x0037; // row 0, byte 55: columns 220 to 319

} // namespace

FinaleContent builtInFinaleContent(platform::FarPtr packedFont, std::uint32_t packedFontBytes) {
    return {packedFont,
            packedFontBytes,
            velquist::data::scrollText,
            velquist::data::finalePalette,
            velquist::data::upperPicture,
            velquist::data::lowerPicture};
}

Finale::Finale(platform::Platform& platform, player::Player& player, const FinaleContent& content)
    : m_(platform), player_(player), upperPicture_(content.upperPicture), lowerPicture_(content.lowerPicture),
      scroller_(platform, content.packedFont, content.packedFontBytes, content.scrollText),
      rasteriser_(platform, graphics::kFinaleRasteriser), objectTable_{graphics::makeVectorObject(finaleObjects[0]),
                                                                       graphics::makeVectorObject(finaleObjects[1]),
                                                                       graphics::makeVectorObject(finaleObjects[2])},
      drawSegment_(graphics::kPage0) {
    std::copy_n(content.finalePalette.begin(), std::min(content.finalePalette.size(), finalePalette_.size()),
                finalePalette_.begin());
}

void Finale::fadePalette() {
    for (std::size_t i = 0; i < finalePalette_.size(); ++i)
        scaledPalette_[i] = graphics::faded(0, finalePalette_[i], fadeLevel_);
    graphics::waitRetrace(m_);
    graphics::loadDac(m_, 0, scaledPalette_);
}

// One plane block after another, plane 3 first, each row of the block to a row of the page.
void Finale::placePicture(std::span<const std::uint8_t> picture, int rowBytes, int rows, std::uint16_t page,
                          std::uint16_t offset) {
    platform::Platform& mem = m_;
    std::size_t at = 0;
    for (std::uint8_t mask : {0x08, 0x04, 0x02, 0x01}) {
        graphics::writeIndexed(m_, graphics::kSequencer, 0x02, mask);
        for (int r = 0; r < rows; ++r, at += std::size_t(rowBytes)) {
            if (at >= picture.size()) continue;
            const std::size_t n = std::min(std::size_t(rowBytes), picture.size() - at);
            mem.moveBytes({std::uint16_t(offset + r * 80), page}, &picture[at], std::uint16_t(n));
        }
    }
}

void Finale::flight(graphics::VectorObject& object) {
    graphics::computeFaceNormals(object);
    objectY_ = kFirstObjectY;
    for (int frame = 0; frame < kFlightFrames; ++frame) {
        graphics::showPage(m_, drawSegment_);
        graphics::waitRetrace(m_);
        drawSegment_ ^= graphics::kPageToggle;
        scroller_.scrollerStep(std::uint16_t(drawSegment_ << 4));
        drawObjectFrame(object, drawSegment_, objectY_, rasteriser_);
        objectY_ = std::int16_t(objectY_ - kObjectYStep);
    }
}

void Finale::runFinale() {
    graphics::setUnchainedMode(m_, kBackgroundColour);
    scroller_.uploadFont();
    placePicture(lowerPicture_, 26, 132, graphics::kPage0, kLowerPictureAt);
    placePicture(lowerPicture_, 26, 132, graphics::kPage1, kLowerPictureAt);
    placePicture(upperPicture_, 25, 88, graphics::kPage0, kUpperPictureAt);
    placePicture(upperPicture_, 25, 88, graphics::kPage1, kUpperPictureAt);

    for (fadeLevel_ = 1; fadeLevel_ <= kFadeSteps; ++fadeLevel_) {
        graphics::waitRetrace(m_);
        fadePalette();
    }

    for (graphics::VectorObject& object : objectTable_) flight(object);

    // The music fades with the picture: 62, 60, ... 0 as the levels run 31 to 0.
    for (fadeLevel_ = kFadeSteps - 1; fadeLevel_ >= 0; --fadeLevel_) {
        graphics::waitRetrace(m_);
        fadePalette();
        player_.playerSetVolume(std::uint8_t(2 * fadeLevel_));
    }
}

} // namespace finale
