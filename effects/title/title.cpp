#include "effects/title/title.h"

#include "dosapi/dosapi.h"
#include "graphics/display.h"
#include "unpack/lzw.h"

namespace effects {

namespace {

constexpr std::uint16_t kVideo = 0xA000;
constexpr std::uint16_t kRowBytes = 80;
constexpr std::uint16_t kScreenBytes = 38400; // 480 rows of 80 bytes, each plane
constexpr int kFramesPerPiece = 5;
constexpr int kFramesShown = 135;

} // namespace

TitleScreens::TitleScreens(platform::Platform& platform, const Blocks& blocks) : m_(platform) {
    d_.packedTitlePicture = blocks.packedTitlePicture;
    d_.titleAttributes = blocks.titleAttributes;
}

bool TitleScreens::prepareTitlePicture() {
    auto segment = dosapi::allocate(m_, kPictureParagraphs);
    if (!segment) return false;
    d_.pictureBufferSegment = *segment;
    unpack::unpackLzw(m_, d_.packedTitlePicture, platform::FarPtr{0, d_.pictureBufferSegment});
    return true;
}

void TitleScreens::setMapMask(std::uint8_t planes) { graphics::writeIndexed(m_, graphics::kSequencer, 0x02, planes); }

// Planes 0-2 of each piece, plane by plane through the map mask; plane 3 keeps what it has.
void TitleScreens::copyBlocks(std::span<const TitleBlock> blocks) {
    platform::Platform& mem = m_;
    for (const TitleBlock& b : blocks) {
        for (int plane = 0; plane < 3; ++plane) {
            setMapMask(std::uint8_t(1 << plane));
            std::uint16_t from = std::uint16_t(b.source + plane * kPlaneBytes);
            std::uint16_t to = b.destination;
            for (int row = 0; row < kPieceRows; ++row) {
                mem.moveBytes({to, kVideo}, {from, d_.pictureBufferSegment}, b.width);
                from = std::uint16_t(from + kRowBytes);
                to = std::uint16_t(to + kRowBytes);
            }
        }
    }
}

void TitleScreens::revealBlocks(std::span<const TitleBlock> blocks) {
    platform::Platform& mem = m_;
    graphics::waitRetrace(m_);
    setMapMask(0x08);
    for (const TitleBlock& b : blocks) {
        std::uint16_t to = b.destination;
        for (int row = 0; row < kPieceRows; ++row) {
            mem.storeBytes({to, kVideo}, 0xFF, b.width);
            to = std::uint16_t(to + kRowBytes);
        }
        for (int i = 0; i < kFramesPerPiece; ++i) graphics::waitRetrace(m_);
    }
    for (int i = 0; i < kFramesShown; ++i) graphics::waitRetrace(m_);
}

// 17 levels in 16ths, from the full palette down to black.
void TitleScreens::fadeTitle() {
    for (int level = 16; level >= 0; --level) {
        for (std::size_t i = 0; i < titleDac.size(); ++i) d_.fadedDac[i] = std::uint8_t(titleDac[i] * level / 16);
        graphics::waitRetrace(m_);
        graphics::loadDac(m_, 0, d_.fadedDac);
    }
}

void TitleScreens::clearScreen() {
    setMapMask(0x0F);
    m_.storeBytes({0, kVideo}, 0, kScreenBytes);
}

void TitleScreens::runTitleScreens() {
    graphics::setVideoMode(m_, 0x12);
    graphics::setAttributePalette(m_, d_.titleAttributes);
    graphics::loadDac(m_, 0, titleDac);

    copyBlocks(firstScreenBlocks);
    revealBlocks(firstScreenBlocks);
    fadeTitle();

    // The second screen is built while the palette is black.
    clearScreen();
    copyBlocks(secondScreenBlocks);
    graphics::loadDac(m_, 0, titleDac);
    revealBlocks(secondScreenBlocks);
    fadeTitle();

    dosapi::release(m_, d_.pictureBufferSegment);
}

} // namespace effects
