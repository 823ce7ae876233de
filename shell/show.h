#pragma once
// The whole DOS program: every module built against one machine, its image laid out and loaded.
#include "effects/bands/bands.h"
#include "effects/dotcloud/dotcloud.h"
#include "effects/rain/rain.h"
#include "effects/solid/solid.h"
#include "effects/title/title.h"
#include "finale/finale.h"
#include "pc/machine.h"
#include "player/player.h"
#include "shell/image.h"
#include "shell/shell.h"

namespace shell {

class Show {
  public:
    explicit Show(pc::Machine& machine);
    // Loads the program and runs it to its exit; returns the exit code (-1 when halted).
    int run();

    Shell& shell() { return shell_; }
    player::Player& player() { return player_; }
    const pc::LoadedProgram& loaded() const { return loaded_; }

  private:
    pc::Machine& m_;
    ImageBuilder image_;
    player::Player player_;
    effects::TitleScreens title_;
    effects::RipplingBands bands_;
    effects::DotCloud dotCloud_;
    effects::MorphingSolid solid_;
    effects::RainDrops rain_;
    finale::Finale finale_;
    Shell shell_;
    pc::LoadedProgram loaded_;
};

} // namespace shell
