#include "finale/finale.h"

#include "finale/content.h"
#include "finale/objects.h"
#include "shell/display.h"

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
    return {packedFont, packedFontBytes, velquist::data::scrollText, velquist::data::finalePalette,
            velquist::data::upperPicture, velquist::data::lowerPicture};
}

Finale::Finale(platform::Platform& platform, player::Player& player, const FinaleContent& content)
    : m_(platform), player_(player), upperPicture_(content.upperPicture), lowerPicture_(content.lowerPicture),
      scroller_(platform, content.packedFont, content.packedFontBytes, content.scrollText),
      rasteriser_(platform, kFinaleRasteriser),
      objectTable_{makeVectorObject(finaleObjects[0]), makeVectorObject(finaleObjects[1]),
                   makeVectorObject(finaleObjects[2])},
      drawPage_(shell::kPage0) {
    std::copy_n(content.finalePalette.begin(), std::min(content.finalePalette.size(), finalePalette_.size()),
                finalePalette_.begin());
}

void Finale::fadePalette() {
    for (std::size_t i = 0; i < finalePalette_.size(); ++i)
        scaledPalette_[i] = std::uint8_t(finalePalette_[i] * fadeLevel_ / 32);
    shell::waitRetrace(m_);
    shell::loadDac(m_, 0, scaledPalette_);
}

// One plane block after another, plane 3 first, each row of the block to a row of the page.
void Finale::placePicture(std::span<const std::uint8_t> picture, int rowBytes, int rows, std::uint16_t page,
                          std::uint16_t offset) {
    platform::Platform& mem = m_;
    std::size_t at = 0;
    for (std::uint8_t mask : {0x08, 0x04, 0x02, 0x01}) {
        shell::writeIndexed(m_, shell::kSequencer, 0x02, mask);
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < rowBytes; ++b, ++at)
                if (at < picture.size())
                    mem.write8(page, std::uint16_t(offset + r * 80 + b), picture[at]);
    }
}

void Finale::flight(VectorObject& object) {
    computeFaceNormals(object);
    objectY_ = kFirstObjectY;
    for (int frame = 0; frame < kFlightFrames; ++frame) {
        shell::showPage(m_, drawPage_);
        shell::waitRetrace(m_);
        drawPage_ ^= shell::kPageToggle;
        scroller_.scrollerStep(std::uint16_t(drawPage_ << 4));
        drawObjectFrame(object, drawPage_, objectY_, rasteriser_);
        objectY_ = std::int16_t(objectY_ - kObjectYStep);
    }
}

void Finale::runFinale() {
    shell::setUnchainedMode(m_, kBackgroundColour);
    scroller_.uploadFont();
    placePicture(lowerPicture_, 26, 132, shell::kPage0, kLowerPictureAt);
    placePicture(lowerPicture_, 26, 132, shell::kPage1, kLowerPictureAt);
    placePicture(upperPicture_, 25, 88, shell::kPage0, kUpperPictureAt);
    placePicture(upperPicture_, 25, 88, shell::kPage1, kUpperPictureAt);

    for (fadeLevel_ = 1; fadeLevel_ <= kFadeSteps; ++fadeLevel_) {
        shell::waitRetrace(m_);
        fadePalette();
    }

    for (VectorObject& object : objectTable_) flight(object);

    // The music fades with the picture: 62, 60, ... 0 as the levels run 31 to 0.
    for (fadeLevel_ = kFadeSteps - 1; fadeLevel_ >= 0; --fadeLevel_) {
        shell::waitRetrace(m_);
        fadePalette();
        player_.playerSetVolume(std::uint8_t(2 * fadeLevel_));
    }
}

} // namespace finale
