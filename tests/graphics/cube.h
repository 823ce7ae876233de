#pragma once
// A cube for the tests of the solids and of the finale's flight.
#include "graphics/object.h"

#include <array>
#include <cstdint>

namespace graphics_test {

// A cube of side 120, faces counter-clockwise seen from outside: front (z+), back, right, left,
// top, bottom.
inline constexpr std::array<graphics::Vector3, 8> kCube{{{-60, -60, 60},
                                                         {60, -60, 60},
                                                         {60, 60, 60},
                                                         {-60, 60, 60},
                                                         {-60, -60, -60},
                                                         {60, -60, -60},
                                                         {60, 60, -60},
                                                         {-60, 60, -60}}};
inline constexpr std::uint8_t kE = graphics::kLoopEnd;
inline constexpr std::array<std::uint8_t, 37> kCubeFaces{6,  0, 1, 2, 3, 0, kE, 5, 4, 7, 6, 5, kE, 1, 5, 6, 2, 1, kE,
                                                         4, 0, 3, 7, 4, kE, 3, 2, 6, 7, 3, kE, 4, 5, 1, 0, 4, kE};
inline constexpr std::array<std::uint8_t, 7> kCubeOrder{6, 0, 1, 2, 3, 4, 5};
inline constexpr std::array<std::uint8_t, 6> kCubeColours{32, 32, 32, 48, 48, 48};

inline graphics::VectorObject cube(std::uint16_t angleZ = 0, std::uint16_t angleY = 0, std::uint16_t angleX = 0) {
    return graphics::makeVectorObject(
        {kCube, kCubeFaces, kCubeOrder, kCubeColours, {angleZ, angleY, angleX}, {1, 2, 3}});
}

} // namespace graphics_test
