#pragma once
// The whole DOS program: every module, built on one platform, with its data blocks at the
// paragraphs of the image layout. Nothing in it needs the heap; a program is one object.
#include "effects/bands/bands.h"
#include "effects/dotcloud/dotcloud.h"
#include "effects/rain/rain.h"
#include "effects/solid/solid.h"
#include "effects/title/title.h"
#include "finale/finale.h"
#include "platform/platform.h"
#include "player/player.h"
#include "shell/shell.h"

namespace shell {

class Program {
  public:
    explicit Program(platform::Platform& platform);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The entry: DS = ES = PSP, SS:SP the top of the stack. Ends through DOS function 4Ch.
    void main(platform::Regs& entry) { shell.main(entry); }

    player::Player player;
    effects::TitleScreens title;
    effects::RipplingBands bands;
    effects::DotCloud dotCloud;
    effects::MorphingSolid solid;
    effects::RainDrops rain;
    finale::Finale finale;
    Shell shell;
};

} // namespace shell
