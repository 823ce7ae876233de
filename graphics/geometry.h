#pragma once
// The 3-D arithmetic of the effects that turn points: 10-bit angles (1024 to a turn), sines in
// 1.7 fixed point from the sine table, turns about z, y and x in that order, the perspective
// division with a focal length of 200, and the 32-step blend between two shapes.
#include "graphics/tables.h"

#include <cstdint>

namespace graphics {

struct Vector3 {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    friend constexpr bool operator==(Vector3, Vector3) = default;
};

// An angle advanced by `step`, wrapped to 10 bits.
constexpr std::int16_t advanceAngle(std::int32_t angle, std::int32_t step) {
    return std::int16_t((angle + step) & 0x3FF);
}

// The sines and cosines of the three angles, read once a frame.
struct Sines {
    std::int16_t sz = 0, cz = 0, sy = 0, cy = 0, sx = 0, cx = 0;
};
inline Sines sinesOf(const SineTable& t, std::uint16_t angleZ, std::uint16_t angleY, std::uint16_t angleX) {
    return {t[angleZ & 0x3FF],         t[(angleZ & 0x3FF) + 256], t[angleY & 0x3FF],
            t[(angleY & 0x3FF) + 256], t[angleX & 0x3FF],         t[(angleX & 0x3FF) + 256]};
}

// (a, b) turned by the angle whose sine is s and cosine k: (a k - b s, a s + b k), 7 fraction bits
// dropped from each.
struct Pair {
    std::int16_t a;
    std::int16_t b;
};
constexpr Pair turn(std::int32_t a, std::int32_t b, std::int32_t s, std::int32_t k) {
    return {std::int16_t((a * k - b * s) >> 7), std::int16_t((a * s + b * k) >> 7)};
}

// `p` turned about z, then y, then x.
constexpr Vector3 rotate(Vector3 p, const Sines& s) {
    const Pair z = turn(p.x, p.y, s.sz, s.cz); // x1, y1
    const Pair y = turn(z.a, p.z, s.sy, s.cy); // x2, z1
    const Pair x = turn(z.b, y.b, s.sx, s.cx); // y2, z2
    return {y.a, x.a, x.b};
}

// The perspective factor for a point `depth` units in front of the viewer, in 12-bit fixed point:
// a coordinate c lands at c - c q / 4096, which is c x 200 / depth.
constexpr std::int32_t perspective(std::int32_t depth) { return (depth - 200) * 4096 / depth; }
constexpr std::int32_t projected(std::int32_t c, std::int32_t q) { return c - c * q / 4096; }

// Step `step` of 32 from s to t: the difference scaled in 16 bits, then its 32nd.
constexpr std::int16_t morphBlend(std::int16_t s, std::int16_t t, std::int32_t step) {
    return std::int16_t(s + (std::int16_t((t - s) * step) >> 5));
}

} // namespace graphics
