// velquist: runs the show on the virtual PC, in a window or headless.
#include "host/headless.h"
#include "host/options.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    auto parsed = host::parseOptions(argc, argv);
    if (auto* exit = std::get_if<host::ParseExit>(&parsed)) {
        std::fputs(exit->text.c_str(), exit->code == 0 ? stdout : stderr);
        return exit->code;
    }
    const host::Options& options = std::get<host::Options>(parsed);
    if (!options.headless) {
        std::fputs("velquist: the window is not available in this build; use --headless\n", stderr);
        return 1;
    }
    try {
        host::RunReport report = host::runHeadless(options.machine, options.outputs);
        std::printf("%s\n", report.closingLine.c_str());
        return report.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velquist: %s\n", e.what());
        return 1;
    }
}
