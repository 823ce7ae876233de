#include "host/options.h"

#include <CLI/CLI.hpp>

#include <stdexcept>

namespace host {

void addFrameSelection(std::set<std::uint64_t>& selection, const std::string& text) {
    std::size_t dash = text.find('-');
    auto number = [&](const std::string& s) {
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("--frame takes N or A-B, not '" + text + "'");
        return std::stoull(s);
    };
    std::uint64_t first = number(text.substr(0, dash));
    std::uint64_t last = dash == std::string::npos ? first : number(text.substr(dash + 1));
    if (last < first || last - first > 1'000'000) throw std::invalid_argument("--frame range '" + text + "' is not valid");
    for (std::uint64_t n = first; n <= last; ++n) selection.insert(n);
}

std::variant<Options, ParseExit> parseOptions(int argc, const char* const* argv) {
    Options o;
    CLI::App app{"velquist: the show, on a virtual PC with a VGA and a GF1 card.", "velquist"};
    app.set_version_flag("--version", std::string("velquist ") + VELQUIST_VERSION);

    app.add_flag("--headless", o.headless, "Render as fast as the CPU allows, without a window");
    std::string report, frames, trace, ultrasnd, port;
    std::vector<std::string> frameList;
    app.add_option("--report", report, "Write a JSON report of the run to FILE")->option_text("FILE");
    app.add_option("--frames", frames, "Write frames as DIR/NNNNNN.png")->option_text("DIR");
    app.add_option("--frame", frameList, "Only these frames for --frames: N or A-B (repeatable)")
        ->option_text("N|A-B");
    bool noCard = false;
    app.add_flag("--no-card", noCard, "Run without a sound card (the show is silent)");
    app.add_option("--ultrasnd", ultrasnd, "The program's ULTRASND variable (default: PORT,1,1,5,7)")
        ->option_text("VALUE");
    app.add_option("--card-port", port, "The card's base port, 210 to 260 hex (default 220)")->option_text("HEX");
    app.add_option("--card-memory-kb", o.machine.cardMemoryKb, "Card memory: 256, 512, 768 or 1024 (default 1024)")
        ->check(CLI::IsMember({256u, 512u, 768u, 1024u}));
    app.add_option("--trace", trace, "Write every port access to FILE, one line each")->option_text("FILE");

    try {
        app.parse(argc, argv);
        if (!port.empty()) {
            std::size_t used = 0;
            unsigned long value = std::stoul(port, &used, 16);
            if (used != port.size() || value < 0x210 || value > 0x260 || (value & 0xF))
                throw CLI::ValidationError("--card-port", "must be one of 210, 220, ... 260 (hex)");
            o.machine.cardPort = std::uint16_t(value);
        }
        for (const std::string& f : frameList) addFrameSelection(o.outputs.frameSelection, f);
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, app.help()};
    } catch (const CLI::CallForVersion&) {
        return ParseExit{0, std::string("velquist ") + VELQUIST_VERSION + "\n"};
    } catch (const CLI::ParseError& e) {
        return ParseExit{2, std::string("velquist: ") + e.what() + " (see --help)\n"};
    } catch (const std::exception& e) {
        return ParseExit{2, std::string("velquist: ") + e.what() + " (see --help)\n"};
    }
    o.machine.card = !noCard;
    if (app.count("--ultrasnd")) o.machine.ultrasnd = ultrasnd;
    if (!report.empty()) o.outputs.report = report;
    if (!frames.empty()) o.outputs.framesDir = frames;
    if (!trace.empty()) o.outputs.trace = trace;
    return o;
}

} // namespace host
