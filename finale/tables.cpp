#include "finale/tables.h"

namespace finale {

const effects::SineTable sineTable = effects::loadSineTable();
const effects::RowOffsets rowOffsets = effects::makeRowOffsets();

} // namespace finale
