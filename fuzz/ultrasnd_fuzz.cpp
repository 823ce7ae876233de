// Any bytes as the program's environment (NUL bytes separate its strings; the first is always
// ULTRASND=...), read by playerInit with flags 2 and then 6. The parse reads only the environment
// block, and a card is found only at the port the variable names.
#include "fuzz/harness.h"
#include "player/engine.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> environment{"ULTRASND="};
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 4096); ++i) {
        if (data[i] == 0)
            environment.emplace_back();
        else
            environment.back() += char(data[i]);
    }
    std::erase_if(environment, [](const std::string& s) { return s.empty(); });
    fuzz::Rig rig(environment);
    player::InitResult r = rig.player->playerInit(player::kInitEnvironment, 0, rig.program.psp);
    std::uint16_t port = player::PlayerInternals::state(*rig.player).cardSettings.port;
    if (r.ok && (r.port != 0x220 || port != 0x220)) std::abort();
    rig.player->playerInit(player::kInitEnvironment | player::kInitProbe, 0, rig.program.psp);
    return 0;
}
