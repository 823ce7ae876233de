#pragma once
// The command line of `velquist`.
#include "host/headless.h"
#include "host/window.h"

#include <string>
#include <variant>

namespace host {

struct Options {
    MachineSettings machine;
    HeadlessOutputs outputs;
    WindowOptions window;
    bool headless = false;
};

// The outcome of parsing: options to run with, or an exit code with the text to print
// (help and version on standard output with 0, a one-line error on standard error with 2).
struct ParseExit {
    int code;
    std::string text;
};

std::variant<Options, ParseExit> parseOptions(int argc, const char* const* argv);

// "N" or "A-B" of the show's frames; throws OptionError.
void addFrameSelection(std::set<std::uint64_t>& selection, const std::string& text);

} // namespace host
