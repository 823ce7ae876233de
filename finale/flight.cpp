#include "finale/flight.h"

namespace finale {

namespace {

constexpr std::int16_t kObjectDistance = -400;

} // namespace

void drawObjectFrame(graphics::VectorObject& object, std::uint16_t drawSegment, std::int16_t objectY,
                     graphics::Rasteriser& rasteriser) {
    graphics::ProjectedBuffer& buffer = graphics::projectedBuffer(object, drawSegment);
    graphics::erasePass(object, buffer, kBackgroundColour, drawSegment, rasteriser);
    graphics::advanceAngles(object);
    graphics::projectVertices(object, drawSegment, objectY, kObjectDistance);
    graphics::rotateNormals(object);
    auto shaded = [&](int face) {
        return std::uint8_t(object.faceColours[std::size_t(face)] + graphics::faceShade(object, face, objectY));
    };
    graphics::fillFrontFaces(object, buffer, shaded, drawSegment, rasteriser);
}

} // namespace finale
