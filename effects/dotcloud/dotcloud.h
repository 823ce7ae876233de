#pragma once
#include "pc/machine.h"
#include "shell/image.h"

namespace effects {

class DotCloud {
  public:
    DotCloud(pc::Machine& machine, shell::ImageBuilder& image);
    void runDotCloud();
    void runLogoExit();

  private:
    pc::Machine& m_;
};

} // namespace effects
