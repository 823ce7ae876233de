#include "tools/common/planes.h"

namespace tools {

std::vector<std::uint8_t> toPlanes(std::span<const std::uint8_t> pixels, int width) {
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size());
    const std::size_t rowBytes = std::size_t(width);
    for (int plane = 3; plane >= 0; --plane)
        for (std::size_t row = 0; row < pixels.size(); row += rowBytes)
            for (std::size_t x = std::size_t(plane); x < rowBytes; x += 4) out.push_back(pixels[row + x]);
    return out;
}

} // namespace tools
