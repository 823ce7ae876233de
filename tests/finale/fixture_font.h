#pragma once
// A small font for the scroller's tests: glyphs of given widths whose pixel bytes tell where they
// came from, packed as the program stores its font.
#include "native/image.h"
#include "pc/machine.h"
#include "tools/lzwpack/lzwpack.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace finale_test {

// Pixel byte of glyph g, column group k (0 is the rightmost column), pixel row y.
inline std::uint8_t fixturePixel(int g, int k, int y) { return std::uint8_t(0x20 + g * 7 + k * 3 + (y & 3)); }

// Ink of glyph g in the plain font: a bar of one shade across the middle rows, packing small
// enough for a whole alphabet to unpack beside its block in one segment.
inline std::uint8_t plainPixel(int g, int k, int y) {
    return (y >= 8 && y < 56 && k % 5 != 0) ? std::uint8_t(8 + g % 8) : std::uint8_t(1);
}

// Glyph records of the given widths in alphabet order, then the end record.
inline std::vector<std::uint8_t> fixtureFont(const std::vector<int>& widths, bool plain = false) {
    std::vector<std::uint8_t> font;
    auto word = [&](int v) {
        font.push_back(std::uint8_t(v));
        font.push_back(std::uint8_t(v >> 8));
    };
    for (std::size_t g = 0; g < widths.size(); ++g) {
        word(64);
        word(widths[g]);
        for (int k = 0; k < widths[g]; ++k)
            for (int y = 0; y < 64; ++y) font.push_back(plain ? plainPixel(int(g), k, y) : fixturePixel(int(g), k, y));
    }
    word(64);
    word(0);
    return font;
}

// Puts the packed font at 1000h:0000 with room for the font after it, as the program's image
// holds its own (tests load no program); returns its address.
inline pc::FarPtr placeFont(pc::Machine& m, std::span<const std::uint8_t> packed) {
    native::ImageBuilder image{0x1000};
    const std::size_t fontBytes = packed.size() < 2 ? 0 : packed[0] | packed[1] << 8;
    pc::FarPtr at = image.place(packed, fontBytes);
    std::vector<std::uint8_t> bytes = image.finish().bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 0x8000)
        m.memory().copyIn(std::uint16_t(image.loadSegment() + i / 16), 0,
                          std::span(bytes).subspan(i, std::min<std::size_t>(0x8000, bytes.size() - i)));
    return at;
}

} // namespace finale_test
