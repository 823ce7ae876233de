#include "effects/dotcloud/dotcloud.h"

namespace effects {

DotCloud::DotCloud(pc::Machine& machine, shell::ImageBuilder&) : m_(machine) {}

void DotCloud::runDotCloud() {}

void DotCloud::runLogoExit() {}

} // namespace effects
