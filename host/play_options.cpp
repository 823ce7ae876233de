#include "host/play_options.h"

#include "host/option_values.h"
#include "host/output_file.h"
#include "host/wav_writer.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <map>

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
        } catch (const OptionError&) { throw OptionError("--timing", expected, timing); }
        o.timing = TimingSource::External;
    } else {
        throw OptionError("--timing", expected, shown(timing));
    }
}

// One option: its name, how --help shows its value (none for a flag, whose reader gets an empty
// value), its help, and the reader that checks its value and puts it in place.
struct OptionRow {
    const char* name;
    const char* value;
    const char* help;
    void (*read)(const std::string& value, PlayOptions& o);
};

// In the order --help lists them.
const OptionRow kOptions[] = {
    // The player takes the offset in 32 bits.
    {"--offset", "N", "The module starts N bytes into FILE, 0 to 4294967295 (default 0)",
     [](const std::string& v, PlayOptions& o) { o.offset = readWholeNumber("--offset", v, 0, 0xFFFFFFFFu); }},
    {"--timing", "SOURCE", "Timing source: pit, card or external:RATE (RATE 2-255 calls a second; default pit)",
     [](const std::string& v, PlayOptions& o) { readTiming(v, o); }},
    {"--volume", "N", "Master volume 0-64 (default 64)",
     [](const std::string& v, PlayOptions& o) { o.volume = int(readWholeNumber("--volume", v, 0, 64)); }},
    {"--seconds", "S",
     "Stop after S seconds, at most 24 hours, or 6 h 45 min with --wav, the most a WAV file holds "
     "(default: one pass through the song)",
     [](const std::string& v, PlayOptions& o) { o.seconds = readSeconds("--seconds", v, 0, 24 * 3600.0); }},
    {"--card-memory-kb", "KB", "Card memory: 256, 512, 768 or 1024 (default 1024)",
     [](const std::string& v, PlayOptions& o) { o.cardMemoryKb = readCardMemoryKb("--card-memory-kb", v); }},
    {"--wav", "FILE", "Render to FILE as fast as possible instead of playing (- for standard output)",
     [](const std::string& v, PlayOptions& o) { o.wav = readOutputFile("--wav", v); }},
    {"--info", nullptr,
     "Print the module's title, tag, channels, patterns, orders, songs with their lengths and samples, and exit",
     [](const std::string&, PlayOptions& o) { o.info = true; }},
    {"--replay", "REPLAY", "standard: as the common trackers play modules (default); demo: as the show's own replayer",
     [](const std::string& v, PlayOptions& o) {
         if (v != "standard" && v != "demo") throw OptionError("--replay", "standard or demo", shown(v));
         o.replay = v == "demo" ? player::Replay::demo : player::Replay::standard;
     }},
    {"--subsong", "N", "Play song N of those --info lists, 1 to 128 (default 1)",
     [](const std::string& v, PlayOptions& o) { o.subsong = int(readWholeNumber("--subsong", v, 1, 128)); }},
    {"--start-order", "N", "Start at order entry N, 0 to 127 (default 0)",
     [](const std::string& v, PlayOptions& o) { o.startOrder = int(readWholeNumber("--start-order", v, 0, 127)); }},
    {"--repeat", "N", "Play the song N more times after the first pass, 0 to 1000 (default 0)",
     [](const std::string& v, PlayOptions& o) { o.repeat = int(readWholeNumber("--repeat", v, 0, 1000)); }},
    {"--stereo-separation", "PERCENT", "Standard replay: 0 (mono) to 100 (channels hard left and right; default 80)",
     [](const std::string& v, PlayOptions& o) {
         o.stereoSeparation = int(readWholeNumber("--stereo-separation", v, 0, 100));
     }},
};

// What the command line gave, as typed, by option.
struct Given {
    std::vector<std::string> files;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
};

void readFiles(const Given& g, PlayCommandLine& c) {
    for (const std::string& file : g.files) {
        if (file.empty()) throw OptionError("FILE", "a module file", shown(file));
        c.files.push_back(file);
    }
    c.options.file = c.files.front();
}

// Options that contradict another, or would do nothing, with the others given.
void refuseCombinations(const CLI::App& app, const Given& g, PlayCommandLine& c) {
    const PlayOptions& o = c.options;
    auto has = [&](const char* option) { return app.count(option) > 0; };
    auto value = [&](const char* option) { return g.values.at(option); };
    if (o.wav && c.files.size() > 1)
        throw OptionError::conflict("--wav", value("--wav"),
                                    "renders one module, and " + std::to_string(c.files.size()) +
                                        " module files are given");
    if (o.wav && sameFile(*o.wav, o.file))
        throw OptionError::conflict("--wav", value("--wav"), "is the module file itself");
    if (o.info && o.wav) throw OptionError::conflict("--info", "", "prints what the module is, and --wav renders it");
    if (o.info)
        for (const std::filesystem::path& file : c.files)
            if (sameFile("-", file))
                throw OptionError::conflict("--info", "",
                                            "writes to standard output, which is the module file " + file.string());
    if (has("--subsong") && has("--start-order"))
        throw OptionError::conflict("--start-order", value("--start-order"),
                                    "chooses where to start, as --subsong does");
    // The show's replay pans as the demo did, hard left and right.
    if (has("--stereo-separation") && o.replay == player::Replay::demo)
        throw OptionError::conflict("--stereo-separation", value("--stereo-separation"),
                                    "sets the standard replay's width, and --replay demo pans its own way");
    // At the card's highest rate, the one whose WAV fills soonest.
    const double longest = std::floor(maxWavSeconds(44100));
    if (o.wav && o.seconds && *o.seconds > longest)
        throw OptionError("--seconds",
                          "at most " + std::to_string(int(longest)) +
                              " with --wav (a WAV file holds 4 GB: 6 h 45 min at 44100 Hz)",
                          value("--seconds"));
}

void readValues(const CLI::App& app, const Given& g, PlayCommandLine& c) {
    readFiles(g, c);
    for (const OptionRow& row : kOptions)
        if (app.count(row.name) > 0) row.read(row.value ? g.values.at(row.name) : std::string(), c.options);
    refuseCombinations(app, g, c);
}

} // namespace

PlayCommandLine parsePlayOptions(int argc, const char* const* argv, const std::string& version) {
    PlayCommandLine c;
    CLI::App app{"velquist-play: plays a tracker module (.mod) through the player library, on a virtual PC with a "
                 "GF1 card.",
                 "velquist-play"};
    app.set_version_flag("--version", "velquist-play " + version);
    Given g;
    app.add_option("FILE", g.files, "The module files, played one after the other")->required();
    for (const OptionRow& row : kOptions) {
        if (row.value)
            app.add_option(row.name, g.values[row.name], row.help)->option_text(row.value);
        else
            app.add_flag(row.name, g.flags[row.name], row.help);
    }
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
