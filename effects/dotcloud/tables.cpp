/*
 * Decodes the embedded sine bytes into signed 16-bit entries, low byte first.
 */
#include "effects/dotcloud/tables.h"

#include <span>

namespace velquist::data {
extern const std::span<const std::uint8_t> sineTable;
} // namespace velquist::data

namespace effects {

SineTable loadSineTable() {
    const auto bytes = velquist::data::sineTable;
    SineTable table{};
    // Bytes FEh, FFh combine to FFFEh, which the cast makes -2.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return table;
}

} // namespace effects
