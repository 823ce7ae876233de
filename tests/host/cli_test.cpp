#include "run_process.h"

#include <gtest/gtest.h>

#include <algorithm>

using testing_support::buildPath;
using testing_support::runProcess;

namespace {

std::string velquist() { return buildPath("host/velquist").string(); }

std::vector<std::string> with(std::vector<std::string> args) {
    args.insert(args.begin(), velquist());
    return args;
}

TEST(VelquistOptions, BadOptionsGetOneLineAndExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--scale", "0"},
        {"--scale", "many"},
        {"--card-memory-kb", "300"},
        {"--card-port", "300"},
        {"--card-port", "22x"},
        {"--frame", "9-3"},
        {"--frame", "x"},
        {"--start-at", "-1"},
        {"--report", "r.json"}, // files are written only by a headless run
        {"--headless", "--report"},
    };
    for (const auto& args : cases) {
        auto r = runProcess(with(args));
        std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
        EXPECT_EQ(r.err.rfind("velquist: ", 0), 0u) << shown;
        EXPECT_TRUE(r.out.empty()) << shown;
    }
}

TEST(VelquistOptions, HelpDescribesEveryOptionAndVersionAnswers) {
    auto help = runProcess(with({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--headless", "--report", "--frames", "--frame", "--video", "--wav", "--fullscreen",
                               "--scale", "--linger", "--start-at", "--no-card", "--ultrasnd", "--card-port",
                               "--card-memory-kb", "--trace", "F11"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    auto version = runProcess(with({"--version"}));
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("velquist ", 0), 0u);
}

TEST(VelquistOptions, VideoWithoutFfmpegFailsBeforeAnyWorkAndSaysHowToInstallIt) {
    auto dir = testing_support::scratchDir("noffmpeg");
    auto r = runProcess(with({"--headless", "--video", (dir / "out.mp4").string()}), {{"PATH=" + dir.string()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("apt-get install ffmpeg"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

TEST(VelquistOptions, AnUnwritableOutputIsOneClearLine) {
    auto r = runProcess(with({"--headless", "--no-card", "--report", "/nonexistent-dir/r.json", "--no-progress"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("/nonexistent-dir/r.json"), std::string::npos) << r.err;
    auto w = runProcess(with({"--headless", "--no-card", "--wav", "/nonexistent-dir/a.wav", "--no-progress"}));
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_EQ(std::count(w.err.begin(), w.err.end(), '\n'), 1) << w.err;
}

TEST(VelquistWindow, WithoutADisplayItNamesHeadlessAndExitsOne) {
    auto r = runProcess(with({"--no-card"}), {{"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

} // namespace
