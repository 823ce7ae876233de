#include "host/options.h"

#include "host/option_values.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <map>

namespace host {

namespace {

// The last frame of the show, as --frame numbers them.
constexpr std::uint64_t kLastFrame = kShowFrames - 1;

std::uint64_t frameNumber(const std::string& text, const std::string& whole) {
    std::uint64_t value = 0;
    try {
        value = readWholeNumber("--frame", text, 0, kLastFrame);
    } catch (const OptionError&) {
        throw OptionError("--frame", "a frame from 0 to " + std::to_string(kLastFrame) + " or a range A-B of them",
                          shown(whole));
    }
    return value;
}

} // namespace

void addFrameSelection(std::set<std::uint64_t>& selection, const std::string& text) {
    std::size_t dash = text.find('-');
    std::uint64_t first = frameNumber(text.substr(0, dash), text);
    std::uint64_t last = dash == std::string::npos ? first : frameNumber(text.substr(dash + 1), text);
    if (last < first)
        throw OptionError("--frame", "a range A-B with A at most B", text);
    for (std::uint64_t n = first; n <= last; ++n) selection.insert(n);
}

namespace {

// What the command line gave, as typed: every value is read and checked by the functions below.
struct Given {
    std::map<std::string, std::string> values;
    std::vector<std::string> frames;
    bool headless = false, fullscreen = false, noProgress = false, noCard = false;
    const CLI::App* app = nullptr;

    bool has(const std::string& option) const { return app->count(option) > 0; }
    const std::string& operator[](const std::string& option) const { return values.at(option); }
};

void declareOptions(CLI::App& app, Given& g) {
    auto value = [&](const char* name, const char* text, const char* help) {
        app.add_option(name, g.values[name], help)->option_text(text);
    };
    app.add_flag("--headless", g.headless, "Render as fast as the CPU allows, without a window, to the files named");
    value("--report", "FILE", "Headless: write a JSON report of the run to FILE (written last, when all else is)");
    value("--frames", "DIR", "Headless: write frames as DIR/NNNNNN.png (DIR appears when the set is complete)");
    value("--frame-hashes", "FILE", "Headless: write the SHA-256 of each frame's RGB bytes to FILE (JSON)");
    app.add_option("--frame", g.frames, "Only these frames for --frames and --frame-hashes: N or A-B (repeatable)")
        ->option_text("N|A-B");
    value("--video", "FILE",
          "Headless: encode picture and sound to FILE (.mp4, .mkv or .mov: H.264, AAC, 60 fps) through ffmpeg");
    value("--contact-sheet", "FILE", "Headless: write a grid of labelled thumbnails of the show to FILE (.png)");
    value("--wav", "FILE", "Headless: write the sound to FILE (16-bit stereo at the card's rate; - for standard output)");
    app.add_flag("--fullscreen", g.fullscreen, "Window: start in fullscreen (F11 or Alt+Enter toggles it)");
    value("--scale", "N", "Window: size as a multiple of 640x480, 1 to 8 (default: the largest that fits the display)");
    value("--linger", "SECONDS", "Window: seconds the closing text screen stays, 0 to 3600 (default 3)");
    value("--start-at", "SECONDS", "Run the first SECONDS of the show silently as fast as possible, then go on (default 0)");
    value("--sync-log", "FILE", "Window: write each presented frame's time and the time being heard to FILE (diagnostic)");
    app.add_flag("--no-progress", g.noProgress, "Headless: no progress bar on standard error");
    app.add_flag("--no-card", g.noCard, "Run without a sound card (the show is silent)");
    value("--ultrasnd", "VALUE", "The program's ULTRASND variable (default: PORT,1,1,5,7)");
    value("--card-port", "HEX", "The card's base port, 210 to 260 hex in steps of 10 (default 220)");
    value("--card-memory-kb", "KB", "Card memory: 256, 512, 768 or 1024 (default 1024)");
    value("--trace", "FILE", "Write every port access to FILE, one line each");
    value("--picture", "LOOK",
          "The look: sharp, smooth or crt. Window: default crt where a GPU draws it, sharp otherwise. "
          "Headless: --video and --frames in that look at --video-size (default: the frames' own pixels)");
    value("--video-size", "WxH", "Headless, with --picture: the size of the video and frames (default 1440x1080)");
    value("--filter", "nearest|linear", "Window: nearest (as --picture sharp) or linear (as --picture smooth)");
}

// The card's base port: 210h to 260h in steps of 10h, as the card's jumpers set it.
std::uint16_t readCardPort(const std::string& text) {
    const std::string expected = "a port from 210 to 260 hex in steps of 10";
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        if (!text.empty() && std::isxdigit(static_cast<unsigned char>(text[0]))) value = std::stoul(text, &used, 16);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < 0x210 || value > 0x260 || (value & 0xF))
        throw OptionError("--card-port", expected, shown(text));
    return std::uint16_t(value);
}

void readMachine(const Given& g, MachineSettings& m) {
    m.card = !g.noCard;
    for (const char* option : {"--card-port", "--card-memory-kb"})
        if (g.noCard && g.has(option))
            throw OptionError::conflict(option, g[option], "sets the card, and --no-card takes it out");
    if (g.has("--card-port")) m.cardPort = readCardPort(g["--card-port"]);
    if (g.has("--card-memory-kb")) m.cardMemoryKb = readCardMemoryKb("--card-memory-kb", g["--card-memory-kb"]);
    if (g.has("--ultrasnd")) m.ultrasnd = g["--ultrasnd"];
}

pc::Time readStartAt(const Given& g) {
    if (!g.has("--start-at")) return 0;
    return pc::Time(readSeconds("--start-at", g["--start-at"], 0, kShowSeconds) * double(pc::kSecond));
}

// Every file the run writes, with the option that names it.
std::vector<std::pair<const char*, std::filesystem::path>> namedOutputs(const Options& o) {
    std::vector<std::pair<const char*, std::filesystem::path>> named;
    auto add = [&](const char* option, const std::optional<std::filesystem::path>& path) {
        if (path) named.emplace_back(option, *path);
    };
    add("--report", o.outputs.report);
    add("--frames", o.outputs.framesDir);
    add("--frame-hashes", o.outputs.frameHashes);
    add("--video", o.outputs.video);
    add("--contact-sheet", o.outputs.contactSheet);
    add("--wav", o.outputs.wav);
    add("--trace", o.outputs.trace);
    add("--sync-log", o.window.syncLog);
    return named;
}

void readOutputs(const Given& g, Options& o) {
    HeadlessOutputs& out = o.outputs;
    auto file = [&](const char* option, std::optional<std::filesystem::path>& into, const char* extensions = "",
                    bool regularOnly = false) {
        if (g.has(option)) into = readOutputFile(option, g[option], extensions, regularOnly);
    };
    file("--report", out.report);
    file("--frame-hashes", out.frameHashes);
    file("--video", out.video, ".mp4 .mkv .mov", true);
    file("--contact-sheet", out.contactSheet, ".png");
    file("--wav", out.wav);
    file("--trace", out.trace);
    file("--sync-log", o.window.syncLog);
    o.window.trace = out.trace;
    if (g.has("--frames")) out.framesDir = readOutputFolder("--frames", g["--frames"]);
    for (const std::string& f : g.frames) addFrameSelection(out.frameSelection, f);
    out.progress = !g.noProgress;
    out.startAt = o.window.startAt = readStartAt(g);

    auto named = namedOutputs(o);
    for (std::size_t i = 0; i < named.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(named[i].second, named[j].second))
                throw OptionError::conflict(named[i].first, named[i].second.string(),
                                            std::string("the same file as ") + named[j].first);
}

// Even numbers, as the video's 4:2:0 colour takes them, from 64x48 to 7680x4320.
void readVideoSize(const std::string& text, HeadlessOutputs& out) {
    const std::string expected = "WxH, even numbers from 64x48 to 7680x4320";
    std::size_t x = text.find('x');
    try {
        if (x == std::string::npos) throw OptionError("", "", "");
        out.pictureWidth = int(readWholeNumber("--video-size", text.substr(0, x), 64, 7680));
        out.pictureHeight = int(readWholeNumber("--video-size", text.substr(x + 1), 48, 4320));
    } catch (const OptionError&) {
        throw OptionError("--video-size", expected, shown(text));
    }
    if (out.pictureWidth % 2 || out.pictureHeight % 2) throw OptionError("--video-size", expected, text);
}

void readPicture(const Given& g, Options& o) {
    if (g.has("--picture")) {
        auto look = lookNamed(g["--picture"]);
        if (!look) throw OptionError("--picture", "sharp, smooth or crt", shown(g["--picture"]));
        o.window.look = o.outputs.picture = look;
    }
    if (g.has("--filter")) {
        const std::string& filter = g["--filter"];
        if (filter != "nearest" && filter != "linear") throw OptionError("--filter", "nearest or linear", shown(filter));
        if (g.has("--picture")) throw OptionError::conflict("--filter", filter, "chooses the look, and --picture chooses it too");
        o.window.look = filter == "nearest" ? Look::sharp : Look::smooth;
    }
    if (g.has("--video-size")) {
        readVideoSize(g["--video-size"], o.outputs);
        if (!g.has("--picture"))
            throw OptionError::conflict("--video-size", g["--video-size"], "sizes the look --picture gives, and it is not given");
    }
}

void readWindow(const Given& g, WindowOptions& w) {
    w.fullscreen = g.fullscreen;
    if (g.has("--scale")) w.scale = int(readWholeNumber("--scale", g["--scale"], 1, 8));
    if (g.has("--linger")) w.lingerSeconds = readSeconds("--linger", g["--linger"], 0, 3600);
}

// Options that only one way of running takes are refused by the other, rather than ignored.
void refuseOptionsOfTheOtherMode(const Given& g, const Options& o) {
    const std::string windowOnly = "only for the window, and --headless opens none";
    if (o.headless) {
        if (g.fullscreen) throw OptionError::conflict("--fullscreen", "", windowOnly);
        for (const char* option : {"--scale", "--linger", "--sync-log", "--filter"})
            if (g.has(option)) throw OptionError::conflict(option, g[option], windowOnly);
    } else {
        for (const char* option :
             {"--report", "--frames", "--frame-hashes", "--wav", "--video", "--contact-sheet", "--video-size"})
            if (g.has(option))
                throw OptionError::conflict(option, g[option], "needs --headless: the window writes no files");
        if (g.noProgress) throw OptionError::conflict("--no-progress", "", "needs --headless: the window has no progress bar");
    }
    if (o.headless && g.has("--picture") && !o.outputs.video && !o.outputs.framesDir)
        throw OptionError::conflict("--picture", g["--picture"], "sets the look of --video and --frames, and neither is given");
    if (!g.frames.empty() && !o.outputs.framesDir && !o.outputs.frameHashes)
        throw OptionError::conflict("--frame", g.frames.front(),
                                    "chooses frames for --frames and --frame-hashes, and neither is given");
}

} // namespace

std::variant<Options, ParseExit> parseOptions(int argc, const char* const* argv) {
    CLI::App app{"velquist: the show, on a virtual PC with a VGA and a GF1 card.", "velquist"};
    app.footer("Keys in the window: Escape or Q quits, Space or P pauses and resumes picture and sound, M mutes,\n"
               "+ and - set the volume, L changes the look, 1 to 7 or PageUp and PageDown go to a chapter (an\n"
               "effect), Home or R starts again, F11 or Alt+Enter toggles fullscreen, F12 saves the frame on the\n"
               "screen as a PNG in the working directory. Other keys go to the virtual PC, whose program masks the\n"
               "keyboard for the whole show.\n"
               "The window's picture is drawn by a shader on the GPU where OpenGL renders directly, and on the\n"
               "CPU otherwise (the title bar says which).");
    app.set_version_flag("--version", std::string("velquist ") + VELQUIST_VERSION);
    Given given;
    given.app = &app;
    declareOptions(app, given);

    Options o;
    try {
        app.parse(argc, argv);
        o.headless = given.headless;
        readMachine(given, o.machine);
        readWindow(given, o.window);
        readOutputs(given, o);
        readPicture(given, o);
        refuseOptionsOfTheOtherMode(given, o);
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, app.help()};
    } catch (const CLI::CallForVersion&) {
        return ParseExit{0, std::string("velquist ") + VELQUIST_VERSION + "\n"};
    } catch (const CLI::ParseError& e) {
        return ParseExit{2, "velquist: " + oneLine(describeParseError(e)) + " (see --help)\n"};
    } catch (const OptionError& e) {
        return ParseExit{2, "velquist: " + oneLine(e.what()) + "\n"};
    }
    return o;
}

} // namespace host
