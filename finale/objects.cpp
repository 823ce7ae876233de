#include "finale/objects.h"

namespace finale {

namespace {

constexpr std::uint8_t E = graphics::kLoopEnd;

// Base corners front-left, front-right, back-right, back-left, then the apex.
// clang-format off
constexpr std::array<graphics::Vector3, 5> kPyramid{{{-60, -50, 60}, {60, -50, 60}, {60, -50, -60}, {-60, -50, -60}, {0, 85, 0}}};
constexpr std::array<std::uint8_t, 1 + 6 + 4 * 5> kPyramidFaces{
    5,
    0, 3, 2, 1, 0, E, // base, seen from below
    0, 1, 4, 0, E,    // front
    1, 2, 4, 1, E,    // right
    2, 3, 4, 2, E,    // back
    3, 0, 4, 3, E,    // left
};
constexpr std::array<std::uint8_t, 6> kPyramidOrder{5, 0, 1, 2, 3, 4};
constexpr std::array<std::uint8_t, 5> kPyramidColours{48, 32, 32, 32, 32};

// +x, -x, +y, -y, +z, -z.
constexpr std::array<graphics::Vector3, 6> kOctahedron{{{100, 0, 0}, {-100, 0, 0}, {0, 100, 0}, {0, -100, 0}, {0, 0, 100}, {0, 0, -100}}};
// One face an octant, its corners counter-clockwise seen from outside.
constexpr std::array<std::uint8_t, 1 + 8 * 5> kOctahedronFaces{
    8,
    0, 2, 4, 0, E, 1, 4, 2, 1, E, 0, 4, 3, 0, E, 1, 3, 4, 1, E,
    0, 5, 2, 0, E, 1, 2, 5, 1, E, 0, 3, 5, 0, E, 1, 5, 3, 1, E,
};
constexpr std::array<std::uint8_t, 9> kOctahedronOrder{8, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::uint8_t, 8> kOctahedronColours{48, 48, 48, 48, 48, 48, 48, 48};

// Front corners (z = 60) counter-clockwise from bottom left, then the back corners behind them.
constexpr std::array<graphics::Vector3, 8> kCube{{{-60, -60, 60},
                                        {60, -60, 60},
                                        {60, 60, 60},
                                        {-60, 60, 60},
                                        {-60, -60, -60},
                                        {60, -60, -60},
                                        {60, 60, -60},
                                        {-60, 60, -60}}};
constexpr std::array<std::uint8_t, 1 + 6 * 6> kCubeFaces{
    6,
    0, 1, 2, 3, 0, E, // front
    5, 4, 7, 6, 5, E, // back
    1, 5, 6, 2, 1, E, // right
    4, 0, 3, 7, 4, E, // left
    3, 2, 6, 7, 3, E, // top
    4, 5, 1, 0, 4, E, // bottom
};
constexpr std::array<std::uint8_t, 7> kCubeOrder{6, 0, 1, 2, 3, 4, 5};
constexpr std::array<std::uint8_t, 6> kCubeColours{32, 32, 32, 32, 32, 32};

} // namespace

const std::array<graphics::ObjectModel, 3> finaleObjects{{
    {kPyramid, kPyramidFaces, kPyramidOrder, kPyramidColours, {512, 0, 0}, {1, 2, 3}},
    {kOctahedron, kOctahedronFaces, kOctahedronOrder, kOctahedronColours, {0, 0, 0}, {1, 2, 3}},
    {kCube, kCubeFaces, kCubeOrder, kCubeColours, {0, 0, 0}, {1, 2, 3}},
}};
// clang-format on

} // namespace finale
