#pragma once
#include "pc/machine.h"
#include "shell/image.h"

namespace effects {

class TitleScreens {
  public:
    TitleScreens(pc::Machine& machine, shell::ImageBuilder& image);
    // Allocates the picture buffer and unpacks the title picture into it; false when DOS has no
    // memory for it.
    bool prepareTitlePicture();
    void runTitleScreens();

  private:
    pc::Machine& m_;
};

} // namespace effects
