#include "finale/scroller.h"

#include "graphics/display.h"
#include "graphics/tables.h"
#include "unpack/lzw.h"

namespace finale {

namespace {

constexpr std::uint16_t kVideo = graphics::kPage0;
constexpr std::uint8_t kMapMask = 0x02;
constexpr std::uint8_t kGraphicsMode = 0x05;
constexpr std::uint8_t kWriteMode0 = 0x40;
constexpr std::uint8_t kWriteMode1 = 0x41;
constexpr std::uint8_t kStripColour = 1;
constexpr int kGlyphHeight = 64;
constexpr int kShiftRows = 225; // rows 4 to 228 of the shown page move to rows 11 to 235
constexpr int kShiftLastRow = 235;
constexpr int kNewRowsLowest = 10; // the new rows fill rows 10 up to 4
constexpr std::int16_t kGapStart = -64;
constexpr std::int16_t kGapEnd = -80;
constexpr std::int16_t kNextCharacter = -4;

} // namespace

Scroller::Scroller(platform::Platform& platform, platform::FarPtr packedFont, std::uint32_t packedBytes,
                   std::span<const std::uint8_t> scrollText)
    : m_(platform), packedFont_(packedFont),
      // The unpacked font begins right after the packed block's last byte.
      fontBuffer_{std::uint16_t(packedFont.offset + packedBytes), packedFont.segment}, scrollText_(scrollText) {}

void Scroller::uploadFont() {
    platform::Platform& mem = m_;
    unpack::unpackLzw(mem, packedFont_, fontBuffer_);

    std::uint16_t a = kFontAddress;
    m_.out8(graphics::kSequencer, kMapMask);
    std::uint16_t pos = fontBuffer_.offset;
    const std::uint16_t font = fontBuffer_.segment;
    for (std::size_t glyph = 0; glyph < glyphTable_.size(); ++glyph) {
        pos = std::uint16_t(pos + 2); // the height, always 64
        std::uint16_t columns = mem.read16(font, pos);
        pos = std::uint16_t(pos + 2);
        if (columns == 0) break;
        glyphTable_[glyph] = {a, columns};
        // A byte to each plane in turn, the map mask's bit rotating from 11h to 88h, and then the
        // next address; a glyph's 64 bytes a column keep the rotation in step from glyph to glyph.
        static_assert(kGlyphHeight % 4 == 0);
        for (std::uint32_t j = 0; j < std::uint32_t(columns) * (kGlyphHeight / 4); ++j, a = std::uint16_t(a + 1)) {
            for (std::uint8_t mask : {0x11, 0x22, 0x44, 0x88}) {
                m_.out8(graphics::kSequencer + 1, mask);
                mem.write8(kVideo, a, mem.read8(font, pos));
                pos = std::uint16_t(pos + 1);
            }
        }
    }

    graphics::writeIndexed(m_, graphics::kSequencer, kMapMask, 0x0F);
    mem.storeBytes({kFillFirst, kVideo}, kStripColour, std::uint16_t(0x10000 - kFillFirst));
}

std::uint8_t Scroller::textAt(std::int16_t index) const {
    return index >= 0 && std::size_t(index) < scrollText_.size() ? scrollText_[std::size_t(index)] : 0;
}

int Scroller::glyphOf(std::uint8_t c) const {
    std::size_t g = c == 0 ? std::string_view::npos : scrollAlphabet.find(char(c));
    return g == std::string_view::npos ? -1 : int(g);
}

std::uint16_t Scroller::nextRowSource() {
    std::uint16_t source;
    if (glyphColumn_ > 0) {
        int g = glyphOf(textAt(textIndex_));
        source = std::uint16_t(glyphTable_[std::size_t(g)].address + kStripBytes * glyphColumn_);
        --glyphColumn_;
    } else {
        source = kBlankRow;
        if (glyphColumn_ == kGapEnd) glyphColumn_ = kNextCharacter + 1;
        --glyphColumn_;
    }
    if (glyphColumn_ == kNextCharacter) {
        ++textIndex_;
        if (textAt(textIndex_) == 0) textIndex_ = 0;
        int g = glyphOf(textAt(textIndex_));
        glyphColumn_ = g < 0 ? kGapStart : std::int16_t(glyphTable_[std::size_t(g)].columns - 1);
    }
    return source;
}

// Sixteen bytes, all four planes each, through the latches.
void Scroller::latchCopy(std::uint16_t from, std::uint16_t to) {
    m_.moveBytes({to, kVideo}, {from, kVideo}, kStripBytes);
}

void Scroller::scrollerStep(std::uint16_t pageOffset) {
    // The page on screen: 4B00h, page 1's offset, less the hidden page's.
    const std::uint16_t shown = std::uint16_t((graphics::kPageToggle << 4) - pageOffset);
    auto stripRow = [](std::uint16_t page, int row) {
        return std::uint16_t(page + graphics::rowOffsets[std::size_t(row)] + kStripFirstByte);
    };
    graphics::writeIndexed(m_, graphics::kSequencer, kMapMask, 0x0F);
    graphics::writeIndexed(m_, graphics::kGraphics, kGraphicsMode, kWriteMode1);
    for (int i = 0; i < kShiftRows; ++i)
        latchCopy(stripRow(shown, kShiftLastRow - 7 - i), stripRow(pageOffset, kShiftLastRow - i));
    for (int k = 0; k < kNewRows; ++k) latchCopy(nextRowSource(), stripRow(shown, kNewRowsLowest - k));
    graphics::writeIndexed(m_, graphics::kGraphics, kGraphicsMode, kWriteMode0);
}

} // namespace finale
