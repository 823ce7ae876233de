#pragma once
// The dot cloud's five shapes, 256 points each, every point three signed little-endian words x, y, z
// (1536 bytes a set, 7680 in all). Coordinates lie within -100 to 100 and every point within
// kMaxRadius of the origin, so that the rotated depth never comes nearer than the cloud's nearest
// distance allows. Random placements come from one fixed seed, so the sets are the same on every
// build.
#include <array>
#include <cstdint>
#include <vector>

namespace tools::pointsets {

inline constexpr int kPointsPerSet = 256;
inline constexpr int kSets = 5;
inline constexpr int kMaxRadius = 155;
inline constexpr std::uint32_t kSeed = 0x5EED1993;

struct Point {
    std::int16_t x, y, z;
};

using PointSet = std::array<Point, kPointsPerSet>;

// In order: a scatter through a cube of side 200; a sphere of radius 100; a tube of radius 50 around
// the line x = 0, y = 50; a cloud in a cylinder of radius 100 about the y axis, a third of it on the
// wall; a double cone about the z axis whose radius is |z|.
std::array<PointSet, kSets> buildPointSets();
std::vector<std::uint8_t> encodePointSets(const std::array<PointSet, kSets>& sets);

} // namespace tools::pointsets
