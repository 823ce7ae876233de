#include "graphics/rasteriser.h"

#include "graphics/display.h"
#include "graphics/tables.h"

#include <algorithm>

namespace graphics {

namespace {

constexpr std::uint8_t kMapMask = 0x02;
// Planes from the span's first pixel to plane 3, by the pixel's position in its byte.
constexpr std::array<std::uint8_t, 4> leftMasks{0x0F, 0x0E, 0x0C, 0x08};
// Planes 0 to the span's last pixel.
constexpr std::array<std::uint8_t, 4> rightMasks{0x01, 0x03, 0x07, 0x0F};

static_assert(Rasteriser::kRows == 240, "the span tables cover the rows of one page");

} // namespace

Rasteriser::Rasteriser(platform::Platform& platform, const RasteriserSettings& settings)
    : m_(platform), settings_(settings) {
    t_.spanLeft.fill(kEmptyLeft);
    t_.spanRight.fill(kEmptyRight);
    t_.topRow = kNoTopRow;
    t_.fillColour = 0;
}

void Rasteriser::drawPolygon(std::span<const ScreenPoint> loop, std::uint8_t colour, std::uint16_t drawSegment) {
    t_.fillColour = colour;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) scanEdge(loop[i], loop[i + 1]);
    fillSpans(drawSegment);
}

std::int16_t Rasteriser::clampX(std::int32_t x) const {
    return std::int16_t(std::clamp<std::int32_t>(x, settings_.clipWindow.left, settings_.clipWindow.right));
}

void Rasteriser::enterPoint(int row, std::int16_t x) {
    if (x < t_.spanLeft[std::size_t(row)]) t_.spanLeft[std::size_t(row)] = x;
    if (x > t_.spanRight[std::size_t(row)]) t_.spanRight[std::size_t(row)] = x;
}

void Rasteriser::scanEdge(ScreenPoint a, ScreenPoint b) {
    const ClipWindow& w = settings_.clipWindow;
    if (!(b.y > a.y)) std::swap(a, b);
    std::int16_t x1 = a.x;
    std::int16_t y1 = a.y;
    if (y1 < t_.topRow) t_.topRow = y1;

    if (a.y == b.y) {
        if (y1 < w.top || y1 > w.bottom) return;
        int row = y1 - w.top;
        enterPoint(row, clampX(a.x));
        enterPoint(row, clampX(b.x));
        return;
    }

    std::int16_t dy = std::int16_t(b.y - a.y);
    // 16.16 fixed point, the quotient rounded toward zero.
    std::int32_t slope = std::int32_t((std::int64_t(b.x) - a.x) * 65536 / dy);

    if (y1 < w.top) {
        std::int16_t skip = std::int16_t(w.top - y1);
        dy = std::int16_t(dy - skip);
        if (dy <= 0) return;
        x1 = std::int16_t(x1 + std::int16_t((std::int64_t(skip) * slope) >> 16));
        y1 = w.top;
    }
    if (y1 + dy > w.bottom) {
        dy = std::int16_t(w.bottom + 1 - y1);
        if (dy <= 0) return;
    }

    std::uint32_t accumulator = std::uint32_t(std::int32_t(x1) * 65536);
    for (int row = y1 - w.top; dy > 0; --dy, ++row) {
        enterPoint(row, clampX(std::int32_t(accumulator) >> 16));
        accumulator += std::uint32_t(slope);
    }
}

void Rasteriser::setMapMask(std::uint8_t mask) { m_.out8(std::uint16_t(graphics::kSequencer + 1), mask); }

void Rasteriser::fillSpans(std::uint16_t drawSegment) {
    const ClipWindow& w = settings_.clipWindow;
    m_.out8(graphics::kSequencer, kMapMask);
    if (t_.topRow > w.bottom) {
        t_.topRow = kNoTopRow;
        return;
    }
    int row = t_.topRow < w.top ? 0 : t_.topRow - w.top;
    for (; t_.spanLeft[std::size_t(row)] <= w.right; ++row) {
        fillRow(drawSegment, row);
        t_.spanLeft[std::size_t(row)] = kEmptyLeft;
        t_.spanRight[std::size_t(row)] = kEmptyRight;
    }
    t_.topRow = kNoTopRow;
}

void Rasteriser::fillRow(std::uint16_t drawSegment, int row) {
    platform::Platform& mem = m_;
    const std::uint8_t colour = t_.fillColour;
    const int left = t_.spanLeft[std::size_t(row)] + settings_.centreColumn;
    const int right = t_.spanRight[std::size_t(row)] + settings_.centreColumn;
    if (left < 0) return;

    const int lb = left >> 2;
    const int rb = right >> 2;
    const std::uint16_t base = rowOffsets[std::size_t(row)];
    auto put = [&](int byteColumn) { mem.write8(drawSegment, std::uint16_t(base + byteColumn), colour); };

    if (lb == rb) {
        // A polygon wholly beyond a side of the window collapses onto that limit: no line there.
        if ((left == settings_.skipLeftColumn && right == settings_.skipLeftColumn) ||
            left == settings_.skipRightColumn)
            return;
        setMapMask(leftMasks[std::size_t(left & 3)] & rightMasks[std::size_t(right & 3)]);
        put(lb);
        return;
    }

    int first = lb;
    int last = rb;
    if ((left & 3) != 0) {
        setMapMask(leftMasks[std::size_t(left & 3)]);
        put(lb);
        first = lb + 1;
    }
    if ((right & 3) != 3) {
        setMapMask(rightMasks[std::size_t(right & 3)]);
        put(rb);
        last = rb - 1;
    }
    if (first > last) return;
    setMapMask(0x0F);
    int count = last - first + 1;
    if (count & 1) {
        put(first);
        ++first;
        --count;
    }
    const std::uint16_t word = std::uint16_t(colour | colour << 8);
    mem.storeWords({std::uint16_t(base + first), drawSegment}, word, std::uint16_t(count / 2));
}

} // namespace graphics
