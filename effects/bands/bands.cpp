#include "effects/bands/bands.h"

namespace effects {

RipplingBands::RipplingBands(pc::Machine& machine, shell::ImageBuilder&) : m_(machine) {}

void RipplingBands::runRipplingBands() {}

} // namespace effects
