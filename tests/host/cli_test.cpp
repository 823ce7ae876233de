#include "run_process.h"

#include <gtest/gtest.h>

#include <algorithm>

using testing_support::buildPath;
using testing_support::runProcess;

namespace {

std::string velquist() { return buildPath("host/velquist").string(); }
std::string velquistPlay() { return buildPath("host/velquist-play").string(); }

std::vector<std::string> with(std::vector<std::string> args) {
    args.insert(args.begin(), velquist());
    return args;
}

// A bad value or a combination that would do nothing: one line naming the option, what it expects
// and what it got, exit 2, and no output. Grouped by option.
struct BadCommandLine {
    std::vector<std::string> args;
    std::string line; // after the command's name and ": "
};

void expectRefused(const std::string& command, const std::vector<BadCommandLine>& cases) {
    for (const BadCommandLine& c : cases) {
        std::vector<std::string> argv{command};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = runProcess(argv);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        std::string name = std::filesystem::path(command).filename().string();
        EXPECT_EQ(r.exitCode, 2) << shown << r.err;
        EXPECT_EQ(r.err, name + ": " + c.line + "\n") << shown;
        EXPECT_TRUE(r.out.empty()) << shown;
    }
}

TEST(VelquistOptions, EachBadValueIsOneLineNamingTheOptionWhatItExpectsAndWhatItGot) {
    const std::string frames = "expected a frame from 0 to 4111 or a range A-B of them, got ";
    const std::string window = "only for the window, and --headless opens none";
    // clang-format off
    expectRefused(velquist(), {
        {{"--bogus"}, "The following argument was not expected: --bogus (see --help)"},
        // Found by the options fuzz target: a value's own newline made the line two.
        {{"--bo\ngus"}, "The following argument was not expected: --bo\\x0Agus (see --help)"},
        {{"--scale", "2\n3"}, "--scale: expected a whole number from 1 to 8, got 2\\x0A3"},
        {{"--headless", "--report"}, "--report: expected a value, got none (see --help)"},
        // A value-taking option no longer swallows the option after it.
        {{"--headless", "--frames", "--no-progress"}, "--frames: expected a folder name, got --no-progress, which "
                                                       "looks like an option (write ./--no-progress for a folder of that name)"},

        {{"--scale", "0"}, "--scale: expected a whole number from 1 to 8, got 0"},
        {{"--scale", "abc"}, "--scale: expected a whole number from 1 to 8, got abc"},
        {{"--scale", "2.5"}, "--scale: expected a whole number from 1 to 8, got 2.5"},
        {{"--scale", "+2"}, "--scale: expected a whole number from 1 to 8, got +2"},
        {{"--headless", "--scale", "2"}, "--scale 2: " + window},
        {{"--headless", "--fullscreen"}, "--fullscreen: " + window},
        {{"--headless", "--filter", "nearest"}, "--filter nearest: " + window},

        {{"--picture", "vga"}, "--picture: expected sharp, smooth or crt, got vga"},
        {{"--filter", "cubic"}, "--filter: expected nearest or linear, got cubic"},
        {{"--picture", "crt", "--filter", "nearest"}, "--filter nearest: chooses the look, and --picture chooses it too"},
        {{"--headless", "--video", "a.mp4", "--video-size", "1440x1080"},
         "--video-size 1440x1080: sizes the look --picture gives, and it is not given"},
        {{"--headless", "--picture", "crt", "--video-size", "1441x1080"},
         "--video-size: expected WxH, even numbers from 64x48 to 7680x4320, got 1441x1080"},
        {{"--headless", "--picture", "crt", "--video-size", "1440"},
         "--video-size: expected WxH, even numbers from 64x48 to 7680x4320, got 1440"},
        {{"--headless", "--picture", "crt", "--video-size", "32x24"},
         "--video-size: expected WxH, even numbers from 64x48 to 7680x4320, got 32x24"},

        {{"--linger", "nan"}, "--linger: expected seconds from 0 to 3600, got nan"},
        {{"--linger", "-inf"}, "--linger: expected seconds from 0 to 3600, got -inf"},
        {{"--linger", ""}, "--linger: expected seconds from 0 to 3600, got an empty value"},
        {{"--headless", "--linger", "1"}, "--linger 1: " + window},

        {{"--start-at", "-1"}, "--start-at: expected seconds from 0 to 68.2, got -1"},
        {{"--start-at", "nan"}, "--start-at: expected seconds from 0 to 68.2, got nan"},
        {{"--start-at", "inf"}, "--start-at: expected seconds from 0 to 68.2, got inf"},
        {{"--start-at", "1e999"}, "--start-at: expected seconds from 0 to 68.2, got 1e999"},
        {{"--headless", "--start-at", "69"}, "--start-at: expected seconds from 0 to 68.2, got 69"},
        {{"--start-at", "30s"}, "--start-at: expected seconds from 0 to 68.2, got 30s"},

        {{"--card-memory-kb", "300"}, "--card-memory-kb: expected 256, 512, 768 or 1024, got 300"},
        {{"--card-memory-kb", "1024.5"}, "--card-memory-kb: expected 256, 512, 768 or 1024, got 1024.5"},
        {{"--card-memory-kb", ""}, "--card-memory-kb: expected 256, 512, 768 or 1024, got an empty value"},
        {{"--no-card", "--card-memory-kb", "512"}, "--card-memory-kb 512: sets the card, and --no-card takes it out"},

        {{"--card-port", "300"}, "--card-port: expected a port from 210 to 260 hex in steps of 10, got 300"},
        {{"--card-port", "22x"}, "--card-port: expected a port from 210 to 260 hex in steps of 10, got 22x"},
        {{"--card-port", "zz"}, "--card-port: expected a port from 210 to 260 hex in steps of 10, got zz"},
        {{"--card-port", "225"}, "--card-port: expected a port from 210 to 260 hex in steps of 10, got 225"},
        {{"--card-port", "-220"}, "--card-port: expected a port from 210 to 260 hex in steps of 10, got -220"},
        {{"--card-port", "99999999999999999999"},
         "--card-port: expected a port from 210 to 260 hex in steps of 10, got 99999999999999999999"},

        {{"--headless", "--frames", "f", "--frame", "9-3"}, "--frame: expected a range A-B with A at most B, got 9-3"},
        {{"--headless", "--frames", "f", "--frame", "x"}, "--frame: " + frames + "x"},
        {{"--headless", "--frames", "f", "--frame", "4112"}, "--frame: " + frames + "4112"},
        {{"--headless", "--frames", "f", "--frame", "99999999999999999999"}, "--frame: " + frames + "99999999999999999999"},
        {{"--headless", "--frames", "f", "--frame", "1-"}, "--frame: " + frames + "1-"},
        {{"--headless", "--frame", "3"}, "--frame 3: chooses frames for --frames and --frame-hashes, and neither is given"},

        {{"--report", "r.json"}, "--report r.json: needs --headless: the window writes no files"},
        {{"--no-progress"}, "--no-progress: needs --headless: the window has no progress bar"},
        {{"--headless", "--report", ""}, "--report: expected a file name, got an empty value"},
        {{"--headless", "--report", "/nonexistent-dir/r.json"},
         "--report /nonexistent-dir/r.json: there is no folder /nonexistent-dir"},
        {{"--headless", "--report", "/tmp"}, "--report: expected a file name, got /tmp, which is a folder"},
        {{"--headless", "--frames", ""}, "--frames: expected a folder name, got an empty value"},
        {{"--headless", "--frames", "-"}, "--frames: expected a folder name, got - (standard output holds no folder)"},
        {{"--headless", "--frames", "/nonexistent-dir/f"},
         "--frames /nonexistent-dir/f: there is no folder /nonexistent-dir"},
        {{"--headless", "--wav", "/nonexistent-dir/a.wav"},
         "--wav /nonexistent-dir/a.wav: there is no folder /nonexistent-dir"},
        {{"--sync-log", "/nonexistent-dir/s.log"},
         "--sync-log /nonexistent-dir/s.log: there is no folder /nonexistent-dir"},
        {{"--headless", "--video", "/nonexistent-dir/a.mp4"}, "--video /nonexistent-dir/a.mp4: there is no folder /nonexistent-dir"},
        {{"--headless", "--video", "show"}, "--video: expected a file name ending in .mp4, .mkv or .mov, got show"},
        {{"--headless", "--video", "show.webm"}, "--video: expected a file name ending in .mp4, .mkv or .mov, got show.webm"},
        {{"--headless", "--video", "-"}, "--video: expected a file name ending in .mp4, .mkv or .mov, got - (standard "
                                         "output); this output is written to a file and renamed when complete"},
        {{"--headless", "--video", "/dev/null"},
         "--video: expected a file name ending in .mp4, .mkv or .mov, got /dev/null, which is not a regular file; "
         "this output is written to a file and renamed when complete"},
        {{"--headless", "--contact-sheet", "sheet.jpg"}, "--contact-sheet: expected a file name ending in .png, got sheet.jpg"},

        // Two outputs in one file would leave it holding a mixture.
        {{"--headless", "--wav", "out", "--report", "out"}, "--wav out: the same file as --report"},
        {{"--headless", "--wav", "-", "--frame-hashes", "-"}, "--wav -: the same file as --frame-hashes"},
        {{"--headless", "--trace", "/tmp/../tmp/t", "--report", "/tmp/t"}, "--trace /tmp/../tmp/t: the same file as --report"},
    });
    // clang-format on
}

TEST(PlayOptions, EachBadValueIsOneLineNamingTheOptionWhatItExpectsAndWhatItGot) {
    const std::string timing = "--timing: expected pit, card or external:RATE with a RATE from 2 to 255, got ";
    // clang-format off
    expectRefused(velquistPlay(), {
        {{}, "FILE is required (see --help)"},
        {{""}, "FILE: expected a module file, got an empty value"},
        {{"song.mod", "--offset", "-1"}, "--offset: expected a whole number from 0 to 4294967295, got -1"},
        {{"song.mod", "--offset", "4294967296"}, "--offset: expected a whole number from 0 to 4294967295, got 4294967296"},
        {{"song.mod", "--offset", "18446744073709551616"},
         "--offset: expected a whole number from 0 to 4294967295, got 18446744073709551616"},
        {{"song.mod", "--offset", ""}, "--offset: expected a whole number from 0 to 4294967295, got an empty value"},
        {{"song.mod", "--offset", "0x10"}, "--offset: expected a whole number from 0 to 4294967295, got 0x10"},
        {{"song.mod", "--timing", ""}, timing + "an empty value"},
        {{"song.mod", "--timing", "external:1"}, timing + "external:1"},
        {{"song.mod", "--timing", "external:256"}, timing + "external:256"},
        {{"song.mod", "--timing", "external:"}, timing + "external:"},
        {{"song.mod", "--timing", "bios"}, timing + "bios"},
        {{"song.mod", "--volume", "65"}, "--volume: expected a whole number from 0 to 64, got 65"},
        {{"song.mod", "--volume", "-1"}, "--volume: expected a whole number from 0 to 64, got -1"},
        {{"song.mod", "--volume", ""}, "--volume: expected a whole number from 0 to 64, got an empty value"},
        {{"song.mod", "--seconds", "nan"}, "--seconds: expected seconds from 0 to 86400, got nan"},
        {{"song.mod", "--seconds", "inf"}, "--seconds: expected seconds from 0 to 86400, got inf"},
        {{"song.mod", "--seconds", "-0.5"}, "--seconds: expected seconds from 0 to 86400, got -0.5"},
        {{"song.mod", "--seconds", ""}, "--seconds: expected seconds from 0 to 86400, got an empty value"},
        {{"song.mod", "--seconds", "24348", "--wav", "x.wav"},
         "--seconds: expected at most 24347 with --wav (a WAV file holds 4 GB: 6 h 45 min at 44100 Hz), got 24348"},
        {{"song.mod", "--card-memory-kb", "2048"}, "--card-memory-kb: expected 256, 512, 768 or 1024, got 2048"},
        {{"song.mod", "--card-memory-kb", ""}, "--card-memory-kb: expected 256, 512, 768 or 1024, got an empty value"},
        {{"song.mod", "--wav", ""}, "--wav: expected a file name, got an empty value"},
        {{"song.mod", "--wav", "/nonexistent-dir/a.wav"},
         "--wav /nonexistent-dir/a.wav: there is no folder /nonexistent-dir"},
        {{"song.mod", "--wav", "--info"}, "--wav: expected a file name, got --info, which looks like an option (write "
                                          "./--info for a file of that name)"},
        {{"song.mod", "--wav", "./song.mod"}, "--wav ./song.mod: is the module file itself"},
        {{"a.mod", "b.mod", "--wav", "x.wav"}, "--wav x.wav: renders one module, and 2 module files are given"},
    });
    // clang-format on
}

// Names the system cannot follow, options given twice, and options that would do nothing with the
// others given: each is refused by both commands as any bad value is.
TEST(BothCommands, UnreachableNamesRepeatsAndIdleOptionsAreRefused) {
    auto dir = testing_support::scratchDir("cli-names");
    std::filesystem::create_symlink("b.wav", dir / "a.wav");
    std::filesystem::create_symlink("a.wav", dir / "b.wav");
    const std::string loop = (dir / "a.wav").string();
    const std::string loopFolder = (dir / "a.wav" / "frames").string();
    const std::string longName = (dir / std::string(300, 'n')).string() + "/out.wav";
    const std::string tooLong = ": File name too long";
    const std::string loops = ": Too many levels of symbolic links";
    // clang-format off
    expectRefused(velquist(), {
        {{"--headless", "--wav", loop}, "--wav: expected a file name, got " + loop + loops},
        {{"--headless", "--frames", loop}, "--frames: expected a folder name, got " + loop + loops},
        {{"--headless", "--frames", loopFolder}, "--frames: expected a folder name, got " + loopFolder + loops},
        {{"--headless", "--wav", longName}, "--wav: expected a file name, got " + longName + tooLong},
        {{"--headless", "--report", "a.json", "--report", "b.json"},
         "--report: given more than once, and it takes one value (see --help)"},
        {{"--headless", "--picture", "crt"}, "--picture crt: sets the look of --video and --frames, and neither is given"},
        {{"--headless", "--picture", "sharp", "--wav", "x.wav"},
         "--picture sharp: sets the look of --video and --frames, and neither is given"},
    });
    expectRefused(velquistPlay(), {
        {{"song.mod", "--wav", loop}, "--wav: expected a file name, got " + loop + loops},
        {{"song.mod", "--wav", "a.wav", "--wav", "b.wav"}, "--wav: given more than once, and it takes one value (see --help)"},
        {{"song.mod", "--info", "--wav", "a.wav"}, "--info: prints what the module is, and --wav renders it"},
        {{"song.mod", "--replay", "demo", "--stereo-separation", "50"},
         "--stereo-separation 50: sets the standard replay's width, and --replay demo pans its own way"},
    });
    // clang-format on
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.wav") && std::filesystem::is_symlink(dir / "b.wav"));
    std::filesystem::remove_all(dir);
}

// A value's control characters are shown escaped in every line that carries it, not only in the
// refusals: here the ULTRASND value the silent show names.
TEST(VelquistOptions, AValuesControlCharactersNeverSplitALine) {
    auto r = runProcess(with({"--headless", "--no-progress", "--ultrasnd", "none\n\x1b[2J"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "velquist: the show runs silently: the program found no card by ULTRASND=none\\x0A\\x1B[2J "
                     "(the card is at port 220)\n");
}

TEST(PlayOptions, HelpListsTheKeys) {
    auto help = runProcess({velquistPlay(), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* key : {"Space", "Left, Right", "the next file", "q ", "Ctrl-C", "130"})
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
}

TEST(VelquistOptions, HelpDescribesEveryOptionAndVersionAnswers) {
    auto help = runProcess(with({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--headless",   "--report",         "--frames", "--frame",    "--video",      "--wav",
          "--fullscreen", "--scale",          "--linger", "--start-at", "--no-card",    "--ultrasnd",
          "--card-port",  "--card-memory-kb", "--trace",  "--picture",  "--video-size", "--filter",
          "F11",          "Escape",           "Space",    "F12"})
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

TEST(VelquistWindow, WithoutADisplayItNamesHeadlessAndExitsOne) {
    auto r = runProcess(with({"--no-card"}), {{"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

} // namespace
