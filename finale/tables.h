#pragma once
// The finale's copies of the tables that the solids' transform and the rasteriser read: the sine
// of a 10-bit angle in 1.7 fixed point (the program's one generated table) and the byte offset of
// each row of the unchained 320x240 mode.
#include "effects/dotcloud/tables.h"

namespace finale {

// The cosine of angle a is entry a + 256.
extern const effects::SineTable sineTable;
extern const effects::RowOffsets rowOffsets;

} // namespace finale
