#pragma once
#include "pc/machine.h"
#include "shell/image.h"

namespace effects {

class MorphingSolid {
  public:
    MorphingSolid(pc::Machine& machine, shell::ImageBuilder& image);
    void runMorphingSolid();

  private:
    pc::Machine& m_;
};

} // namespace effects
