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
    if (last < first) throw OptionError("--frame", "a range A-B with A at most B", text);
    for (std::uint64_t n = first; n <= last; ++n) selection.insert(n);
}

namespace {

// The card's base port: 210h to 260h in steps of 10h, as the card's jumpers set it.
std::uint16_t readCardPort(const std::string& text) {
    const std::string expected = "a port from 210 to 260 hex in steps of 10";
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        if (!text.empty() && std::isxdigit(static_cast<unsigned char>(text[0]))) value = std::stoul(text, &used, 16);
    } catch (const std::exception&) { used = 0; }
    if (used == 0 || used != text.size() || value < 0x210 || value > 0x260 || (value & 0xF))
        throw OptionError("--card-port", expected, shown(text));
    return std::uint16_t(value);
}

// Even numbers, as the video's 4:2:0 colour takes them, from 64x48 to 7680x4320.
void readVideoSize(const std::string& text, HeadlessOutputs& out) {
    const std::string expected = "WxH, even numbers from 64x48 to 7680x4320";
    std::size_t x = text.find('x');
    try {
        if (x == std::string::npos) throw OptionError("", "", "");
        out.pictureWidth = int(readWholeNumber("--video-size", text.substr(0, x), 64, 7680));
        out.pictureHeight = int(readWholeNumber("--video-size", text.substr(x + 1), 48, 4320));
    } catch (const OptionError&) { throw OptionError("--video-size", expected, shown(text)); }
    if (out.pictureWidth % 2 || out.pictureHeight % 2) throw OptionError("--video-size", expected, text);
}

// Where an option applies: the other way of running refuses it, rather than ignore it.
enum class Applies { both, window, headless };

// One option: its name, how --help shows its value (none for a flag, which its reader gets as an
// empty value), where it applies, its help, and the reader that checks its value and puts it in
// place. A repeatable one is read once a value. `refusal` says why the other way of running refuses
// it, where its way's usual reason does not fit.
struct OptionRow {
    const char* name;
    const char* value;
    Applies applies;
    const char* help;
    void (*read)(const std::string& value, Options& o);
    bool repeatable = false;
    const char* refusal = nullptr;
};

const char* const kVideoHelp =
    "Headless: encode picture and sound to FILE (.mp4, .mkv or .mov: H.264, AAC, 60 fps) through ffmpeg";
const char* const kPictureHelp =
    "The look: sharp, smooth or crt. Window: default crt where a GPU draws it, sharp otherwise. "
    "Headless: --video and --frames in that look at --video-size (default: the frames' own pixels)";

// In the order --help lists them.
const OptionRow kOptions[] = {
    {"--headless", nullptr, Applies::both, "Render as fast as the CPU allows, without a window, to the files named",
     [](const std::string&, Options& o) { o.headless = true; }},
    {"--report", "FILE", Applies::headless,
     "Headless: write a JSON report of the run to FILE (written last, when all else is)",
     [](const std::string& v, Options& o) { o.outputs.report = readOutputFile("--report", v); }},
    {"--frames", "DIR", Applies::headless,
     "Headless: write frames as DIR/NNNNNN.png (DIR appears when the set is complete)",
     [](const std::string& v, Options& o) { o.outputs.framesDir = readOutputFolder("--frames", v); }},
    {"--frame-hashes", "FILE", Applies::headless,
     "Headless: write the SHA-256 of each frame's RGB bytes to FILE (JSON)",
     [](const std::string& v, Options& o) { o.outputs.frameHashes = readOutputFile("--frame-hashes", v); }},
    {"--frame", "N|A-B", Applies::both, "Only these frames for --frames and --frame-hashes: N or A-B (repeatable)",
     [](const std::string& v, Options& o) { addFrameSelection(o.outputs.frameSelection, v); }, true},
    {"--video", "FILE", Applies::headless, kVideoHelp,
     [](const std::string& v, Options& o) { o.outputs.video = readOutputFile("--video", v, ".mp4 .mkv .mov", true); }},
    {"--contact-sheet", "FILE", Applies::headless,
     "Headless: write a grid of labelled thumbnails of the show to FILE (.png)",
     [](const std::string& v, Options& o) { o.outputs.contactSheet = readOutputFile("--contact-sheet", v, ".png"); }},
    {"--wav", "FILE", Applies::headless,
     "Headless: write the sound to FILE (16-bit stereo at the card's rate; - for standard output)",
     [](const std::string& v, Options& o) { o.outputs.wav = readOutputFile("--wav", v); }},
    {"--fullscreen", nullptr, Applies::window, "Window: start in fullscreen (F11 or Alt+Enter toggles it)",
     [](const std::string&, Options& o) { o.window.fullscreen = true; }},
    {"--scale", "N", Applies::window,
     "Window: size as a multiple of 640x480, 1 to 8 (default: the largest that fits the display)",
     [](const std::string& v, Options& o) { o.window.scale = int(readWholeNumber("--scale", v, 1, 8)); }},
    {"--linger", "SECONDS", Applies::window, "Window: seconds the closing text screen stays, 0 to 3600 (default 3)",
     [](const std::string& v, Options& o) { o.window.lingerSeconds = readSeconds("--linger", v, 0, 3600); }},
    {"--start-at", "SECONDS", Applies::both,
     "Run the first SECONDS of the show silently as fast as possible, then go on (default 0)",
     [](const std::string& v, Options& o) {
         o.outputs.startAt = o.window.startAt =
             pc::Time(readSeconds("--start-at", v, 0, kShowSeconds) * double(pc::kSecond));
     }},
    {"--sync-log", "FILE", Applies::window,
     "Window: write each presented frame's time and the time being heard to FILE (diagnostic)",
     [](const std::string& v, Options& o) { o.window.syncLog = readOutputFile("--sync-log", v); }},
    {"--no-progress", nullptr, Applies::headless, "Headless: no progress bar on standard error",
     [](const std::string&, Options& o) { o.outputs.progress = false; }, false,
     "needs --headless: the window has no progress bar"},
    {"--no-card", nullptr, Applies::both, "Run without a sound card (the show is silent)",
     [](const std::string&, Options& o) { o.machine.card = false; }},
    {"--ultrasnd", "VALUE", Applies::both, "The program's ULTRASND variable (default: PORT,1,1,5,7)",
     [](const std::string& v, Options& o) { o.machine.ultrasnd = v; }},
    {"--card-port", "HEX", Applies::both, "The card's base port, 210 to 260 hex in steps of 10 (default 220)",
     [](const std::string& v, Options& o) { o.machine.cardPort = readCardPort(v); }},
    {"--card-memory-kb", "KB", Applies::both, "Card memory: 256, 512, 768 or 1024 (default 1024)",
     [](const std::string& v, Options& o) { o.machine.cardMemoryKb = readCardMemoryKb("--card-memory-kb", v); }},
    {"--trace", "FILE", Applies::both, "Write every port access to FILE, one line each",
     [](const std::string& v, Options& o) { o.outputs.trace = o.window.trace = readOutputFile("--trace", v); }},
    {"--picture", "LOOK", Applies::both, kPictureHelp,
     [](const std::string& v, Options& o) {
         auto look = lookNamed(v);
         if (!look) throw OptionError("--picture", "sharp, smooth or crt", shown(v));
         o.window.look = o.outputs.picture = look;
     }},
    {"--video-size", "WxH", Applies::headless,
     "Headless, with --picture: the size of the video and frames (default 1440x1080)",
     [](const std::string& v, Options& o) { readVideoSize(v, o.outputs); }},
    {"--filter", "nearest|linear", Applies::window,
     "Window: nearest (as --picture sharp) or linear (as --picture smooth)",
     [](const std::string& v, Options& o) {
         if (v != "nearest" && v != "linear") throw OptionError("--filter", "nearest or linear", shown(v));
         o.window.look = v == "nearest" ? Look::sharp : Look::smooth;
     }},
};

// What the command line gave, as typed, by option.
struct Given {
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> lists;
    std::map<std::string, bool> flags;
    const CLI::App* app = nullptr;

    bool has(const std::string& option) const { return app->count(option) > 0; }
    // The value as given: the first of a repeatable one's, nothing for a flag.
    std::string operator[](const std::string& option) const {
        if (auto v = values.find(option); v != values.end()) return v->second;
        if (auto l = lists.find(option); l != lists.end() && !l->second.empty()) return l->second.front();
        return {};
    }
};

void declareOptions(CLI::App& app, Given& g) {
    for (const OptionRow& row : kOptions) {
        if (!row.value)
            app.add_flag(row.name, g.flags[row.name], row.help);
        else if (row.repeatable)
            app.add_option(row.name, g.lists[row.name], row.help)->option_text(row.value);
        else
            app.add_option(row.name, g.values[row.name], row.help)->option_text(row.value);
    }
}

void readGiven(const Given& g, Options& o) {
    for (const OptionRow& row : kOptions) {
        if (!g.has(row.name)) continue;
        if (row.repeatable)
            for (const std::string& value : g.lists.at(row.name)) row.read(value, o);
        else
            row.read(g[row.name], o);
    }
}

// Every file the run writes, with the option that names it.
std::vector<std::pair<const char*, std::filesystem::path>> namedOutputs(const Options& o) {
    auto named = o.outputs.files();
    if (o.window.syncLog) named.emplace_back("--sync-log", *o.window.syncLog);
    return named;
}

void refuseOneFileTwice(const Options& o) {
    auto named = namedOutputs(o);
    for (std::size_t i = 0; i < named.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(named[i].second, named[j].second))
                throw OptionError::conflict(named[i].first, named[i].second.string(),
                                            std::string("the same file as ") + named[j].first);
}

// Options that only one way of running takes are refused by the other, rather than ignored.
void refuseOptionsOfTheOtherMode(const Given& g, const Options& o) {
    for (const OptionRow& row : kOptions) {
        if (!g.has(row.name)) continue;
        if (row.applies == Applies::window && o.headless)
            throw OptionError::conflict(row.name, g[row.name],
                                        row.refusal ? row.refusal : "only for the window, and --headless opens none");
        if (row.applies == Applies::headless && !o.headless)
            throw OptionError::conflict(row.name, g[row.name],
                                        row.refusal ? row.refusal : "needs --headless: the window writes no files");
    }
}

// Options that do nothing, or contradict another, with the others given.
void refuseCombinations(const Given& g, const Options& o) {
    for (const char* option : {"--card-port", "--card-memory-kb"})
        if (!o.machine.card && g.has(option))
            throw OptionError::conflict(option, g[option], "sets the card, and --no-card takes it out");
    refuseOneFileTwice(o);
    if (g.has("--filter") && g.has("--picture"))
        throw OptionError::conflict("--filter", g["--filter"], "chooses the look, and --picture chooses it too");
    if (g.has("--video-size") && !g.has("--picture"))
        throw OptionError::conflict("--video-size", g["--video-size"],
                                    "sizes the look --picture gives, and it is not given");
    refuseOptionsOfTheOtherMode(g, o);
    if (g.has("--frame") && !o.outputs.framesDir && !o.outputs.frameHashes)
        throw OptionError::conflict("--frame", g["--frame"],
                                    "chooses frames for --frames and --frame-hashes, and neither is given");
    if (o.headless && g.has("--picture") && !o.outputs.video && !o.outputs.framesDir)
        throw OptionError::conflict("--picture", g["--picture"],
                                    "sets the look of --video and --frames, and neither is given");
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
        readGiven(given, o);
        refuseCombinations(given, o);
    } catch (const CLI::CallForHelp&) { return ParseExit{0, app.help()}; } catch (const CLI::CallForVersion&) {
        return ParseExit{0, std::string("velquist ") + VELQUIST_VERSION + "\n"};
    } catch (const CLI::ParseError& e) {
        return ParseExit{2, "velquist: " + oneLine(describeParseError(e)) + " (see --help)\n"};
    } catch (const OptionError& e) { return ParseExit{2, "velquist: " + oneLine(e.what()) + "\n"}; }
    return o;
}

} // namespace host
