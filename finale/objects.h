#pragma once
// The three solids of the finale, in flight order: a square pyramid, an octahedron and a cube,
// each centred on its model origin within 100 units of it.
#include "graphics/object.h"

#include <array>

namespace finale {

// Pyramid: base 48, sides 32, upside down at the start (half a turn about z).
// Octahedron: every face 48. Cube of side 120: every face 32.
extern const std::array<graphics::ObjectModel, 3> finaleObjects;

} // namespace finale
