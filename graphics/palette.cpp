#include "graphics/palette.h"

#include "graphics/display.h"

namespace graphics {

void fadeFromBand(platform::Platform& p, std::uint8_t first, std::span<const std::uint8_t> full,
                  std::span<std::uint8_t> scratch, int level) {
    for (std::size_t i = 0; i < full.size(); i += 3) {
        scratch[i] = faded(kBandR, full[i], level);
        scratch[i + 1] = faded(kBandG, full[i + 1], level);
        scratch[i + 2] = faded(kBandB, full[i + 2], level);
    }
    graphics::waitRetrace(p);
    graphics::loadDac(p, first, scratch);
}

} // namespace graphics
