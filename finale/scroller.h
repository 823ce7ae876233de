#pragma once
// The credits strip at the left edge of the finale: letters turned a quarter turn counter-clockwise
// scroll down screen columns 4 to 67, rows 4 to 235, so that the text reads from bottom to top.
//
// Video memory of the finale, per plane (offsets in the A000h window):
//   0000h-4AFFh  page 0
//   4B00h-95FFh  page 1
//   9600h-CE7Fh  the font: one glyph column per strip row of 16 bytes (64 pixels)
//   FFC0h-FFFFh  colour 1; the blank row is the last 16 bytes
// Each frame the strip is copied seven rows further down from the page on screen to the hidden
// page through the latches (write mode 1, four pixels a byte), and seven new rows, themselves
// latch copies of glyph columns or the blank row, go above it on the page on screen.
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace finale {

inline constexpr std::string_view scrollAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!?-',.";

// One glyph as uploaded: its first strip row and its column count.
struct GlyphEntry {
    std::uint16_t address;
    std::uint16_t columns;
};

class Scroller {
  public:
    static constexpr std::uint16_t kFontAddress = 0x9600;
    static constexpr std::uint16_t kBlankRow = 0xFFF0;
    static constexpr std::uint16_t kFillFirst = 0xFFC0;
    static constexpr int kStripFirstByte = 1;
    static constexpr int kStripBytes = 16;
    static constexpr int kNewRows = 7;

    // `packedFont`: the font's LZW block of `packedBytes` bytes, with room right after its last
    // byte for the unpacked font, as long as the block's length word states.
    Scroller(platform::Platform& platform, platform::FarPtr packedFont, std::uint32_t packedBytes,
             std::span<const std::uint8_t> scrollText);

    // Unpacks the font and writes it to 9600h onward, a glyph column a strip row, each pixel byte
    // to the next plane in turn; then fills FFC0h-FFFFh with colour 1. Leaves the map mask at 0Fh.
    void uploadFont();
    // One frame, with `pageOffset` (0000h or 4B00h) the hidden page; the other page is on screen.
    void scrollerStep(std::uint16_t pageOffset);
    // The source of the next new strip row, the state machine advanced past it.
    std::uint16_t nextRowSource();

    std::int16_t textIndex() const { return textIndex_; }
    const std::array<GlyphEntry, 32>& glyphTable() const { return glyphTable_; }

  private:
    std::uint8_t textAt(std::int16_t index) const;
    int glyphOf(std::uint8_t c) const;
    void latchCopy(std::uint16_t from, std::uint16_t to);

    platform::Platform& m_;
    platform::FarPtr packedFont_;
    platform::FarPtr fontBuffer_;
    std::span<const std::uint8_t> scrollText_;
    std::int16_t textIndex_ = -1;
    std::int16_t glyphColumn_ = 0;
    std::array<GlyphEntry, 32> glyphTable_{};
};

} // namespace finale
