#include "host/play_options.h"

#include "host/option_values.h"
#include "host/output_file.h"
#include "host/wav_writer.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace host {

namespace {

// "pit", "card" or "external:RATE" with a RATE of 2 to 255 calls a second.
void readTiming(const std::string& timing, PlayOptions& o) {
    const std::string expected = "pit, card or external:RATE with a RATE from 2 to 255";
    if (timing == "pit") {
        o.timing = TimingSource::Pit;
    } else if (timing == "card") {
        o.timing = TimingSource::Card;
    } else if (timing.rfind("external:", 0) == 0) {
        try {
            o.externalRate = int(readWholeNumber("--timing", timing.substr(9), 2, 255));
        } catch (const OptionError&) {
            throw OptionError("--timing", expected, timing);
        }
        o.timing = TimingSource::External;
    } else {
        throw OptionError("--timing", expected, shown(timing));
    }
}

struct Given {
    std::vector<std::string> files;
    std::string offset, timing, volume, seconds, cardMemoryKb, wav, replay, subsong, startOrder, repeat,
        stereoSeparation;
};

void readValues(const CLI::App& app, const Given& g, PlayCommandLine& c) {
    PlayOptions& o = c.options;
    auto has = [&](const char* option) { return app.count(option) > 0; };
    for (const std::string& file : g.files) {
        if (file.empty()) throw OptionError("FILE", "a module file", shown(file));
        c.files.push_back(file);
    }
    o.file = c.files.front();
    // The player takes the offset in 32 bits.
    if (has("--offset")) o.offset = readWholeNumber("--offset", g.offset, 0, 0xFFFFFFFFu);
    if (has("--timing")) readTiming(g.timing, o);
    if (has("--volume")) o.volume = int(readWholeNumber("--volume", g.volume, 0, 64));
    if (has("--card-memory-kb")) o.cardMemoryKb = readCardMemoryKb("--card-memory-kb", g.cardMemoryKb);
    if (has("--wav")) {
        o.wav = readOutputFile("--wav", g.wav);
        if (c.files.size() > 1)
            throw OptionError::conflict("--wav", g.wav, "renders one module, and " + std::to_string(c.files.size()) +
                                                            " module files are given");
        if (sameFile(*o.wav, o.file)) throw OptionError::conflict("--wav", g.wav, "is the module file itself");
    }
    if (o.info && o.wav) throw OptionError::conflict("--info", "", "prints what the module is, and --wav renders it");
    if (o.info)
        for (const std::filesystem::path& file : c.files)
            if (sameFile("-", file))
                throw OptionError::conflict("--info", "", "writes to standard output, which is the module file " + file.string());
    if (has("--replay")) {
        if (g.replay != "standard" && g.replay != "demo") throw OptionError("--replay", "standard or demo", shown(g.replay));
        o.replay = g.replay == "demo" ? player::Replay::demo : player::Replay::standard;
    }
    if (has("--subsong") && has("--start-order"))
        throw OptionError::conflict("--start-order", g.startOrder, "chooses where to start, as --subsong does");
    if (has("--subsong")) o.subsong = int(readWholeNumber("--subsong", g.subsong, 1, 128));
    if (has("--start-order")) o.startOrder = int(readWholeNumber("--start-order", g.startOrder, 0, 127));
    if (has("--repeat")) o.repeat = int(readWholeNumber("--repeat", g.repeat, 0, 1000));
    if (has("--stereo-separation")) {
        o.stereoSeparation = int(readWholeNumber("--stereo-separation", g.stereoSeparation, 0, 100));
        // The show's replay pans as the demo did, hard left and right.
        if (o.replay == player::Replay::demo)
            throw OptionError::conflict("--stereo-separation", g.stereoSeparation,
                                        "sets the standard replay's width, and --replay demo pans its own way");
    }
    if (has("--seconds")) {
        o.seconds = readSeconds("--seconds", g.seconds, 0, 24 * 3600.0);
        // At the card's highest rate, the one whose WAV fills soonest.
        double longest = std::floor(maxWavSeconds(44100));
        if (o.wav && *o.seconds > longest)
            throw OptionError("--seconds", "at most " + std::to_string(int(longest)) +
                                               " with --wav (a WAV file holds 4 GB: 6 h 45 min at 44100 Hz)",
                              g.seconds);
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
    Given g;
    app.add_option("FILE", g.files, "The module files, played one after the other")->required();
    app.add_option("--offset", g.offset, "The module starts N bytes into FILE, 0 to 4294967295 (default 0)")
        ->option_text("N");
    app.add_option("--timing", g.timing, "Timing source: pit, card or external:RATE (RATE 2-255 calls a second; default pit)")
        ->option_text("SOURCE");
    app.add_option("--volume", g.volume, "Master volume 0-64 (default 64)")->option_text("N");
    app.add_option("--seconds", g.seconds,
                   "Stop after S seconds, at most 24 hours, or 6 h 45 min with --wav, the most a WAV file holds "
                   "(default: one pass through the song)")
        ->option_text("S");
    app.add_option("--card-memory-kb", g.cardMemoryKb, "Card memory: 256, 512, 768 or 1024 (default 1024)")
        ->option_text("KB");
    app.add_option("--wav", g.wav, "Render to FILE as fast as possible instead of playing (- for standard output)")
        ->option_text("FILE");
    app.add_flag("--info", o.info,
                 "Print the module's title, tag, channels, patterns, orders, songs with their lengths and samples, and exit");
    app.add_option("--replay", g.replay,
                   "standard: as the common trackers play modules (default); demo: as the show's own replayer")
        ->option_text("REPLAY");
    app.add_option("--subsong", g.subsong, "Play song N of those --info lists, 1 to 128 (default 1)")->option_text("N");
    app.add_option("--start-order", g.startOrder, "Start at order entry N, 0 to 127 (default 0)")->option_text("N");
    app.add_option("--repeat", g.repeat, "Play the song N more times after the first pass, 0 to 1000 (default 0)")
        ->option_text("N");
    app.add_option("--stereo-separation", g.stereoSeparation,
                   "Standard replay: 0 (mono) to 100 (channels hard left and right; default 80)")
        ->option_text("PERCENT");
    app.footer("Keys, while the music plays on a terminal:\n"
               "  Space        pause, and play on\n"
               "  Left, Right  the previous or the next order entry\n"
               "  n            the next file\n"
               "  q            quit\n"
               "  Ctrl-C       quit at once (exit code 130)");
    try {
        app.parse(argc, argv);
        readValues(app, g, c);
    } catch (const CLI::CallForHelp&) {
        c.out = app.help();
        return c;
    } catch (const CLI::CallForVersion&) {
        c.out = "velquist-play " + version + "\n";
        return c;
    } catch (const CLI::ParseError& e) {
        c.err = "velquist-play: " + oneLine(describeParseError(e)) + " (see --help)\n";
        c.exitCode = 2;
        return c;
    } catch (const OptionError& e) {
        c.err = "velquist-play: " + oneLine(e.what()) + "\n";
        c.exitCode = 2;
        return c;
    }
    c.run = true;
    return c;
}

} // namespace host
