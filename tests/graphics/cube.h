#pragma once
// The finale's cube (side 120, its faces counter-clockwise seen from outside: front (z+), back,
// right, left, top, bottom) at the angles a test asks for, for the tests of the solids and of the
// finale's flight.
#include "finale/objects.h"
#include "graphics/object.h"

#include <cstdint>

namespace graphics_test {

inline graphics::VectorObject cube(std::uint16_t angleZ = 0, std::uint16_t angleY = 0, std::uint16_t angleX = 0) {
    graphics::ObjectModel model = finale::finaleObjects[2];
    model.startAngles = {angleZ, angleY, angleX};
    return graphics::makeVectorObject(model);
}

} // namespace graphics_test
