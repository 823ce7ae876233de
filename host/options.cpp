#include "host/options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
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
    app.footer("In the window: F11 or Alt+Enter toggles fullscreen; closing the window ends the show.\n"
               "Other keys go to the virtual PC, whose program masks the keyboard for the whole show.");
    app.set_version_flag("--version", std::string("velquist ") + VELQUIST_VERSION);

    app.add_flag("--headless", o.headless, "Render as fast as the CPU allows, without a window, to the files named");
    std::string report, frames, trace, ultrasnd, port, wav, video, sheet, hashes;
    double startAt = 0;
    std::vector<std::string> frameList;
    app.add_option("--report", report, "Write a JSON report of the run to FILE")->option_text("FILE");
    app.add_option("--frames", frames, "Write frames as DIR/NNNNNN.png")->option_text("DIR");
    app.add_option("--frame-hashes", hashes, "Headless: write the SHA-256 of each frame's RGB bytes to FILE (JSON)")
        ->option_text("FILE");
    app.add_option("--frame", frameList, "Only these frames for --frames and --frame-hashes: N or A-B (repeatable)")
        ->option_text("N|A-B");
    app.add_option("--video", video, "Headless: encode picture and sound to FILE through ffmpeg (MP4: H.264, AAC, 60 fps)")
        ->option_text("FILE");
    app.add_option("--contact-sheet", sheet, "Headless: write a grid of labelled thumbnails of the show to FILE.png")
        ->option_text("FILE");
    app.add_option("--wav", wav, "Headless: write the sound to FILE (16-bit stereo at the card's rate)")
        ->option_text("FILE");
    app.add_flag("--fullscreen", o.window.fullscreen, "Start in fullscreen (F11 or Alt+Enter toggles it)");
    app.add_option("--scale", o.window.scale, "Window size as a multiple of 640x480 (default 1)")
        ->check(CLI::Range(1, 8));
    app.add_option("--linger", o.window.lingerSeconds, "Seconds the closing text screen stays (default 3)")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--start-at", startAt,
                   "Run the first SECONDS of the show silently as fast as possible, then go on (default 0)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, 3600.0));
    std::string syncLog;
    app.add_option("--sync-log", syncLog,
                   "Window: write each presented frame's time and the time being heard to FILE (diagnostic)")
        ->option_text("FILE");
    bool noProgress = false;
    app.add_flag("--no-progress", noProgress, "Headless: no progress bar on standard error");
    bool noCard = false;
    app.add_flag("--no-card", noCard, "Run without a sound card (the show is silent)");
    app.add_option("--ultrasnd", ultrasnd, "The program's ULTRASND variable (default: PORT,1,1,5,7)")
        ->option_text("VALUE");
    app.add_option("--card-port", port, "The card's base port, 210 to 260 hex (default 220)")->option_text("HEX");
    app.add_option("--card-memory-kb", o.machine.cardMemoryKb, "Card memory: 256, 512, 768 or 1024 (default 1024)")
        ->check(CLI::IsMember({256u, 512u, 768u, 1024u}));
    app.add_option("--trace", trace, "Write every port access to FILE, one line each")->option_text("FILE");
    std::string picture, videoSize, filter;
    app.add_option("--picture", picture,
                   "The look: sharp, smooth or crt. Window: default crt where a GPU draws it, sharp otherwise. "
                   "Headless: --video and --frames in that look at --video-size (default: the frames' own pixels)")
        ->option_text("LOOK");
    app.add_option("--video-size", videoSize, "Headless, with --picture: the size of the video and frames (default 1440x1080)")
        ->option_text("WxH");
    app.add_option("--filter", filter, "Window: nearest (as --picture sharp) or linear (as --picture smooth)")
        ->option_text("nearest|linear");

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
    if (!trace.empty()) o.outputs.trace = o.window.trace = trace;
    if (!wav.empty()) o.outputs.wav = wav;
    if (!video.empty()) o.outputs.video = video;
    if (!sheet.empty()) o.outputs.contactSheet = sheet;
    if (!syncLog.empty()) o.window.syncLog = syncLog;
    if (!hashes.empty()) o.outputs.frameHashes = hashes;
    o.outputs.progress = !noProgress;
    if (!picture.empty()) {
        auto look = lookNamed(picture);
        if (!look) return ParseExit{2, "velquist: --picture: expected sharp, smooth or crt, got " + picture + "\n"};
        o.window.look = o.outputs.picture = look;
    }
    if (!filter.empty()) {
        if (filter != "nearest" && filter != "linear")
            return ParseExit{2, "velquist: --filter: expected nearest or linear, got " + filter + "\n"};
        o.window.look = filter == "nearest" ? Look::sharp : Look::smooth;
    }
    if (!videoSize.empty()) {
        unsigned w = 0, h = 0;
        char x = 0, rest = 0;
        if (std::sscanf(videoSize.c_str(), "%u%c%u%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 64 || h < 48 || w > 7680 ||
            h > 4320 || w % 2 || h % 2)
            return ParseExit{2, "velquist: --video-size: expected WxH, even numbers from 64x48 to 7680x4320, got " + videoSize + "\n"};
        o.outputs.pictureWidth = int(w);
        o.outputs.pictureHeight = int(h);
    }
    o.outputs.startAt = o.window.startAt = pc::Time(startAt * double(pc::kSecond));
    if (!o.headless && (o.outputs.report || o.outputs.framesDir || o.outputs.wav || o.outputs.video ||
                        o.outputs.contactSheet || o.outputs.frameHashes))
        return ParseExit{2, "velquist: --report, --frames, --frame-hashes, --wav, --video and --contact-sheet need --headless (see --help)\n"};
    return o;
}

} // namespace host
