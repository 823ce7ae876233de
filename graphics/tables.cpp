#include "graphics/tables.h"
#include "data/embedded.h"

#include <span>

namespace graphics {

SineTable loadSineTable() {
    const auto bytes = velquist::data::sineTable;
    SineTable table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return table;
}

const SineTable sineTable = loadSineTable();
const RowOffsets rowOffsets = makeRowOffsets();

} // namespace graphics
