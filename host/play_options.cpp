#include "host/play_options.h"

#include <CLI/CLI.hpp>

namespace host {

namespace {

// "pit", "card" or "external:RATE" with a RATE of 2 to 255 calls a second.
void parseTiming(const std::string& timing, PlayOptions& o) {
    if (timing == "pit") {
        o.timing = TimingSource::Pit;
    } else if (timing == "card") {
        o.timing = TimingSource::Card;
    } else if (timing.rfind("external:", 0) == 0) {
        std::string rate = timing.substr(9);
        if (rate.empty() || rate.find_first_not_of("0123456789") != std::string::npos || rate.size() > 3 ||
            std::stoi(rate) < 2 || std::stoi(rate) > 255)
            throw CLI::ValidationError("--timing", "external:RATE needs a RATE from 2 to 255");
        o.timing = TimingSource::External;
        o.externalRate = std::stoi(rate);
    } else {
        throw CLI::ValidationError("--timing", "must be pit, card or external:RATE");
    }
}

// CLI11 reads an empty value as 0 and lets it past the range and member checks.
void refuseEmptyValues(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& value : option->results())
            if (value.empty() && option->get_type_size() != 0)
                throw CLI::ValidationError(option->get_name(), "needs a value, not an empty string");
    }
}

} // namespace

PlayCommandLine parsePlayOptions(int argc, const char* const* argv, const std::string& version) {
    PlayCommandLine c;
    PlayOptions& o = c.options;
    CLI::App app{"velquist-play: plays a tracker module (.mod) through the player library, on a virtual PC with a "
                 "GF1 card.",
                 "velquist-play"};
    app.set_version_flag("--version", "velquist-play " + version);
    std::string file, timing = "pit", wav;
    app.add_option("FILE", file, "The module file")->required();
    app.add_option("--offset", o.offset, "The module starts N bytes into FILE (default 0)")->option_text("N");
    app.add_option("--timing", timing, "Timing source: pit, card or external:RATE (RATE 2-255 calls a second; default pit)");
    app.add_option("--volume", o.volume, "Master volume 0-64 (default 64)")->check(CLI::Range(0, 64));
    double seconds = 0;
    app.add_option("--seconds", seconds, "Stop after S seconds (default: one pass through the song, at most 20 minutes)")
        ->option_text("S")
        ->check(CLI::Range(0.0, 24 * 3600.0));
    app.add_option("--card-memory-kb", o.cardMemoryKb, "Card memory: 256, 512, 768 or 1024 (default 1024)")
        ->check(CLI::IsMember({256u, 512u, 768u, 1024u}));
    app.add_option("--wav", wav, "Render to FILE as fast as possible instead of playing")->option_text("FILE");
    app.add_flag("--info", o.info,
                 "Print the module's title, tag, channels, patterns, orders, songs with their lengths and samples, and exit");
    std::string replay = "standard";
    app.add_option("--replay", replay,
                   "standard: as the common trackers play modules (default); demo: as the show's own replayer")
        ->check(CLI::IsMember({"standard", "demo"}));
    int subsong = 0, startOrder = 0;
    auto* subsongOption = app.add_option("--subsong", subsong, "Play song N of those --info lists (default 1)")
                              ->option_text("N")
                              ->check(CLI::Range(1, 128));
    app.add_option("--start-order", startOrder, "Start at order entry N (default 0)")
        ->option_text("N")
        ->check(CLI::Range(0, 127))
        ->excludes(subsongOption);
    app.add_option("--repeat", o.repeat, "Play the song N more times after the first pass (default 0)")
        ->option_text("N")
        ->check(CLI::Range(0, 1000));
    app.add_option("--stereo-separation", o.stereoSeparation,
                   "Standard replay: 0 (mono) to 100 (channels hard left and right; default 80)")
        ->option_text("PERCENT")
        ->check(CLI::Range(0, 100));
    try {
        app.parse(argc, argv);
        refuseEmptyValues(app);
        parseTiming(timing, o);
    } catch (const CLI::CallForHelp&) {
        c.out = app.help();
        return c;
    } catch (const CLI::CallForVersion&) {
        c.out = "velquist-play " + version + "\n";
        return c;
    } catch (const std::exception& e) {
        c.err = std::string("velquist-play: ") + e.what() + " (see --help)\n";
        c.exitCode = 2;
        return c;
    }
    o.file = file;
    o.replay = replay == "demo" ? player::Replay::demo : player::Replay::standard;
    if (app.count("--subsong")) o.subsong = subsong;
    if (app.count("--start-order")) o.startOrder = startOrder;
    if (app.count("--seconds")) o.seconds = seconds;
    if (!wav.empty()) o.wav = wav;
    c.run = true;
    return c;
}

} // namespace host
