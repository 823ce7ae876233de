#include "shell/program.h"

#include "data/layout.h"

namespace shell {

namespace {

platform::FarPtr at(const platform::Platform& platform, const layout::Block& block) {
    return layout::address(block, platform.imageSegment());
}

} // namespace

Program::Program(platform::Platform& platform)
    : player(platform),
      title(platform, {at(platform, layout::titlePicturePacked), at(platform, layout::titleAttributes)}),
      bands(platform), dotCloud(platform), solid(platform), rain(platform),
      finale(platform, player, finale::builtInFinaleContent(at(platform, layout::packedFont), layout::packedFont.size)),
      shell(platform, player, *this,
            {at(platform, layout::closingLine), at(platform, layout::memoryMessage),
             at(platform, layout::modulePacked)}) {}

void runTitleScreens(Program& program) { program.title.runTitleScreens(); }
void runRipplingBands(Program& program) { program.bands.runRipplingBands(); }
void runDotCloud(Program& program) { program.dotCloud.runDotCloud(); }
void runMorphingSolid(Program& program) { program.solid.runMorphingSolid(); }
void runLogoExit(Program& program) { program.dotCloud.runLogoExit(); }
void runRainDrops(Program& program) { program.rain.runRainDrops(); }
void runFinale(Program& program) { program.finale.runFinale(); }

} // namespace shell
