#pragma once
#include "pc/machine.h"
#include "player/player.h"
#include "shell/image.h"

namespace finale {

class Finale {
  public:
    Finale(pc::Machine& machine, shell::ImageBuilder& image, player::Player& player);
    void runFinale();

  private:
    pc::Machine& m_;
    player::Player& player_;
};

} // namespace finale
