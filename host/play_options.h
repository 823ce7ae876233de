#pragma once
// The module-player command's command line, turned into PlayOptions or into what to print and the
// exit code when there is nothing to play (help, version, a bad option).
#include "host/module_player.h"

#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct PlayCommandLine {
    bool run = false;    // play with `options`; otherwise print `out` and `err` and exit with `exitCode`
    PlayOptions options; // for the first file
    std::vector<std::filesystem::path> files; // played one after the other, with the same options
    int exitCode = 0;
    std::string out;
    std::string err;
};

PlayCommandLine parsePlayOptions(int argc, const char* const* argv, const std::string& version);

} // namespace host
