#include "effects/solid/solid.h"

namespace effects {

MorphingSolid::MorphingSolid(pc::Machine& machine, shell::ImageBuilder&) : m_(machine) {}

void MorphingSolid::runMorphingSolid() {}

} // namespace effects
