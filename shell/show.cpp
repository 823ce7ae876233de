#include "shell/show.h"

namespace shell {

Show::Show(pc::Machine& machine)
    : m_(machine), image_(machine.dos().nextImageSegment()), player_(machine, image_.loadSegment()),
      title_(machine, image_), bands_(machine, image_), dotCloud_(machine, image_), solid_(machine, image_),
      rain_(machine, image_), finale_(machine, image_, player_),
      shell_(machine, image_, player_, [this] { return title_.prepareTitlePicture(); },
             Sequence{{
                 {"runTitleScreens", [this] { title_.runTitleScreens(); }},
                 {"runRipplingBands", [this] { bands_.runRipplingBands(); }},
                 {"runDotCloud", [this] { dotCloud_.runDotCloud(); }},
                 {"runMorphingSolid", [this] { solid_.runMorphingSolid(); }},
                 {"runLogoExit", [this] { dotCloud_.runLogoExit(); }},
                 {"runRainDrops", [this] { rain_.runRainDrops(); }},
                 {"runFinale", [this] { finale_.runFinale(); }},
             }}) {}

int Show::run() {
    loaded_ = m_.dos().load(image_.finish());
    return m_.run(loaded_, [this](pc::Regs& entry) { shell_.main(entry); });
}

} // namespace shell
