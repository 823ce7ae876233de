// Bad input and faults around the two commands: each gets one clear line and its exit code, and
// leaves no unfinished file behind.
#include "run_process.h"
#include "tests/player/module_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::buildPath;
using testing_support::ModuleBuilder;
using testing_support::ProcessOptions;
using testing_support::runProcess;
using testing_support::scratchDir;

namespace {

namespace fs = std::filesystem;

std::string velquist() { return buildPath("host/velquist").string(); }
std::string velquistPlay() { return buildPath("host/velquist-play").string(); }

// A 4-channel module: `patterns` patterns played in order, one sample of `sampleWords` words each,
// the first struck in channel 0 at row 0.
ModuleBuilder module(int patterns = 1, const std::vector<std::uint16_t>& sampleWords = {16}) {
    ModuleBuilder m;
    std::vector<std::uint8_t> orders;
    for (int i = 0; i < patterns; ++i) orders.push_back(std::uint8_t(i));
    m.orders(orders);
    for (std::size_t i = 0; i < sampleWords.size(); ++i) m.sample(int(i) + 1, {sampleWords[i], 64});
    m.cell(0, 0, 0, 1, 428);
    return m;
}

fs::path write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Patches a copy, so the caller's module stays intact and can be patched again for the next file.
// The length never changes: a patch that runs past the end makes `m.at` throw std::out_of_range
// instead of growing the module.
std::vector<std::uint8_t> with(std::vector<std::uint8_t> m, std::size_t at, std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) m.at(at + i) = bytes[i];
    return m;
}

// True only when the folder has no entry at all, so a partial file under a temporary name is
// caught as well as one under its final name. A folder that does not exist makes is_empty throw,
// which fails the test.
bool isEmptyDir(const fs::path& dir) { return fs::is_empty(dir); }

// A small memory file system that fills up, or nothing where mounting is not allowed.
struct FullDisk {
    explicit FullDisk(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir);
        mounted =
            std::system(("mount -t tmpfs -o size=256k velquist-full " + dir.string() + " 2>/dev/null").c_str()) == 0;
    }
    ~FullDisk() {
        if (mounted) std::system(("umount " + dir_.string()).c_str());
    }
    bool mounted = false;

  private:
    fs::path dir_;
};

// Each problem with the module, its file or its output is one line naming it. A problem with the
// module is said alike for --info and for a render to a WAV file, which it must not leave behind.
TEST(PlayBadInput, EachProblemWithTheModuleIsOneLineNamingTheFile) {
    fs::path dir = scratchDir("play-bad-input");
    ModuleBuilder good;
    good.sample(1, {512, 64, 0, 512}).sample(2, {100, 64}).orders({0, 1}).cell(0, 0, 0, 1, 428);
    std::vector<std::uint8_t> bytes = good.bytes(); // 1084 + 2048 of patterns + 1024 + 200 of samples
    auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
    };
    ModuleBuilder wide("32CH", 32); // 255 patterns of 32 channels: about 2 MB for the pattern block
    wide.orderEntry(100, 254);
    ModuleBuilder heavy; // three samples of 128 KB
    for (int i = 1; i <= 3; ++i) heavy.sample(i, {0xFFFF, 64});

    write(dir / "empty.mod", {});
    fs::create_directories(dir / "folder.mod");
    ASSERT_EQ(::mkfifo((dir / "fifo.mod").c_str(), 0600), 0);
    write(dir / "short.mod", cut(1083));
    write(dir / "tag.mod", with(bytes, 1080, {'X', 'M', '!', '!'}));
    write(dir / "binary-tag.mod", with(bytes, 1080, {0x00, 0x01, 'C', 'H'}));
    write(dir / "zero.mod", with(bytes, 1080, {'0', '0', 'C', 'H'}));
    write(dir / "many.mod", with(bytes, 1080, {'3', '3', 'C', 'H'}));
    write(dir / "no-song.mod", with(bytes, 950, {0}));
    write(dir / "order-255.mod", with(bytes, 952 + 100, {255}));
    write(dir / "patterns.mod", cut(1084 + 1500));
    write(dir / "samples.mod", cut(bytes.size() - 10));
    write(dir / "wide.mod", wide.bytes());
    write(dir / "heavy.mod", heavy.bytes());
    write(dir / "huge-samples.mod", module(1, std::vector<std::uint16_t>(31, 0xFFFF)).bytes());
    write(dir / "good.mod", bytes);
    write(dir / "at-4-gb.mod", {});
    fs::resize_file(dir / "at-4-gb.mod", 0x100000000u + 1200); // sparse: no 4 GB written

    // `render`: the case is tried with --info and with --wav, and the line begins with the file's
    // name; otherwise the arguments name their own output and the line is the message alone.
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool render = true;
    };
    const std::string header = "truncated in its header (a module has at least 1084 bytes)";
    const std::string invalid = "not a module this player can play (tag \"M.K.\", its header is not valid)";
    const Case cases[] = {
        {{"missing.mod"}, "not found"},
        {{"empty.mod"}, "is empty"},
        {{"folder.mod"}, "is a directory, not a module file"},
        {{"fifo.mod"}, "is not a regular file"},
        {{"short.mod"}, header + ": it has 1083"},
        {{"tag.mod"}, "not a module this player knows (tag \"XM!!\")"},
        {{"binary-tag.mod"}, "not a module this player knows (tag \"\\x00\\x01CH\")"},
        {{"zero.mod"}, "not a module this player knows (tag \"00CH\": 0 channels"},
        {{"many.mod"}, "not a module this player knows (tag \"33CH\": 33 channels"},
        {{"no-song.mod"}, invalid},
        // The show's replay refuses what the standard one plays (PlayBadInput.ShortFilesPlayWhatTheyHold).
        {{"order-255.mod", "--replay", "demo"}, invalid},
        {{"patterns.mod", "--replay", "demo"}, "truncated in its patterns: 2 patterns of 4 channels end at byte 3132"},
        {{"samples.mod", "--replay", "demo"}, "truncated in its samples: sample 2 ends at byte 4356"},
        {{"wide.mod"}, "out of DOS memory: its 255 patterns of 32 channels take 2040 KB"},
        {{"heavy.mod", "--card-memory-kb", "256"}, "too large for the card's memory (256 KB): its samples take 384 KB"},
        {{"huge-samples.mod"}, "too large for the card's memory (1024 KB)"},
        {{"good.mod", "--offset", "4356"}, header + ": --offset 4356 is at or past the end"},
        {{"good.mod", "--offset", "4000"}, header + ": it has 356"},
        {{"at-4-gb.mod", "--offset", "4294967000"}, header + ": it has 296 within the 4 GB the player reaches"},
        {{"good.mod", "--seconds", "1"}, "no audio device (", false},
    };
    fs::path out = dir / "out";
    fs::create_directories(out);
    for (const Case& c : cases) {
        std::vector<std::string> argv{velquistPlay(), (dir / c.args[0]).string()};
        argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
        std::string line = "velquist-play: " + (c.render ? (dir / c.args[0]).string() + ": " : "") + c.message;
        std::vector<std::vector<std::string>> runs{argv};
        if (c.render) {
            runs[0].push_back("--info");
            runs.push_back(argv);
            runs[1].insert(runs[1].end(), {"--wav", (out / "song.wav").string()});
        }
        for (const auto& run : runs) {
            std::string what = c.args[0] + " " + run.back();
            auto r = runProcess(run, {{"SDL_AUDIODRIVER=no-such-driver"}});
            EXPECT_EQ(r.exitCode, 1) << what << ": " << r.err;
            EXPECT_EQ(r.err.rfind(line, 0), 0u) << what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << what;
            EXPECT_TRUE(isEmptyDir(out)) << what;
        }
    }
    fs::remove_all(dir);
}

// Root reads and writes any file: then the command runs as the unprivileged user "nobody".
TEST(PlayBadInput, AFileThisUserCannotReadIsSaidSoAndOneHeMayOnlyReadPlays) {
    std::vector<std::string> as;
    if (::geteuid() == 0) {
        // Without a way to drop root's rights even a file of mode 0 could be read, and the first
        // half of the test would fail for no fault of the command.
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
    fs::path unreadable = write(dir / "unreadable.mod", module().bytes());
    fs::path readOnly = write(dir / "read-only.mod", module().bytes());
    fs::permissions(unreadable, fs::perms::none);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto r = play(unreadable);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("unreadable.mod: cannot be read: Permission denied"), std::string::npos) << r.err;
    // This run also supports the one before it: as it succeeds, the same user can reach the folder
    // and start the program, so the refusal above came from the file's own mode.
    r = play(readOnly);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    fs::remove_all(dir);
}

// What the common players play, the standard replay plays: a file cut short in its samples or
// its patterns, and an unplayed order entry that names a pattern the file never stored.
TEST(PlayBadInput, ShortFilesPlayWhatTheyHold) {
    fs::path dir = scratchDir("play-short-files");
    ModuleBuilder good;
    good.sample(1, {512, 64, 0, 512}).sample(2, {100, 64}).orders({0, 1}).cell(0, 0, 0, 1, 428);
    std::vector<std::uint8_t> bytes = good.bytes(); // 1084 + 2048 of patterns + 1024 + 200 of samples
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* samples; // --info's samples
    } cases[] = {
        {"samples.mod",
         {bytes.begin(), bytes.end() - 10},
         "   1    1024 bytes  volume 64  finetune +0  loop 0-1024\n"
         "   2     190 bytes  volume 64  finetune +0  one-shot\n"},
        {"patterns.mod", {bytes.begin(), bytes.begin() + 1084 + 1500}, ""},
        {"order-255.mod", with(bytes, 952 + 100, {255}),
         "   1    1024 bytes  volume 64  finetune +0  loop 0-1024\n   2     200 bytes  volume 64  finetune +0  "
         "one-shot\n"},
    };
    for (const auto& c : cases) {
        write(dir / c.name, c.bytes);
        auto info = runProcess({velquistPlay(), (dir / c.name).string(), "--info"});
        EXPECT_EQ(info.exitCode, 0) << c.name << ": " << info.err;
        EXPECT_NE(info.out.find("patterns: 2\norders:   2\nlength:   0:15.3\nsamples:\n" + std::string(c.samples)),
                  std::string::npos)
            << c.name << ": " << info.out;
        auto play = runProcess(
            {velquistPlay(), (dir / c.name).string(), "--seconds", "1", "--wav", (dir / "out.wav").string()});
        EXPECT_EQ(play.exitCode, 0) << c.name << ": " << play.err;
    }
    fs::remove_all(dir);
}

TEST(PlayBadInput, ValuesBeyondTheFormatStillLoad) {
    fs::path dir = scratchDir("play-odd-values");
    std::vector<std::uint8_t> m = with(module(1).bytes(), 950, {255}); // song length 255 counts as 128
    m = with(m, 1084 + 4, {0xF0, 0x01, 0xF0, 0x00});                   // sample 255, period 1, F00
    m = with(m, 1084 + 8, {0x00, 0x00, 0x0D, 0xFF});                   // DFFh
    m = with(m, 1084 + 12, {0x00, 0x00, 0x0B, 0xFF});                  // BFFh
    write(dir / "odd.mod", m);
    auto info = runProcess({velquistPlay(), (dir / "odd.mod").string(), "--info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("orders:   128"), std::string::npos) << info.out;
    // Its songs start within those 128.
    for (std::size_t at = info.out.find("from order "); at != std::string::npos;
         at = info.out.find("from order ", at + 1))
        EXPECT_LT(std::stoi(info.out.substr(at + 11)), 128) << info.out.substr(at, 20);
    auto play =
        runProcess({velquistPlay(), (dir / "odd.mod").string(), "--seconds", "2", "--wav", (dir / "odd.wav").string()});
    EXPECT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(fs::file_size(dir / "odd.wav"), 44u + 2 * 2 * 44100 * 2);
    fs::remove_all(dir);
}

// ALSA without its configuration has no device and says so in lines of its own; the command's
// one line is all that is printed.
TEST(PlayFaults, WithoutAnAudioDeviceTheSoundLibraryIsQuietAndOneLineIsSaid) {
    fs::path dir = scratchDir("play-no-device");
    write(dir / "song.mod", module().bytes());
    auto r = runProcess({velquistPlay(), (dir / "song.mod").string(), "--seconds", "1"},
                        {{"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=/nonexistent"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("velquist-play: no audio device (", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The file is checked before the device is opened: what is wrong with it is what is said.
    write(dir / "notes.txt", std::vector<std::uint8_t>(2000, 'a'));
    r = runProcess({velquistPlay(), (dir / "notes.txt").string()},
                   {{"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=/nonexistent"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "velquist-play: " + (dir / "notes.txt").string() + ": not a module this player knows (tag \"aaaa\")\n");
    fs::remove_all(dir);
}

TEST(PlayFaults, ADiskThatFillsUpLeavesNoFile) {
    fs::path dir = scratchDir("play-full");
    FullDisk full(dir / "full");
    if (!full.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: the full disk was not checked";
    write(dir / "song.mod", module().bytes());
    // A minute of sound is 60 * 176400 bytes, about 10 MB, against a disk of 256 KB. The module
    // lies outside that disk and takes none of its room.
    auto r = runProcess({velquistPlay(), (dir / "song.mod").string(), "--seconds", "60", "--wav",
                         (dir / "full" / "song.wav").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyDir(dir / "full"));
}

TEST(PlayFaults, SignalsDuringARenderRemoveThePartialFile) {
    fs::path dir = scratchDir("play-signals");
    write(dir / "song.mod", module().bytes());
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        fs::path out = dir / "out";
        fs::create_directories(out);
        auto r = runProcess(
            {velquistPlay(), (dir / "song.mod").string(), "--seconds", "20000", "--wav", (out / "song.wav").string()},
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
    auto r = runProcess(
        {velquist(), "--headless", "--no-progress", "--ultrasnd", value, "--report", (dir / "report.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Thanks for checking out a velquist production..."), std::string::npos);
    // A silent show is said to be one, once, with the value that found no card.
    std::string silent = "velquist: the show runs silently: the program found no card by ULTRASND=" + value +
                         " (the card is at port 220)\n";
    EXPECT_EQ(r.err, withSound ? "" : silent) << value;
    std::ifstream in(dir / "report.json");
    nlohmann::json report = nlohmann::json::parse(in);
    EXPECT_EQ(report["audio"]["samples"].get<long>() > 0, withSound) << value;
    fs::remove_all(dir);
}

// Joins `count` consecutive numbers with commas: numbers(1, 3) is "1,2,3", and a count of 0 gives
// an empty string.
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
                                           std::pair{std::string("220,1"), true}, std::pair{numbers(1, 100), false},
                                           std::pair{std::string("220,1,1,5,7,").append(numbers(6, 95)), true}));

TEST(ShowFaults, ADiskThatFillsUpLeavesNoFile) {
    fs::path dir = scratchDir("show-full");
    FullDisk full(dir / "full");
    if (!full.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: the full disk was not checked";
    bool haveFfmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    for (const char* output : {"--wav", "--video"}) {
        if (std::string(output) == "--video" && !haveFfmpeg) continue;
        std::string file = std::string(output) == "--wav" ? "show.wav" : "show.mp4";
        // The report, written last, would say the run succeeded: it is not written at all.
        auto r = runProcess({velquist(), "--headless", "--no-progress", output, (dir / "full" / file).string(),
                             "--report", (dir / "report.json").string()});
        EXPECT_EQ(r.exitCode, 1) << output;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        // Checked in each pass, and the second pass depends on it too: a file left by --wav would
        // take room from the --video run.
        EXPECT_TRUE(isEmptyDir(dir / "full")) << output;
        // The report's folder is not on the full disk, so lack of room cannot be why it is absent.
        EXPECT_FALSE(fs::exists(dir / "report.json")) << output;
    }
}

// Standard output closed, full, or a pipe whose reader has gone: the command says so in one line,
// exits 1 and leaves no unfinished file. A closed standard output is never taken by a file the run
// opens (the report, the module), so nothing else is written in its place.
TEST(StandardOutputFaults, AWriteThatFailsIsOneLineAndLeavesNoFile) {
    fs::path dir = scratchDir("stdout-faults");
    write(dir / "song.mod", module().bytes());
    const std::string show = velquist() + " --headless --no-progress";
    const std::string play = velquistPlay() + " " + (dir / "song.mod").string();
    const std::string report = " --report " + (dir / "r.json").string();
    struct Case {
        std::string command, redirect, message;
    };
    const Case cases[] = {
        {show + report + " --wav -", ">&-", "velquist: cannot write to standard output: Bad file descriptor"},
        {show, ">/dev/full", "velquist: cannot write to standard output: No space left on device"},
        {show + report + " --wav -", "| head -c 1000 >/dev/null",
         "velquist: cannot write to standard output: Broken pipe"},
        {play + " --info", ">/dev/full", "velquist-play: cannot write to standard output: No space left on device"},
        {play + " --seconds 5 --wav -", ">&-", "velquist-play: cannot write to standard output: Bad file descriptor"},
        {play + " --seconds 30 --wav -", "| head -c 1000 >/dev/null",
         "velquist-play: cannot write to standard output: Broken pipe"},
    };
    for (const Case& c : cases) {
        std::string what = c.command.substr(c.command.rfind('/') + 1) + " " + c.redirect;
        auto r = runProcess({"bash", "-c", c.command + " " + c.redirect + "; echo ${PIPESTATUS[0]}"});
        EXPECT_EQ(r.out, "1\n") << what << ": " << r.err;
        // The player's status lines come before it; the show says nothing else.
        std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_EQ(c.command.find(velquistPlay()) != 0 ? r.err : last, c.message + "\n") << what << ": " << r.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << what; // the module alone
        EXPECT_EQ(fs::file_size(dir / "song.mod"), module().bytes().size()) << what;
    }
    fs::remove_all(dir);
}

// A reader of standard output that stops reading holds the writes to it: a signal still ends
// the run at once. (Should it not, the reader goes away after 8 s, and the run ends then.)
TEST(StandardOutputFaults, AStalledReaderHoldsNoSignal) {
    fs::path dir = scratchDir("stalled-reader");
    write(dir / "song.mod", module().bytes());
    struct Case {
        std::string command, line;
    };
    const Case cases[] = {
        {velquist() + " --headless --no-progress --wav -", "velquist: interrupted; unfinished files were removed\n"},
        {velquistPlay() + " " + (dir / "song.mod").string() + " --seconds 600 --wav -", "velquist-play: interrupted\n"},
    };
    for (const Case& c : cases) {
        std::string script = c.command + " > >(sleep 8) 2>" + (dir / "err").string() +
                             " & pid=$!; sleep 1.5; start=$(date +%s%N); kill -TERM $pid; wait $pid; code=$?;"
                             " echo $code $(( ($(date +%s%N) - start) / 1000000 ))";
        auto r = runProcess({"bash", "-c", script});
        std::istringstream said(r.out);
        int code = 0, ms = 0;
        said >> code >> ms;
        EXPECT_EQ(code, 128 + SIGTERM) << c.command << ": " << r.out << r.err;
        EXPECT_LT(ms, 3000) << c.command << ": the run waited for the reader";
        std::ifstream in(dir / "err");
        std::string err((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.line.size())), c.line) << c.command << ": " << err;
    }
    fs::remove_all(dir);
}

// A stopped encoder neither takes the pictures nor ends: a signal still ends the run at once,
// kills the encoder and removes the unfinished files. (Should it not, the encoder is let go
// again after 8 s, and the run ends then.)
TEST(ShowFaults, AStoppedEncoderHoldsNoSignal) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    fs::path dir = scratchDir("stopped-encoder");
    for (int signal : {SIGINT, SIGTERM}) {
        std::string script = velquist() + " --headless --no-progress --video " + (dir / "show.mp4").string() +
                             " --wav " + (dir / "show.wav").string() +
                             " & pid=$!; sleep 1.5; child=$(cat /proc/$pid/task/*/children | tr -d ' ');"
                             " [ -n \"$child\" ] || exit 3; kill -STOP $child; sleep 0.5;"
                             " (sleep 8; kill -CONT $child 2>/dev/null) & start=$(date +%s%N); kill -" +
                             std::to_string(signal) +
                             " $pid; wait $pid; code=$?; echo $code $(( ($(date +%s%N) - start) / 1000000 ));"
                             " sleep 0.2; grep -qs '^State:.*[^Z] (' /proc/$child/status && echo alive; exit 0";
        auto r = runProcess({"bash", "-c", script});
        ASSERT_EQ(r.exitCode, 0) << "no encoder was started: " << r.err;
        std::istringstream said(r.out);
        int code = 0, ms = 0;
        said >> code >> ms;
        EXPECT_EQ(code, 128 + signal) << r.err;
        EXPECT_LT(ms, 3000) << "the run waited for the encoder";
        EXPECT_EQ(r.out.find("alive"), std::string::npos) << "the encoder outlived the run";
        EXPECT_NE(r.err.find("velquist: interrupted; unfinished files were removed"), std::string::npos) << r.err;
        EXPECT_TRUE(isEmptyDir(dir)) << signal;
    }
    fs::remove_all(dir);
}

// A FIFO no one reads holds the opening of the output; a signal still ends the run as any other.
TEST(ShowFaults, ASignalWhileAFifoWaitsForItsReaderEndsTheRunAsUsual) {
    fs::path dir = scratchDir("fifo-signal");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    write(dir / "song.mod", module().bytes());
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{velquist(), "--headless", "--no-progress", "--wav", (dir / "fifo").string()},
         "velquist: interrupted; unfinished files were removed\n"}, // no progress bar: no line of it to end
        {{velquistPlay(), (dir / "song.mod").string(), "--wav", (dir / "fifo").string()},
         "velquist-play: interrupted\n"},
    };
    for (const Case& c : cases) {
        auto r = runProcess(c.args, ProcessOptions{{}, std::chrono::milliseconds(500), SIGTERM});
        EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
        EXPECT_EQ(r.err, c.line);
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    }
    fs::remove_all(dir);
}

TEST(ShowFaults, SignalsDuringAHeadlessRenderRemoveEveryUnfinishedFile) {
    fs::path dir = scratchDir("show-signals");
    bool haveFfmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::vector<std::string> argv{velquist(),
                                      "--headless",
                                      "--no-progress",
                                      "--wav",
                                      (dir / "show.wav").string(),
                                      "--report",
                                      (dir / "report.json").string(),
                                      "--frames",
                                      (dir / "frames").string()};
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
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed: the window was not checked";
    for (auto [signal, driver] : {std::pair{SIGINT, "dummy"}, std::pair{SIGTERM, "no-such-driver"}}) {
        std::string exit = std::string("exit ").append(std::to_string(128 + signal));
        std::string script = std::string("SDL_AUDIODRIVER=").append(driver).append(" ").append(velquist());
        script.append(" & pid=$!; sleep 3; kill -").append(std::to_string(signal));
        script.append(" $pid; wait $pid; echo \"exit $?\"");
        auto r = runProcess(testing_support::underXvfbCommand("1280x1024", script), {{"SDL_VIDEODRIVER=x11"}});
        EXPECT_NE(r.out.find(exit), std::string::npos) << r.out << r.err;
        bool said = r.err.find("velquist: no audio device (") != std::string::npos &&
                    r.err.find("the show runs without sound") != std::string::npos;
        EXPECT_EQ(said, std::string(driver) != "dummy") << r.err;
    }
}

} // namespace
