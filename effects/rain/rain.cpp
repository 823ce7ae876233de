#include "effects/rain/rain.h"

namespace effects {

RainDrops::RainDrops(pc::Machine& machine, shell::ImageBuilder&) : m_(machine) {}

void RainDrops::runRainDrops() {}

} // namespace effects
