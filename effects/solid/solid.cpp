#include "effects/solid/solid.h"

#include "data/embedded.h"
#include "graphics/display.h"
#include "graphics/palette.h"

#include <algorithm>

namespace effects {

namespace {

using graphics::Vector3;
using Shape = MorphingSolid::Shape;

// Eight box corners (vertices 0 to 7) and six apexes on the axes (8 to 13).
// 1: a cube of side 100, each face split into four triangles around its centre.
// 2: a smaller cube with a pyramid on each face.
// 3: a box 50 x 50 x 150.
// 4: that box with pyramids.
// 5: a truncated pyramid, its small square at the front, with a pyramid on the front.
// clang-format off
constexpr std::array<Shape, 5> kShapes{{
    {{{-50, 50, 50}, {-50, -50, 50}, {50, -50, 50}, {50, 50, 50}, {-50, 50, -50}, {-50, -50, -50},
      {50, -50, -50}, {50, 50, -50}, {0, 0, 50}, {0, 0, -50}, {50, 0, 0}, {-50, 0, 0}, {0, 50, 0},
      {0, -50, 0}}},
    {{{-40, 40, 40}, {-40, -40, 40}, {40, -40, 40}, {40, 40, 40}, {-40, 40, -40}, {-40, -40, -40},
      {40, -40, -40}, {40, 40, -40}, {0, 0, 75}, {0, 0, -75}, {75, 0, 0}, {-75, 0, 0}, {0, 75, 0},
      {0, -75, 0}}},
    {{{-25, 25, 75}, {-25, -25, 75}, {25, -25, 75}, {25, 25, 75}, {-25, 25, -75}, {-25, -25, -75},
      {25, -25, -75}, {25, 25, -75}, {0, 0, 75}, {0, 0, -75}, {25, 0, 0}, {-25, 0, 0}, {0, 25, 0},
      {0, -25, 0}}},
    {{{-25, 25, 75}, {-25, -25, 75}, {25, -25, 75}, {25, 25, 75}, {-25, 25, -75}, {-25, -25, -75},
      {25, -25, -75}, {25, 25, -75}, {0, 0, 100}, {0, 0, -100}, {50, 0, 0}, {-50, 0, 0}, {0, 50, 0},
      {0, -50, 0}}},
    {{{-25, 25, 50}, {-25, -25, 50}, {25, -25, 50}, {25, 25, 50}, {-50, 50, -50}, {-50, -50, -50},
      {50, -50, -50}, {50, 50, -50}, {0, 0, 75}, {0, 0, -50}, {50, 0, 0}, {-50, 0, 0}, {0, 50, 0},
      {0, -50, 0}}},
}};

constexpr std::uint8_t E = graphics::kLoopEnd;
// Four triangles around each face's apex: front (8), right (10), back (9), left (11), top (12),
// bottom (13).
constexpr std::array<std::uint8_t, 1 + MorphingSolid::kFaces * 5> kFaceData{
    MorphingSolid::kFaces,
    8, 3, 0, 8, E,    0, 1, 8, 0, E,    1, 2, 8, 1, E,    2, 3, 8, 2, E,
    3, 10, 7, 3, E,   3, 2, 10, 3, E,   2, 6, 10, 2, E,   6, 7, 10, 6, E,
    7, 6, 9, 7, E,    6, 5, 9, 6, E,    5, 4, 9, 5, E,    4, 7, 9, 4, E,
    0, 4, 11, 0, E,   4, 5, 11, 4, E,   5, 1, 11, 5, E,   1, 0, 11, 1, E,
    0, 3, 12, 0, E,   3, 7, 12, 3, E,   7, 4, 12, 7, E,   4, 0, 12, 4, E,
    2, 1, 13, 2, E,   1, 5, 13, 1, E,   5, 6, 13, 5, E,   6, 2, 13, 6, E,
};
// clang-format on

constexpr std::array<std::uint8_t, 1 + MorphingSolid::kFaces> kFaceOrder{
    MorphingSolid::kFaces, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

constexpr std::array<std::uint8_t, MorphingSolid::kFaces> kFaceColours{9,  10, 9,  10, 10, 9, 10, 9, 10, 9, 10, 9,
                                                                       10, 9,  10, 9,  10, 9, 10, 9, 10, 9, 10, 9};

// The solid's colours fade from the band colour to stage palette entries 9 and 10.
constexpr std::uint8_t kFirstSolidColour = 9;
constexpr std::uint8_t kBandColour = 6;
constexpr std::int16_t kFar = -2988;
constexpr std::int16_t kNear = -300;
constexpr std::int16_t kDistanceStep = 84;
constexpr int kFirstHold = 60;
constexpr int kHold = 120;
constexpr std::int16_t kMorphSteps = 31;

} // namespace

MorphingSolid::MorphingSolid(platform::Platform& platform)
    : m_(platform), rasteriser_(platform, graphics::kSolidRasteriser),
      solid_(graphics::makeVectorObject({kShapes[0], kFaceData, kFaceOrder, kFaceColours, {0, 0, 0}, {2, 4, 6}})),
      drawSegment_(graphics::kPage0) {
    std::copy_n(velquist::data::stagePalette.begin(),
                std::min(stagePalette_.size(), velquist::data::stagePalette.size()), stagePalette_.begin());
}

const std::array<MorphingSolid::Shape, 5>& MorphingSolid::shapes() { return kShapes; }

void MorphingSolid::flipPage() { drawSegment_ ^= graphics::kPageToggle; }

void MorphingSolid::drawSolid() {
    const graphics::ProjectedBuffer& buffer = graphics::projectedBuffer(solid_, drawSegment_);
    graphics::erasePass(solid_, buffer, kBandColour, drawSegment_, rasteriser_);
    graphics::advanceAngles(solid_);
    graphics::projectVertices(solid_, drawSegment_, 0, distance_);
    auto ownColour = [this](int face) { return solid_.faceColours[std::size_t(face)]; };
    graphics::fillFrontFaces(solid_, buffer, ownColour, drawSegment_, rasteriser_);
}

void MorphingSolid::fadeSolidColours() {
    const auto full = std::span<const std::uint8_t>(stagePalette_).subspan(kFirstSolidColour * 3, 2 * 3);
    std::array<std::uint8_t, 2 * 3> faded{};
    graphics::fadeFromBand(m_, kFirstSolidColour, full, faded, fadeLevel_);
}

// `step` 1 approaches, -1 retreats: the fade level and the distance move together.
void MorphingSolid::approachOrRetreatFrame(int step) {
    graphics::showPage(m_, drawSegment_);
    graphics::waitRetrace(m_);
    fadeSolidColours();
    fadeLevel_ = std::int16_t(fadeLevel_ + step);
    flipPage();
    drawSolid();
    distance_ = std::int16_t(distance_ + step * kDistanceStep);
}

void MorphingSolid::holdFrame() {
    graphics::showPage(m_, drawSegment_);
    graphics::waitRetrace(m_);
    flipPage();
    drawSolid();
}

void MorphingSolid::morphFrame(const Shape& source, const Shape& target) {
    graphics::showPage(m_, drawSegment_);
    graphics::waitRetrace(m_);
    flipPage();
    for (std::size_t v = 0; v < morphVertices_.size(); ++v) {
        morphVertices_[v] = {graphics::morphBlend(source[v].x, target[v].x, morphStep_),
                             graphics::morphBlend(source[v].y, target[v].y, morphStep_),
                             graphics::morphBlend(source[v].z, target[v].z, morphStep_)};
    }
    drawSolid();
}

void MorphingSolid::morphSolid(const Shape& source, const Shape& target) {
    solid_.vertices = morphVertices_;
    for (morphStep_ = 1; morphStep_ <= kMorphSteps; ++morphStep_) morphFrame(source, target);
    solid_.vertices = target;
}

void MorphingSolid::runMorphingSolid() {
    fadeLevel_ = 1;
    distance_ = kFar;
    solid_.vertices = kShapes[0];

    while (distance_ < kNear) approachOrRetreatFrame(1);
    for (int i = 0; i < kFirstHold; ++i) holdFrame();
    for (std::size_t s = 0; s + 1 < kShapes.size(); ++s) {
        morphSolid(kShapes[s], kShapes[s + 1]);
        for (int i = 0; i < kHold; ++i) holdFrame();
    }
    fadeLevel_ = 31;
    while (distance_ > kFar) approachOrRetreatFrame(-1);

    // The page on screen still shows the last solid but one, in colours that now match the band.
    flipPage();
    graphics::erasePass(solid_, graphics::projectedBuffer(solid_, drawSegment_), kBandColour, drawSegment_,
                        rasteriser_);
}

} // namespace effects
