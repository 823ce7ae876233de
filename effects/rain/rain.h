#pragma once
#include "pc/machine.h"
#include "shell/image.h"

namespace effects {

class RainDrops {
  public:
    RainDrops(pc::Machine& machine, shell::ImageBuilder& image);
    void runRainDrops();

  private:
    pc::Machine& m_;
};

} // namespace effects
