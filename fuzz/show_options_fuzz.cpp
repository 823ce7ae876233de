// Any bytes as the show's arguments (NUL bytes separate them). The parse either gives options
// within their documented ranges, or help or version with exit code 0, or one line and exit 2.
#include "fuzz/command_line.h"
#include "host/options.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CommandLine line("velquist", data, size);
    auto parsed = host::parseOptions(line.argc(), line.argv());
    if (auto* exit = std::get_if<host::ParseExit>(&parsed)) {
        bool oneLine = std::count(exit->text.begin(), exit->text.end(), '\n') == 1 && exit->text.back() == '\n';
        if (exit->code == 2 && (!oneLine || exit->text.rfind("velquist: ", 0) != 0)) std::abort();
        if (exit->code != 0 && exit->code != 2) std::abort();
        return 0;
    }
    const host::Options& o = std::get<host::Options>(parsed);
    const host::MachineSettings& m = o.machine;
    if (m.cardPort < 0x210 || m.cardPort > 0x260 || (m.cardPort & 0xF)) std::abort();
    if (m.cardMemoryKb != 256 && m.cardMemoryKb != 512 && m.cardMemoryKb != 768 && m.cardMemoryKb != 1024) std::abort();
    if (o.window.scale < 0 || o.window.scale > 8) std::abort(); // 0: the largest that fits the display
    if (!(o.window.lingerSeconds >= 0 && o.window.lingerSeconds <= 3600)) std::abort();
    if (o.outputs.startAt < 0 || o.outputs.startAt > pc::Time(host::kShowSeconds * double(pc::kSecond))) std::abort();
    if (!o.outputs.frameSelection.empty() && *o.outputs.frameSelection.rbegin() >= host::kShowFrames) std::abort();
    if (!o.headless && (o.outputs.report || o.outputs.wav || o.outputs.video || o.outputs.framesDir)) std::abort();
    for (const auto* path : {&o.outputs.report, &o.outputs.wav, &o.outputs.video, &o.outputs.trace})
        if (*path && (*path)->empty()) std::abort();
    return 0;
}
