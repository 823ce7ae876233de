// velquist: runs the show on the virtual PC, in a window or headless.
#include "host/headless.h"
#include "host/option_values.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/signals.h"
#include "host/window.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    host::reserveStandardDescriptors();
    auto parsed = host::parseOptions(argc, argv);
    if (auto* exit = std::get_if<host::ParseExit>(&parsed)) {
        std::fputs(exit->text.c_str(), exit->code == 0 ? stdout : stderr);
        return exit->code;
    }
    const host::Options& options = std::get<host::Options>(parsed);
    host::installStopSignals();
    try {
        if (options.headless) {
            host::RunReport report = host::runHeadless(options.machine, options.outputs);
            if (options.outputs.toStandardOutput())
                std::fprintf(stderr, "%s\n", report.closingLine.c_str());
            else
                host::writeStandardOutput(report.closingLine + "\n");
            return report.exitCode;
        }
        host::WindowResult result = host::runWindow(options.machine, options.window);
        if (result.underruns)
            std::fprintf(stderr, "velquist: the sound ran dry %llu times\n",
                         static_cast<unsigned long long>(result.underruns));
        if (result.signal) return 128 + result.signal;
        if (result.closed) return 0;
        host::writeStandardOutput(result.closingLine + "\n");
        return result.exitCode;
    } catch (const host::Interrupted& e) {
        std::fputs("velquist: interrupted; unfinished files were removed\n", stderr);
        return 128 + e.signal;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velquist: %s\n", host::oneLine(e.what()).c_str());
        return 1;
    }
}
