#include "tools/pointsets/pointsets.h"

#include <cmath>
#include <numbers>

namespace tools::pointsets {

namespace {

constexpr double kPi = std::numbers::pi;

// xorshift32: small, and the same sequence on every compiler and library.
class Random {
  public:
    explicit Random(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [0, 1).
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }
    // Uniform integer in [lo, hi].
    int between(int lo, int hi) { return lo + static_cast<int>(unit() * (hi - lo + 1)); }

  private:
    std::uint32_t state_;
};

Point at(double x, double y, double z) {
    return {static_cast<std::int16_t>(std::lround(x)), static_cast<std::int16_t>(std::lround(y)),
            static_cast<std::int16_t>(std::lround(z))};
}

// Four points in each of the 4 x 4 x 4 cells of the cube, so the scatter fills it evenly; a point
// beyond kMaxRadius (only the corner cells reach that far) is drawn again.
PointSet cubeScatter(Random& random) {
    PointSet set{};
    int n = 0;
    for (int cell = 0; cell < 64; ++cell) {
        const int cx = -100 + 50 * (cell % 4), cy = -100 + 50 * (cell / 4 % 4), cz = -100 + 50 * (cell / 16);
        for (int k = 0; k < 4;) {
            const int x = random.between(cx, cx + 50), y = random.between(cy, cy + 50), z = random.between(cz, cz + 50);
            if (x * x + y * y + z * z > kMaxRadius * kMaxRadius) continue;
            set[n++] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
            ++k;
        }
    }
    return set;
}

// A golden-angle spiral from pole to pole: evenly spread points on the sphere.
PointSet sphere() {
    PointSet set{};
    const double goldenAngle = kPi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < kPointsPerSet; ++i) {
        const double y = 1.0 - (i + 0.5) * 2.0 / kPointsPerSet;
        const double r = std::sqrt(1.0 - y * y);
        const double a = goldenAngle * i;
        set[i] = at(100.0 * r * std::cos(a), 100.0 * y, 100.0 * r * std::sin(a));
    }
    return set;
}

// 16 rings of 16 points, each ring turned half a step against the one before.
PointSet tube() {
    PointSet set{};
    for (int ring = 0; ring < 16; ++ring) {
        const double z = -100.0 + 200.0 * ring / 15.0;
        for (int k = 0; k < 16; ++k) {
            const double a = 2.0 * kPi * (k + 0.5 * (ring % 2)) / 16.0;
            set[ring * 16 + k] = at(50.0 * std::cos(a), 50.0 + 50.0 * std::sin(a), z);
        }
    }
    return set;
}

// 85 points on the wall, in a rim at each end (43 and 42) that draws the cylinder's outline; the
// rest spread evenly over the disc at random heights.
PointSet cylinderCloud(Random& random) {
    PointSet set{};
    for (int i = 0; i < 85; ++i) {
        const bool top = i < 43;
        const double a = 2.0 * kPi * (top ? i : i - 43) / (top ? 43.0 : 42.0);
        set[i] = at(100.0 * std::cos(a), top ? 100.0 : -100.0, 100.0 * std::sin(a));
    }
    for (int i = 85; i < kPointsPerSet; ++i) {
        const double a = 2.0 * kPi * random.unit();
        const double r = 100.0 * std::sqrt(random.unit());
        const double y = -100.0 + 200.0 * random.unit();
        set[i] = at(r * std::cos(a), y, r * std::sin(a));
    }
    return set;
}

// Eight rings on each side of the apex, at |z| = 12 k, with more points on the wider rings. The
// widest stops at 96, so that no rotation brings a point farther than 136 from the origin.
PointSet doubleCone() {
    constexpr int kRingPoints[8] = {4, 7, 11, 14, 18, 21, 25, 28};
    PointSet set{};
    int n = 0;
    for (int side : {-1, 1}) {
        for (int k = 1; k <= 8; ++k) {
            const double r = 12.0 * k;
            for (int j = 0; j < kRingPoints[k - 1]; ++j) {
                const double a = 2.0 * kPi * (j + 0.25 * k) / kRingPoints[k - 1];
                set[n++] = at(r * std::cos(a), r * std::sin(a), side * r);
            }
        }
    }
    return set;
}

} // namespace

std::array<PointSet, kSets> buildPointSets() {
    Random random(kSeed);
    std::array<PointSet, kSets> sets{};
    sets[0] = cubeScatter(random);
    sets[1] = sphere();
    sets[2] = tube();
    sets[3] = cylinderCloud(random);
    sets[4] = doubleCone();
    return sets;
}

std::vector<std::uint8_t> encodePointSets(const std::array<PointSet, kSets>& sets) {
    std::vector<std::uint8_t> out;
    for (const PointSet& set : sets) {
        for (const Point& p : set) {
            for (std::int16_t c : {p.x, p.y, p.z}) {
                out.push_back(static_cast<std::uint8_t>(c));
                out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(c) >> 8));
            }
        }
    }
    return out;
}

} // namespace tools::pointsets
