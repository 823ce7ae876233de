#pragma once
// One frame of a finale object's flight, double-buffered: the faces drawn on the hidden page two
// frames ago refilled in the background colour, then the object turned, projected and filled in
// its shades.
#include "graphics/object.h"
#include "graphics/rasteriser.h"

#include <cstdint>

namespace finale {

// The finale's background: the screen fill, and the colour in which an object's old image is refilled.
inline constexpr std::uint8_t kBackgroundColour = 4;

// One frame on the hidden page `drawSegment`: refills in colour 4 the faces drawn there two frames
// ago, turns, projects at -400 and fills the front faces in their shades.
void drawObjectFrame(graphics::VectorObject& object, std::uint16_t drawSegment, std::int16_t objectY,
                     graphics::Rasteriser& rasteriser);

} // namespace finale
