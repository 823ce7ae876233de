// The show in a real window under Xvfb: what the window shows during the title screens is the
// headless renderer's picture, and the sound SDL's disk driver receives is the headless sound; the
// GPU's picture is the CPU's; the viewer's keys; the window's size on a small screen; and no window
// where nothing would show it.
#include "host/headless.h"
#include "host/picture/picture.h"
#include "native/show.h"
#include "run_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

using testing_support::buildPath;
using testing_support::runProcess;

namespace {

bool have(const std::string& programs) {
    return std::system(("for p in " + programs + "; do command -v $p >/dev/null 2>&1 || exit 1; done").c_str()) == 0;
}
bool haveXvfb() { return have("Xvfb ffmpeg"); }

std::string velquist() { return "\"" + buildPath("host/velquist").string() + "\""; }

// Runs a shell script under a fresh Xvfb server with one screen of `screen` pixels (WxH). SDL's
// drivers are the test's own: X11, and no sound unless `environment` names a driver, whatever the
// caller's environment asks for.
testing_support::ProcessResult underXvfb(const std::string& screen, const std::string& script,
                                         std::vector<std::string> environment = {}) {
    environment.insert(environment.begin(), {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    return runProcess(testing_support::underXvfbCommand(screen, script), {environment});
}

// A command that grabs the window of `width` x `height` centred on a screen of `screenWidth` x
// `screenHeight` (by default 640x480 on 1024x768) into `path` as raw RGB.
std::string grabWindow(const std::filesystem::path& path, int width = 640, int height = 480, int screenWidth = 1024,
                       int screenHeight = 768) {
    return "ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size " + std::to_string(screenWidth) + "x" +
           std::to_string(screenHeight) + " -i \"$DISPLAY\" -frames:v 1 -vf crop=" + std::to_string(width) + ":" +
           std::to_string(height) + ":" + std::to_string((screenWidth - width) / 2) + ":" +
           std::to_string((screenHeight - height) / 2) + " -f rawvideo -pix_fmt rgb24 \"" + path.string() + "\"";
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Frames `first`..`last` of the headless show, and its first `audioFrames` of sound.
struct Headless {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::int16_t> audio;
};

Headless renderHeadless(std::uint64_t first, std::uint64_t last, std::size_t audioFrames) {
    Headless h;
    pc::Machine m(host::makeMachineConfig({}));
    host::ShowObserver observer(m);
    observer.onFrame = [&](const pc::Frame& f) {
        if (f.index >= first && f.index <= last) h.frames.push_back(f.rgb);
        if (f.index >= last && h.audio.size() >= audioFrames * 2) m.requestHalt();
    };
    observer.onAudio = [&](std::span<const std::int16_t> s, std::uint32_t) {
        if (h.audio.size() < audioFrames * 2) h.audio.insert(h.audio.end(), s.begin(), s.end());
    };
    native::Show show(m);
    show.run();
    h.audio.resize(std::min(h.audio.size(), audioFrames * 2));
    return h;
}

TEST(WindowUnderXvfb, ShowsTheTitlePictureAndPlaysTheHeadlessSound) {
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb or ffmpeg is not installed: the window was not checked";
    auto dir = testing_support::scratchDir("window");
    std::filesystem::path shot = dir / "shot.rgb", sound = dir / "sound.raw", sync = dir / "sync.log";
    // The screenshot is taken once the window has shown frame 150 (2.5 s into the title screens),
    // and the frames shown just before and after it are printed: a loaded machine starts the window
    // and the grabber late, and the grab stands between the two whenever it happens. No window
    // manager runs under Xvfb, so the 640x480 window sits centred on the 1024x768 screen.
    const std::string lastShown = "$(tail -n 1 \"" + sync.string() + "\" 2>/dev/null | cut -d' ' -f1)";
    std::string script =
        velquist() + " --linger 0 --sync-log \"" + sync.string() + "\" & pid=$!; for i in $(seq 600); do [ \"" +
        lastShown + "\" -ge 150 ] 2>/dev/null && break; sleep 0.05; done; echo before " + lastShown + "; " +
        grabWindow(shot) + "; echo after " + lastShown + "; sleep 4; kill -TERM $pid; wait $pid; exit 0";
    auto r = underXvfb("1024x768", script, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The picture: one of the frames on the screen while it was grabbed, byte for byte (the frame
    // logged last before it may not yet have been drawn: the one before that still counts).
    std::vector<std::uint8_t> picture = readFile(shot);
    ASSERT_EQ(picture.size(), 640u * 480 * 3) << "no screenshot: " << r.err;
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(r.out, shown, std::regex("before ([0-9]+)\nafter ([0-9]+)\n"))) << r.out << r.err;
    std::uint64_t before = std::stoull(shown[1].str()), after = std::stoull(shown[2].str());
    ASSERT_GE(before, 150u) << "the window never showed frame 150";
    Headless h = renderHeadless(before - 1, after, 44100 * 5);
    bool found = false;
    for (const auto& frame : h.frames) found |= frame == picture;
    EXPECT_TRUE(found) << "the window did not show a frame of the show's from " << before - 1 << " to " << after;
    int bright = 0;
    for (std::size_t i = 0; i < picture.size(); i += 3) bright += picture[i] > 150 && picture[i] == picture[i + 2];
    EXPECT_GT(bright, 5000) << "the title's lettering is not on the screen";

    // The sound: after the silence the device played while it started, the headless samples.
    std::vector<std::uint8_t> raw = readFile(sound);
    std::vector<std::int16_t> heard(raw.size() / 2);
    std::memcpy(heard.data(), raw.data(), heard.size() * 2);
    auto firstSound = [](const std::vector<std::int16_t>& s) {
        return std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; }) - s.begin();
    };
    std::size_t a = std::size_t(firstSound(heard)) & ~std::size_t(1),
                b = std::size_t(firstSound(h.audio)) & ~std::size_t(1);
    ASSERT_LT(a, heard.size()) << "the window played nothing";
    std::size_t n = std::min(heard.size() - a, h.audio.size() - b);
    ASSERT_GT(n, 44100u * 2) << "less than a second of sound to compare";
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) differ += heard[a + i] != h.audio[b + i];
    std::printf("window sound: %zu of %zu samples differ from the headless sound\n", differ, n);
    EXPECT_EQ(differ, 0u);
    std::filesystem::remove_all(dir);
}

// Mesa draws OpenGL under Xvfb, on the CPU: asked for it, the window takes the GPU path there too,
// here at twice the frame's size, two rows a scan line.
TEST(WindowUnderXvfb, TheShaderDrawsTheCrtLookAsTheCpuDoes) {
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb or ffmpeg is not installed: the window was not checked";
    auto dir = testing_support::scratchDir("window-gpu");
    std::filesystem::path shot = dir / "shot.rgb";
    std::string script =
        velquist() + " --linger 0 --no-card --picture crt --scale 2 & pid=$!; sleep 3.6; " +
        grabWindow(shot, 1280, 960, 1600, 1200) +
        "; xwininfo -root -tree | grep -o 'velquist - [a-z]* on the [A-Z]*'; kill -TERM $pid; wait $pid; exit 0";
    auto r = underXvfb("1600x1200", script, {"SDL_RENDER_DRIVER=opengl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (r.err.find("no OpenGL picture") != std::string::npos) GTEST_SKIP() << "no OpenGL under Xvfb: " << r.err;
    if (have("xwininfo")) { EXPECT_NE(r.out.find("velquist - crt on the GPU"), std::string::npos) << r.out; }
    std::vector<std::uint8_t> picture = readFile(shot);
    ASSERT_EQ(picture.size(), 1280u * 960 * 3) << "no screenshot: " << r.err;

    // The closest of the title screens' frames as the CPU draws them (a loaded machine opens the
    // window late): within rounding of the GPU's.
    pc::Machine m(host::makeMachineConfig({.card = false}));
    host::ShowObserver observer(m, false);
    host::PictureRenderer cpu;
    std::vector<std::uint8_t> drawn;
    int worst = 256;
    observer.onFrame = [&](const pc::Frame& f) {
        if (f.index < 60) return;
        cpu.renderFitted(f, host::Look::crt, 1280, 960, drawn);
        int differ = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) differ = std::max(differ, std::abs(int(drawn[i]) - picture[i]));
        worst = std::min(worst, differ);
        if (f.index >= 420 || worst == 0) m.requestHalt();
    };
    native::Show show(m);
    show.run();
    EXPECT_LE(worst, 2) << "no frame the CPU draws is the GPU's picture";
    std::filesystem::remove_all(dir);
}

// Space pauses picture and sound and resumes them in step; F12 saves the frame on the screen into
// the working directory; M silences the sound from then on; Escape ends the show with exit code 0.
TEST(WindowUnderXvfb, TheViewersKeysPauseSaveMuteAndQuit) {
    if (!haveXvfb() || !have("xdotool")) GTEST_SKIP() << "Xvfb, ffmpeg or xdotool is not installed";
    auto dir = testing_support::scratchDir("window-keys");
    std::filesystem::path sound = dir / "sound.raw", sync = dir / "sync.log";
    auto key = [](const char* k) {
        return std::string("xdotool key --window $(xdotool search --name '^velquist' | head -1) ") + k + "; ";
    };
    // A key's effect is awaited in the title bar, up to 30 s, before the next step: a loaded machine
    // takes a key late, and a picture grabbed before the pause would show the show running on.
    auto titled = [](const char* pattern) {
        return std::string("for i in $(seq 300); do xdotool search --name '") + pattern +
               "' >/dev/null 2>&1 && break; sleep 0.1; done; ";
    };
    std::string script = "cd \"" + dir.string() + "\"; " + velquist() + " --linger 0 --sync-log sync.log & pid=$!; " +
                         titled("^velquist") + "sleep 2; " + key("space") + titled(", paused$") +
                         grabWindow(dir / "paused-1.rgb") + "; sleep 1.7; " + grabWindow(dir / "paused-2.rgb") +
                         "; sleep 0.5; " + grabWindow(dir / "paused-3.rgb") + "; " + key("space") +
                         titled("on the [A-Z]*$") + "sleep 1.5; " + key("F12") + "sleep 0.3; " + key("m") +
                         titled(", muted$") + "sleep 1.2; " + key("Escape") + "wait $pid";
    auto r = underXvfb("1024x768", script, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // "Paused" over the picture's top left corner at first, gone after a second or two; the
    // picture beneath held still.
    std::vector<std::uint8_t> first = readFile(dir / "paused-1.rgb"), second = readFile(dir / "paused-2.rgb"),
                              third = readFile(dir / "paused-3.rgb");
    ASSERT_EQ(first.size(), 640u * 480 * 3) << r.err;
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(second, third) << "the picture moved while paused";
    int captioned = 0, elsewhere = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (first[i] != second[i]) ++(i / 3 % 640 < 200 && i / 3 / 640 < 64 ? captioned : elsewhere);
    EXPECT_GT(captioned, 100) << "no caption over the paused picture";
    EXPECT_EQ(elsewhere, 0) << "the picture moved while paused, or the caption is not in its corner";

    // Every frame presented with its sound, before the pause and after it: within three frames,
    // which a loaded machine's scheduling stays inside, where a clock that ran on through the pause
    // would be seconds out.
    std::ifstream log(sync);
    std::uint64_t index = 0, frames = 0;
    long long shown = 0, heard = 0, worst = 0;
    while (log >> index >> shown >> heard) {
        ++frames;
        worst = std::max(worst, std::abs(heard - shown));
    }
    EXPECT_GT(frames, 200u);
    EXPECT_LT(worst, 50'000) << "microseconds between a frame and its sound";

    std::smatch saved;
    std::regex said("frame ([0-9]+) saved as (.*velquist-[0-9]{6}\\.png)");
    ASSERT_TRUE(std::regex_search(r.err, saved, said)) << r.err;
    EXPECT_EQ(std::filesystem::path(saved[2].str()).parent_path(), dir);
    EXPECT_TRUE(std::filesystem::exists(saved[2].str()));

    // The last half second, well after M, is silent; the music played before it.
    std::vector<std::uint8_t> raw = readFile(sound);
    std::size_t tail = 44100 / 2 * 4;
    ASSERT_GT(raw.size(), 4 * tail);
    EXPECT_TRUE(std::all_of(raw.end() - std::ptrdiff_t(tail), raw.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(std::all_of(raw.begin(), raw.end() - std::ptrdiff_t(tail), [](std::uint8_t b) { return b == 0; }));
    std::filesystem::remove_all(dir);
}

// L steps to the next look; a number key runs the show afresh, unseen up to that chapter's first
// frame; Home starts it again from its first frame.
TEST(WindowUnderXvfb, ChangesTheLookJumpsToAChapterAndRestarts) {
    if (!haveXvfb() || !have("xdotool")) GTEST_SKIP() << "Xvfb, ffmpeg or xdotool is not installed";
    auto dir = testing_support::scratchDir("window-chapters");
    auto key = [](const char* k) {
        return std::string("xdotool key --window $(xdotool search --name '^velquist' | head -1) ") + k + "; ";
    };
    std::string script =
        "cd \"" + dir.string() + "\"; " + velquist() + " --linger 0 --no-card --sync-log sync.log & pid=$!; " +
        "for i in $(seq 100); do xdotool search --name '^velquist' >/dev/null 2>&1 && break; sleep 0.1; done; sleep "
        "1.5; " +
        "xdotool getwindowname $(xdotool search --name '^velquist' | head -1); " + key("l") +
        "sleep 0.3; xdotool getwindowname $(xdotool search --name '^velquist' | head -1); " + key("4") +
        "sleep 4; echo jumped >>sync.log; " + key("Home") + "sleep 1.5; " + key("Escape") + "wait $pid";
    auto r = underXvfb("1024x768", script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("velquist - sharp on the CPU\nvelquist - smooth on the CPU\n"), std::string::npos) << r.out;

    // The first frame of the fourth chapter, as a run of the show hands it over.
    std::uint64_t chapterStart = 0;
    {
        auto m = std::make_unique<pc::Machine>(host::makeMachineConfig({.card = false}));
        host::ShowObserver observer(*m, false);
        observer.onFrame = [&](const pc::Frame& f) {
            if (observer.currentPart() != "runMorphingSolid") return;
            chapterStart = f.index;
            m->requestHalt();
        };
        native::Show(*m).run();
    }
    ASSERT_GT(chapterStart, 1000u);

    // The frames presented: from the start, then from the chapter's start, then from the start again.
    std::ifstream log(dir / "sync.log");
    std::vector<std::vector<std::uint64_t>> runs(1);
    std::string line;
    while (std::getline(log, line)) {
        if (line == "jumped") {
            runs.emplace_back();
            continue;
        }
        std::uint64_t index = std::stoull(line);
        if (!runs.back().empty() && index < runs.back().back())
            runs.emplace_back(); // a new run
        else if (!runs.back().empty() && index > runs.back().back() + 60)
            runs.emplace_back();
        runs.back().push_back(index);
    }
    std::erase_if(runs, [](const auto& run) { return run.empty(); });
    ASSERT_EQ(runs.size(), 3u) << r.err;
    EXPECT_LT(runs[0].front(), 5u);
    EXPECT_GE(runs[1].front(), chapterStart);
    EXPECT_LT(runs[1].front(), chapterStart + 5) << "the chapter's first frames were not shown";
    EXPECT_LT(runs[2].front(), 5u) << "Home did not start the show again";
    std::filesystem::remove_all(dir);
}

TEST(WindowUnderXvfb, FitsTheWindowToASmallScreen) {
    if (!have("Xvfb xwininfo")) GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    struct Case {
        const char* screen;
        const char* scale;
        const char* expected; // the window's width x height
    } cases[] = {
        {"1000x700", "3", "640x480"},                                           // the largest whole multiple that fits
        {"600x400", "2", "533x400"},                                            // none does: the largest 4:3 size
        {"1400x1000", "2", "1280x960"},     {"1400x1000", nullptr, "1280x960"}, // by default, the largest that fits
        {"1920x1080", nullptr, "1280x960"}, {"1024x768", nullptr, "640x480"},
    };
    for (const Case& c : cases) {
        // The window is measured once it has its full title, which it is given after its size is
        // settled; a loaded machine may take seconds to get there.
        std::string script = velquist() + " --no-card" + (c.scale ? std::string(" --scale ") + c.scale : "") +
                             " & pid=$!; for i in $(seq 300); do xwininfo -root -tree | grep -q '\"velquist - ' && "
                             "break; sleep 0.1; done; " +
                             "xwininfo -root -tree | grep velquist; kill -TERM $pid; wait $pid; exit 0";
        auto r = underXvfb(c.screen, script);
        EXPECT_NE(r.out.find(std::string(c.expected) + "+"), std::string::npos)
            << "--scale " << (c.scale ? c.scale : "unset") << " on " << c.screen << ": " << r.out << r.err;
    }
}

TEST(Window, NeedsADisplayUnlessOneThatShowsNothingIsAskedFor) {
    auto r = runProcess({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                         buildPath("host/velquist").string(), "--no-card"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("velquist: no display is available"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;

    // A display that no server answers: that, in the one line.
    auto nobody = runProcess({"env", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "DISPLAY=:4321",
                              buildPath("host/velquist").string(), "--no-card"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_EQ(nobody.err, "velquist: no display is available (no X server answers at DISPLAY=:4321); use --headless to "
                          "render to files\n");

    // Asked for by name, SDL's offscreen driver runs the show unseen.
    auto asked = runProcess({buildPath("host/velquist").string(), "--no-card", "--linger", "0", "--start-at", "67"},
                            {{"SDL_VIDEODRIVER=offscreen"}});
    EXPECT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_NE(asked.out.find("velquist"), std::string::npos) << asked.out;
}

} // namespace
