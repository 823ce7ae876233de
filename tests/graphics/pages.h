#pragma once
// Reading the unchained mode's pages back through the VGA, a plane at a time.
#include "graphics/display.h"
#include "pc/machine.h"

#include <cstdint>
#include <vector>

namespace graphics_test {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

// The 320 x 240 pixels of the page at `segment`, row after row.
inline std::vector<std::uint8_t> readPage(pc::Machine& m, std::uint16_t segment) {
    std::vector<std::uint8_t> pixels(kWidth * kHeight);
    for (std::uint8_t plane = 0; plane < 4; ++plane) {
        m.out8(graphics::kGraphics, 0x04);
        m.out8(graphics::kGraphics + 1, plane);
        for (int y = 0; y < kHeight; ++y)
            for (int b = 0; b < kWidth / 4; ++b)
                pixels[std::size_t(y * kWidth + b * 4 + plane)] = m.memory().read8(segment, std::uint16_t(y * 80 + b));
    }
    return pixels;
}

inline std::uint8_t pixelAt(const std::vector<std::uint8_t>& page, int x, int y) {
    return page[std::size_t(y * kWidth + x)];
}

} // namespace graphics_test
