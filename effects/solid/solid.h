#pragma once
// The morphing solid: a solid of 14 vertices and 24 triangles, flat-filled in two colours, that
// spins above the stage's band, approaches as its colours rise out of the band colour, holds,
// morphs through five shapes and recedes. Double-buffered: each frame is drawn on the hidden page
// and shown at the next retrace; the hidden page is never cleared, only the faces drawn on it two
// frames earlier are refilled in the band colour.
#include "graphics/object.h"
#include "graphics/rasteriser.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>

namespace effects {

class MorphingSolid {
  public:
    static constexpr int kVertices = 14;
    static constexpr int kFaces = 24;
    using Shape = std::array<graphics::Vector3, kVertices>;

    explicit MorphingSolid(platform::Platform& platform);
    // Runs on the stage of both pages with page 0 shown; leaves page 1 shown and bare, DAC entries
    // 9 and 10 at the band colour.
    void runMorphingSolid();

    // The effect's steps, open to tests.
    void drawSolid();
    void fadeSolidColours();
    void morphSolid(const Shape& source, const Shape& target);

    const graphics::VectorObject& solid() const { return solid_; }
    std::uint16_t drawSegment() const { return drawSegment_; }
    const Shape& morphVertices() const { return morphVertices_; }
    static const std::array<Shape, 5>& shapes();

  private:
    void approachOrRetreatFrame(int step);
    void holdFrame();
    void morphFrame(const Shape& source, const Shape& target);
    void flipPage();

    platform::Platform& m_;
    graphics::Rasteriser rasteriser_;
    graphics::VectorObject solid_;
    // The stage's palette; entries 9 and 10 are the solid's two colours at full strength.
    std::array<std::uint8_t, 32 * 3> stagePalette_{};
    Shape morphVertices_{};
    std::uint16_t drawSegment_;
    std::int16_t distance_ = -2988;
    std::int16_t fadeLevel_ = 0;
    std::int16_t morphStep_ = 0;
};

} // namespace effects
