// Any bytes as the module-player command's arguments (NUL bytes separate them). The parse either
// gives options within their documented ranges or one line and exit code 2; it never throws.
#include "fuzz/command_line.h"
#include "host/play_options.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CommandLine line("velquist-play", data, size);
    host::PlayCommandLine c = host::parsePlayOptions(line.argc(), line.argv(), "0.0");
    const host::PlayOptions& o = c.options;
    if (c.run) {
        if (o.volume < 0 || o.volume > 64) std::abort();
        if (o.timing == host::TimingSource::External && (o.externalRate < 2 || o.externalRate > 255)) std::abort();
        if (o.seconds && !(*o.seconds >= 0 && *o.seconds <= 24 * 3600.0)) std::abort();
        if (o.cardMemoryKb != 256 && o.cardMemoryKb != 512 && o.cardMemoryKb != 768 && o.cardMemoryKb != 1024)
            std::abort();
        if (o.file.empty() && c.exitCode != 0) std::abort();
    } else if (c.exitCode != 0) {
        bool oneLine = std::count(c.err.begin(), c.err.end(), '\n') == 1 && c.err.back() == '\n';
        if (c.exitCode != 2 || !oneLine || c.err.rfind("velquist-play: ", 0) != 0) std::abort();
    }
    return 0;
}
