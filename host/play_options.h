#pragma once
// The module-player command's command line, turned into PlayOptions or into what to print and the
// exit code when there is nothing to play (help, version, a bad option).
#include "host/module_player.h"

#include <string>

namespace host {

struct PlayCommandLine {
    bool run = false;    // play with `options`; otherwise print `out` and `err` and exit with `exitCode`
    PlayOptions options;
    int exitCode = 0;
    std::string out;
    std::string err;
};

PlayCommandLine parsePlayOptions(int argc, const char* const* argv, const std::string& version);

} // namespace host
