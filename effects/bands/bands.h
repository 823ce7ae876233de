#pragma once
#include "pc/machine.h"
#include "shell/image.h"

namespace effects {

class RipplingBands {
  public:
    RipplingBands(pc::Machine& machine, shell::ImageBuilder& image);
    void runRipplingBands();

  private:
    pc::Machine& m_;
};

} // namespace effects
