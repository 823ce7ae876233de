/*
 * Blends palette entries between the band colour and their full values, finishing the arithmetic
 * before the retrace wait so that only the DAC load follows it.
 */
#include "effects/dotcloud/stage.h"

#include "shell/display.h"

namespace effects {

void fadeFromBand(platform::Platform& p, std::uint8_t first, std::span<const std::uint8_t> full,
                  std::span<std::uint8_t> scratch, int level) {
    for (std::size_t i = 0; i < full.size(); i += 3) {
        // Level 0 yields the band colour, 32 the full one.
        scratch[i] = std::uint8_t(kBandR + (full[i] - kBandR) * level / 32);
        scratch[i + 1] = std::uint8_t(kBandG + (full[i + 1] - kBandG) * level / 32);
        scratch[i + 2] = std::uint8_t(kBandB + (full[i + 2] - kBandB) * level / 32);
    }
    shell::waitRetrace(p);
    shell::loadDac(p, first, scratch);
}

} // namespace effects
