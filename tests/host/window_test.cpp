// The show in a real window under Xvfb: what the window shows during the title screens is the
// headless renderer's picture, and the sound SDL's disk driver receives is the headless sound.
#include "host/headless.h"
#include "native/show.h"
#include "run_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using testing_support::buildPath;
using testing_support::runProcess;

namespace {

bool haveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") == 0; }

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
    if (!haveXvfb()) GTEST_SKIP() << "xvfb-run or ffmpeg is not installed: the window was not checked";
    auto dir = testing_support::scratchDir("window");
    std::filesystem::path shot = dir / "shot.rgb", sound = dir / "sound.raw";
    // No window manager runs under Xvfb, so the 640x480 window sits centred on the 1024x768 screen.
    std::string script = "\"" + buildPath("host/velquist").string() + "\" --linger 0 & pid=$!; sleep 3.6; " +
                         "ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size 1024x768 -i \"$DISPLAY\" -frames:v 1 " +
                         "-vf crop=640:480:192:144 -f rawvideo -pix_fmt rgb24 \"" + shot.string() + "\"; " +
                         "sleep 4; kill -TERM $pid; wait $pid; exit 0";
    auto r = runProcess({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script},
                        {{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The picture: one of the frames around 3.6 s of the headless show, byte for byte.
    std::vector<std::uint8_t> picture = readFile(shot);
    ASSERT_EQ(picture.size(), 640u * 480 * 3) << "no screenshot: " << r.err;
    Headless h = renderHeadless(180, 240, 44100 * 5);
    bool found = false;
    for (const auto& frame : h.frames) found |= frame == picture;
    EXPECT_TRUE(found) << "the window did not show a frame of the title screens";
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
    std::size_t a = std::size_t(firstSound(heard)) & ~std::size_t(1), b = std::size_t(firstSound(h.audio)) & ~std::size_t(1);
    ASSERT_LT(a, heard.size()) << "the window played nothing";
    std::size_t n = std::min(heard.size() - a, h.audio.size() - b);
    ASSERT_GT(n, 44100u * 2) << "less than a second of sound to compare";
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) differ += heard[a + i] != h.audio[b + i];
    std::printf("window sound: %zu of %zu samples differ from the headless sound\n", differ, n);
    EXPECT_EQ(differ, 0u);
    std::filesystem::remove_all(dir);
}

} // namespace
