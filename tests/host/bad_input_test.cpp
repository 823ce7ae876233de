// Bad input and faults around the two commands: each gets one clear line and its exit code, and
// leaves no unfinished file behind.
#include "run_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::buildPath;
using testing_support::ProcessOptions;
using testing_support::runProcess;
using testing_support::scratchDir;

namespace {

namespace fs = std::filesystem;

std::string velquist() { return buildPath("host/velquist").string(); }
std::string velquistPlay() { return buildPath("host/velquist-play").string(); }

// A 4-channel module: `patterns` patterns played in order, one sample of `sampleWords` words each.
std::vector<std::uint8_t> module(int patterns = 1, std::vector<std::uint16_t> sampleWords = {16},
                                 const char* tag = "M.K.") {
    std::vector<std::uint8_t> m(1084, 0);
    for (std::size_t i = 0; i < sampleWords.size(); ++i) {
        std::uint8_t* h = &m[20 + 30 * i];
        h[22] = std::uint8_t(sampleWords[i] >> 8), h[23] = std::uint8_t(sampleWords[i]);
        h[25] = 64;
        h[29] = 1;
    }
    m[950] = std::uint8_t(patterns);
    for (int i = 0; i < patterns; ++i) m[952 + i] = std::uint8_t(i);
    std::copy(tag, tag + 4, m.begin() + 1080);
    m.resize(1084 + 1024 * std::size_t(patterns), 0);
    m[1084] = 0x10, m[1085] = 0xAC, m[1086] = 0x00; // sample 1 at period 428 in channel 0
    for (std::uint16_t words : sampleWords) m.insert(m.end(), std::size_t(words) * 2, 0x40);
    return m;
}

fs::path write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<std::uint8_t> with(std::vector<std::uint8_t> m, std::size_t at, std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) m.at(at + i) = bytes[i];
    return m;
}

bool isEmptyDir(const fs::path& dir) { return fs::is_empty(dir); }

// A small memory file system that fills up, or nothing where mounting is not allowed.
struct FullDisk {
    explicit FullDisk(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir);
        mounted = std::system(("mount -t tmpfs -o size=256k velquist-full " + dir.string() + " 2>/dev/null").c_str()) == 0;
    }
    ~FullDisk() {
        if (mounted) std::system(("umount " + dir_.string()).c_str());
    }
    bool mounted = false;

  private:
    fs::path dir_;
};

TEST(PlayBadInput, EachProblemWithTheModuleIsOneLineNamingTheFile) {
    fs::path dir = scratchDir("play-bad-input");
    std::vector<std::uint8_t> good = module(2);
    write(dir / "empty.mod", {});
    fs::create_directories(dir / "folder.mod");
    ASSERT_EQ(::mkfifo((dir / "fifo.mod").c_str(), 0600), 0);
    write(dir / "header.mod", {good.begin(), good.begin() + 1000});
    write(dir / "patterns.mod", {good.begin(), good.begin() + 1084 + 1500});
    write(dir / "samples.mod", {good.begin(), good.end() - 1});
    write(dir / "tag.mod", with(good, 1080, {'A', 'B', 'C', 'D'}));
    write(dir / "binary-tag.mod", with(good, 1080, {0x00, 0x01, 'C', 'H'}));
    write(dir / "no-song.mod", with(good, 950, {0}));
    write(dir / "order-255.mod", with(good, 952 + 100, {255}));
    write(dir / "huge-samples.mod", module(1, std::vector<std::uint16_t>(31, 0xFFFF)));
    write(dir / "good.mod", good);

    // Each renders to a WAV file (that a failure must not leave behind) unless it names its own output.
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool render = true;
    };
    const Case cases[] = {
        {{"missing.mod"}, "missing.mod: not found"},
        {{"empty.mod"}, "empty.mod: is empty"},
        {{"folder.mod"}, "folder.mod: is a directory, not a module file"},
        {{"fifo.mod"}, "fifo.mod: is not a regular file"},
        {{"header.mod"}, "header.mod: truncated in its header (a module has at least 1084 bytes)"},
        {{"patterns.mod"}, "patterns.mod: truncated in its patterns"},
        {{"samples.mod"}, "samples.mod: truncated in its samples"},
        {{"tag.mod"}, "tag.mod: not a module this player knows (tag \"ABCD\")"},
        {{"binary-tag.mod"}, "binary-tag.mod: not a module this player knows (tag \"\\x00\\x01CH\")"},
        {{"no-song.mod"}, "no-song.mod: not a module this player can play (tag \"M.K.\", its header is not valid)"},
        {{"order-255.mod"}, "order-255.mod: not a module this player can play (tag \"M.K.\", its header is not valid)"},
        {{"huge-samples.mod"}, "huge-samples.mod: too large for the card's memory (1024 KB)"},
        {{"good.mod", "--card-memory-kb", "256", "--offset", "3000"}, "good.mod: truncated in its header"},
        {{"good.mod", "--offset", "18446744073709551615"}, "good.mod: truncated in its header"},
        {{"good.mod", "--wav", "/nonexistent-dir/a.wav"}, "cannot write /nonexistent-dir/a.wav", false},
        {{"good.mod", "--seconds", "1"}, "no audio device (", false},
    };
    fs::path out = dir / "out";
    fs::create_directories(out);
    for (const Case& c : cases) {
        std::vector<std::string> argv{velquistPlay()};
        for (const std::string& a : c.args) argv.push_back(a.find(".mod") != std::string::npos ? (dir / a).string() : a);
        if (c.render) argv.insert(argv.end(), {"--wav", (out / "song.wav").string()});
        auto r = runProcess(argv, {{"SDL_AUDIODRIVER=no-such-driver"}});
        EXPECT_TRUE(isEmptyDir(out)) << c.args[0];
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("velquist-play: "), std::string::npos) << c.args[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args[0] << ": " << r.err;
    }
    fs::remove_all(dir);
}

// Empty values came through as 0 past the range checks (found by the options fuzz target).
TEST(PlayBadInput, EmptyOptionValuesAreRefused) {
    for (const char* option : {"--card-memory-kb", "--offset", "--timing", "--volume", "--seconds", "--wav"}) {
        auto r = runProcess({velquistPlay(), "song.mod", option, ""});
        EXPECT_EQ(r.exitCode, 2) << option << ": " << r.err;
        EXPECT_EQ(r.err.rfind(std::string("velquist-play: ") + option, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Root reads and writes any file: then the command runs as the unprivileged user "nobody".
TEST(PlayBadInput, AFileThisUserCannotReadIsSaidSoAndOneHeMayOnlyReadPlays) {
    std::vector<std::string> as;
    if (::geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as root without setpriv: permissions not checked";
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    auto play = [&](const fs::path& file) {
        std::vector<std::string> argv = as;
        argv.insert(argv.end(), {velquistPlay(), file.string(), "--info"});
        return runProcess(argv);
    };
    fs::path dir = scratchDir("play-permissions");
    fs::path unreadable = write(dir / "unreadable.mod", module());
    fs::path readOnly = write(dir / "read-only.mod", module());
    fs::permissions(unreadable, fs::perms::none);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto r = play(unreadable);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("unreadable.mod: cannot be read: Permission denied"), std::string::npos) << r.err;
    r = play(readOnly);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    fs::remove_all(dir);
}

TEST(PlayBadInput, ValuesBeyondTheFormatStillLoad) {
    fs::path dir = scratchDir("play-odd-values");
    std::vector<std::uint8_t> m = with(module(1), 950, {255});   // song length 255 counts as 128
    m = with(m, 1084 + 4, {0xF0, 0x01, 0xF0, 0x00});             // sample 255, period 1, F00
    m = with(m, 1084 + 8, {0x00, 0x00, 0x0D, 0xFF});             // DFFh
    m = with(m, 1084 + 12, {0x00, 0x00, 0x0B, 0xFF});            // BFFh
    write(dir / "odd.mod", m);
    auto info = runProcess({velquistPlay(), (dir / "odd.mod").string(), "--info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("length:   128 orders"), std::string::npos) << info.out;
    auto play = runProcess({velquistPlay(), (dir / "odd.mod").string(), "--seconds", "2", "--wav",
                            (dir / "odd.wav").string()});
    EXPECT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(fs::file_size(dir / "odd.wav"), 44u + 2 * 2 * 44100 * 2);
    fs::remove_all(dir);
}

TEST(PlayFaults, ADiskThatFillsUpLeavesNoFile) {
    fs::path dir = scratchDir("play-full");
    FullDisk full(dir / "full");
    if (!full.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: the full disk was not checked";
    write(dir / "song.mod", module());
    auto r = runProcess({velquistPlay(), (dir / "song.mod").string(), "--seconds", "60", "--wav",
                         (dir / "full" / "song.wav").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyDir(dir / "full"));
}

TEST(PlayFaults, SignalsDuringARenderRemoveThePartialFile) {
    fs::path dir = scratchDir("play-signals");
    write(dir / "song.mod", module());
    for (int signal : {SIGINT, SIGTERM}) {
        fs::path out = dir / "out";
        fs::create_directories(out);
        auto r = runProcess({velquistPlay(), (dir / "song.mod").string(), "--seconds", "80000", "--wav",
                             (out / "song.wav").string()},
                            ProcessOptions{{}, std::chrono::milliseconds(700), signal});
        EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
        EXPECT_NE(r.err.find("velquist-play: interrupted"), std::string::npos) << r.err;
        EXPECT_TRUE(isEmptyDir(out)) << signal;
    }
    fs::remove_all(dir);
}

// The show with an ULTRASND value as given: it finds the card where the parse puts the port, or
// runs silently; it always runs to its end.
struct Ultrasnd : ::testing::TestWithParam<std::pair<std::string, bool>> {};

TEST_P(Ultrasnd, TheShowRunsWithTheCardOrSilently) {
    auto [value, withSound] = GetParam();
    fs::path dir = scratchDir("ultrasnd");
    auto r = runProcess({velquist(), "--headless", "--no-progress", "--ultrasnd", value, "--report",
                         (dir / "report.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Thanks for checking out a velquist production..."), std::string::npos);
    std::ifstream in(dir / "report.json");
    nlohmann::json report = nlohmann::json::parse(in);
    EXPECT_EQ(report["audio"]["samples"].get<long>() > 0, withSound) << value;
    fs::remove_all(dir);
}

std::string numbers(int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i) {
        if (!s.empty()) s += ',';
        s += std::to_string(i);
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Values, Ultrasnd,
                         ::testing::Values(std::pair{std::string(), false}, std::pair{std::string("none"), false},
                                           std::pair{std::string("220,1"), true},
                                           std::pair{numbers(1, 100), false},
                                           std::pair{std::string("220,1,1,5,7,").append(numbers(6, 95)), true}));

TEST(ShowFaults, ADiskThatFillsUpLeavesNoFile) {
    fs::path dir = scratchDir("show-full");
    FullDisk full(dir / "full");
    if (!full.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: the full disk was not checked";
    bool haveFfmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    for (const char* output : {"--wav", "--video"}) {
        if (std::string(output) == "--video" && !haveFfmpeg) continue;
        std::string file = std::string(output) == "--wav" ? "show.wav" : "show.mp4";
        auto r = runProcess({velquist(), "--headless", "--no-progress", output, (dir / "full" / file).string()});
        EXPECT_EQ(r.exitCode, 1) << output;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(isEmptyDir(dir / "full")) << output;
    }
}

TEST(ShowFaults, SignalsDuringAHeadlessRenderRemoveEveryUnfinishedFile) {
    fs::path dir = scratchDir("show-signals");
    bool haveFfmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    for (int signal : {SIGINT, SIGTERM}) {
        std::vector<std::string> argv{velquist(), "--headless", "--no-progress", "--wav", (dir / "show.wav").string(),
                                      "--report", (dir / "report.json").string()};
        if (haveFfmpeg) argv.insert(argv.end(), {"--video", (dir / "show.mp4").string()});
        auto r = runProcess(argv, ProcessOptions{{}, std::chrono::milliseconds(800), signal});
        EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
        EXPECT_NE(r.err.find("velquist: interrupted; unfinished files were removed"), std::string::npos) << r.err;
        EXPECT_TRUE(isEmptyDir(dir)) << signal;
    }
    fs::remove_all(dir);
}

TEST(ShowFaults, AnUnknownVideoDriverIsNoDisplay) {
    auto r = runProcess({velquist(), "--no-card"}, {{"SDL_VIDEODRIVER=no-such-driver"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("velquist: no display is available"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("use --headless"), std::string::npos) << r.err;
}

// Under Xvfb: a signal closes the window and ends the program with the signal's code; without an
// audio device the show goes on silently.
TEST(ShowFaults, UnderXvfbSignalsCloseTheWindowAndAMissingAudioDeviceIsSaid) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed: the window was not checked";
    for (auto [signal, driver] : {std::pair{SIGINT, "dummy"}, std::pair{SIGTERM, "no-such-driver"}}) {
        std::string exit = std::string("exit ").append(std::to_string(128 + signal));
        std::string script = std::string("SDL_AUDIODRIVER=").append(driver).append(" ").append(velquist());
        script.append(" & pid=$!; sleep 3; kill -").append(std::to_string(signal));
        script.append(" $pid; wait $pid; echo \"exit $?\"");
        auto r = runProcess({"xvfb-run", "-a", "sh", "-c", script});
        EXPECT_NE(r.out.find(exit), std::string::npos) << r.out << r.err;
        bool said = r.err.find("velquist: no audio device (") != std::string::npos &&
                    r.err.find("the show runs without sound") != std::string::npos;
        EXPECT_EQ(said, std::string(driver) != "dummy") << r.err;
    }
}

} // namespace
