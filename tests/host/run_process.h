#pragma once
// Runs a program of the build as a child process and collects what it printed.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exitCode = -1; // 128 + n when killed by signal n
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::string> environment;     // extra NAME=value entries
    std::chrono::milliseconds signalAfter{0}; // send `signal` this long after the start
    int signal = 0;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
std::filesystem::path buildPath(const std::string& relative);
std::filesystem::path scratchDir(const std::string& name); // empty, under the system's temp dir

// The command that runs `script` with sh under a fresh Xvfb server with one screen of `screen`
// (WxH) pixels at 24 bits, and ends the server after it; the script's exit code is the command's.
std::vector<std::string> underXvfbCommand(const std::string& screen, const std::string& script);

} // namespace testing_support
