#include "effects/title/title.h"

namespace effects {

TitleScreens::TitleScreens(pc::Machine& machine, shell::ImageBuilder&) : m_(machine) {}

bool TitleScreens::prepareTitlePicture() { return true; }

void TitleScreens::runTitleScreens() {}

} // namespace effects
