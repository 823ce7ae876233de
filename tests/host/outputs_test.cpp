// Where the commands write, by the kind of thing an output names: a regular file appears whole
// under its name or not at all; a device, a pipe or standard output gets the bytes; a symbolic
// link leads to the file it names; the module itself is never overwritten.
#include "run_process.h"
#include "tests/player/module_builder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using testing_support::buildPath;
using testing_support::ModuleBuilder;
using testing_support::runProcess;
using testing_support::scratchDir;

namespace {

namespace fs = std::filesystem;

std::string velquist() { return buildPath("host/velquist").string(); }
std::string velquistPlay() { return buildPath("host/velquist-play").string(); }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes.at(at + i))); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Half a second of a one-sample module, rendered: 44 bytes of header and 22050 stereo frames.
constexpr std::size_t kHalfSecondWav = 44 + 22050 * 4;

struct Scratch {
    Scratch() : dir(scratchDir("outputs")) {
        ModuleBuilder m;
        m.sample(1, {64, 64}).cell(0, 0, 0, 1, 428);
        std::string bytes(reinterpret_cast<const char*>(m.bytes().data()), m.bytes().size());
        std::ofstream(dir / "song.mod", std::ios::binary) << bytes;
        module = bytes;
    }
    ~Scratch() { fs::remove_all(dir); }
    testing_support::ProcessResult render(const std::string& wav) const {
        return runProcess({velquistPlay(), (dir / "song.mod").string(), "--seconds", "0.5", "--wav", wav});
    }
    // Nothing but `names` is left in the folder: no temporary file.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
    std::string module;
};

TEST(RegularFileOutput, ASilentRenderIsAWholeWavWithNoSamples) {
    Scratch s;
    auto r = runProcess(
        {velquistPlay(), (s.dir / "song.mod").string(), "--seconds", "0", "--wav", (s.dir / "o.wav").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string wav = slurp(s.dir / "o.wav");
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), 36u);
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 40), 0u);
    EXPECT_EQ(s.entries(), (std::vector<std::string>{"o.wav", "song.mod"}));
}

TEST(StreamOutput, StandardOutputGetsAWavWhoseLengthIsLeftOpen) {
    Scratch s;
    auto r = s.render("-");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out.size(), kHalfSecondWav) << r.err;
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(r.out, 4), 0xFFFFFFFFu);
    EXPECT_EQ(r.out.substr(36, 4), "data");
    EXPECT_EQ(le32(r.out, 40), 0xFFFFFFFFu);
    EXPECT_NE(r.err.find("velquist-play: played 0:00.5"), std::string::npos) << r.err;
    // The same samples as a file holds.
    ASSERT_EQ(s.render((s.dir / "file.wav").string()).exitCode, 0);
    EXPECT_TRUE(r.out.substr(44) == slurp(s.dir / "file.wav").substr(44));
}

TEST(StreamOutput, ANamedPipeOrAPipeOnStandardOutputIsWrittenThroughAndStaysAPipe) {
    Scratch s;
    ASSERT_EQ(::mkfifo((s.dir / "pipe").c_str(), 0600), 0);
    std::string play = velquistPlay() + " " + (s.dir / "song.mod").string() + " --seconds 0.5 --wav ";
    std::string script = "cat " + (s.dir / "pipe").string() + " > " + (s.dir / "got").string() + " & " + play +
                         (s.dir / "pipe").string() + " || exit 1; wait; " + play + "/dev/stdout | cat > " +
                         (s.dir / "piped").string();
    auto r = runProcess({"sh", "-c", script});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(s.dir / "got"), kHalfSecondWav);
    EXPECT_EQ(le32(slurp(s.dir / "got"), 40), 0xFFFFFFFFu);
    EXPECT_TRUE(slurp(s.dir / "got") == slurp(s.dir / "piped"));
    EXPECT_TRUE(fs::is_fifo(s.dir / "pipe"));
    EXPECT_EQ(s.entries(), (std::vector<std::string>{"got", "pipe", "piped", "song.mod"}));
}

// Made with mknod, as only root may: the system's own devices are never put at risk.
TEST(DeviceOutput, ADeviceGetsTheBytesOrAClearErrorAndIsNeverReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "mknod needs root: devices were not checked";
    Scratch s;
    ASSERT_EQ(::mknod((s.dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((s.dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    auto ok = s.render((s.dir / "null").string());
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    auto full = s.render((s.dir / "full").string());
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err.substr(full.err.find("velquist-play: ")),
              "velquist-play: cannot write " + (s.dir / "full").string() + ": No space left on device\n");
    for (const char* name : {"null", "full"}) EXPECT_TRUE(fs::is_character_file(s.dir / name)) << name;
    EXPECT_EQ(s.entries(), (std::vector<std::string>{"full", "null", "song.mod"}));
}

TEST(LinkOutput, ASymbolicLinkLeadsToTheFileItNamesAndStaysALink) {
    Scratch s;
    fs::create_directories(s.dir / "elsewhere");
    fs::create_symlink("elsewhere/real.wav", s.dir / "link.wav"); // not there yet
    fs::create_symlink("link.wav", s.dir / "link-to-link.wav");
    for (const char* name : {"link.wav", "link-to-link.wav"}) {
        auto r = s.render((s.dir / name).string());
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_TRUE(fs::is_symlink(s.dir / name)) << name;
        EXPECT_EQ(fs::file_size(s.dir / "elsewhere" / "real.wav"), kHalfSecondWav) << name;
        EXPECT_EQ(std::distance(fs::directory_iterator(s.dir / "elsewhere"), {}), 1) << name;
    }
}

TEST(InputAsOutput, TheModuleIsNeverOverwrittenByItsOwnRender) {
    Scratch s;
    fs::create_symlink("song.mod", s.dir / "alias.mod");
    for (const fs::path& wav : {s.dir / "song.mod", s.dir / "." / "song.mod", s.dir / "alias.mod"}) {
        auto r = runProcess({velquistPlay(), (s.dir / "song.mod").string(), "--wav", wav.string()});
        EXPECT_EQ(r.exitCode, 2) << wav;
        EXPECT_EQ(r.err, "velquist-play: --wav " + wav.string() + ": is the module file itself\n");
        EXPECT_EQ(slurp(s.dir / "song.mod"), s.module);
    }
}

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// Links planted at the names a run's temporary files once had (the output's name or the
// encoder's with the process id, which `exec` keeps) are neither followed nor removed: the
// temporary files are created under names of their own, and the outputs appear whole.
TEST(PlantedLinks, NoTemporaryFileIsWrittenThroughALinkPlantedForIt) {
    fs::path dir = scratchDir("planted");
    std::ofstream(dir / "victim") << "precious";
    fs::create_directories(dir / "elsewhere");
    std::vector<std::pair<std::string, std::string>> planted = {
        {"out.wav.part-$$", "victim"}, {"r.json.part-$$", "victim"}, {"frames.part-$$", "elsewhere"}};
    std::string video;
    if (haveFfmpeg()) {
        planted.insert(planted.end(), {{"show.part-$$.mp4", "victim"}, {"velquist-ffmpeg-$$.log", "victim"}});
        video = " --video show.mp4";
    }
    std::string script = "cd " + dir.string() + " && ";
    for (const auto& [name, target] : planted) script += "ln -s " + target + " " + name + " && ";
    script += "echo $$ > pid && exec " + velquist() +
              " --headless --no-progress --start-at 67 --wav out.wav --report r.json --frames frames --frame 4100" +
              video;
    auto r = runProcess({"sh", "-c", script}, {{"TMPDIR=" + dir.string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(dir / "victim"), "precious");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    std::string pid = slurp(dir / "pid");
    pid.pop_back();
    for (auto [name, target] : planted) {
        name.replace(name.find("$$"), 2, pid);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / name))) << name;
    }
    for (const char* file : {"out.wav", "r.json"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / file))) << file;
    EXPECT_TRUE(fs::is_regular_file(dir / "frames" / "004100.png"));
    if (!video.empty()) { EXPECT_GT(fs::file_size(dir / "show.mp4"), 1000u); }
    // Nothing else: no temporary file or folder left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), std::ptrdiff_t(planted.size() + 6 + !video.empty()));
    fs::remove_all(dir);
}

// The encoder holds its pipes, its messages and its own file, and none of the run's other files.
TEST(VideoOutput, TheEncoderInheritsNoneOfTheRunsFiles) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    fs::path dir = scratchDir("encoder-files");
    std::string script =
        velquist() + " --headless --no-progress --wav " + (dir / "out.wav").string() + " --report " +
        (dir / "r.json").string() + " --trace " + (dir / "trace.txt").string() + " --video " +
        (dir / "show.mp4").string() +
        " & pid=$!; sleep 1.5; child=$(cat /proc/$pid/task/*/children | tr -d ' ');"
        " [ -n \"$child\" ] || exit 3; for fd in /proc/$child/fd/*; do echo \"${fd##*/} $(readlink $fd)\"; done;"
        " kill -TERM $pid; wait $pid; exit 0";
    auto r = runProcess({"sh", "-c", script});
    ASSERT_EQ(r.exitCode, 0) << (r.exitCode == 3 ? "no encoder was started" : r.err);
    std::istringstream lines(r.out);
    int seen = 0;
    for (std::string line; std::getline(lines, line); ++seen) {
        std::string file = line.substr(line.find(' ') + 1);
        // Its own file lies in a folder of its own beside the video.
        bool encode = file.find((dir / "show.mp4.part-").string()) == 0;
        EXPECT_TRUE(file.find(dir.string()) == std::string::npos || encode) << line;
    }
    EXPECT_GE(seen, 5) << r.out;
    fs::remove_all(dir);
}

// Standard output is compared with the other outputs and with the module by the file it is, as
// named outputs are: two streams into one, or a render over its own module, is refused.
TEST(InputAsOutput, StandardOutputIsNoSecondOutputAndNotTheModule) {
    Scratch s;
    const std::string show = velquist() + " --headless --no-progress";
    const std::string play = velquistPlay() + " " + (s.dir / "song.mod").string();
    const std::string report = (s.dir / "r.json").string();
    struct Case {
        std::string command, message;
    };
    const Case cases[] = {
        {show + " --wav - --trace /dev/stdout | cat", "velquist: --trace /dev/stdout: the same file as --wav"},
        {show + " --wav - --report /proc/self/fd/1 | cat", "velquist: --wav -: the same file as --report"},
        {show + " --wav - --report " + report + " >" + report, "velquist: --wav -: the same file as --report"},
        {play + " --wav - 1<>" + (s.dir / "song.mod").string(), "velquist-play: --wav -: is the module file itself"},
        {play + " --info 1<>" + (s.dir / "song.mod").string(),
         "velquist-play: --info: writes to standard output, which is the module file " + (s.dir / "song.mod").string()},
    };
    for (const Case& c : cases) {
        auto r = runProcess({"bash", "-c", c.command + "; echo ${PIPESTATUS[0]} >&2"});
        EXPECT_EQ(r.err, c.message + "\n2\n") << c.command;
        EXPECT_EQ(slurp(s.dir / "song.mod"), s.module) << c.command;
    }
}

// One run of the show without a card: its sound on standard output is the show's length of
// silence, and the closing line, which would spoil it, goes to standard error.
TEST(StreamOutput, TheSilentShowStreamsItsLengthOfSilenceAndSaysItsClosingLineApart) {
    auto r = runProcess({velquist(), "--headless", "--no-card", "--no-progress", "--wav", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GT(r.out.size(), 44u);
    std::size_t frames = (r.out.size() - 44) / 4;
    EXPECT_NEAR(double(frames) / 44100, 68.15, 0.05);
    EXPECT_TRUE(r.out.find_first_not_of('\0', 44) == std::string::npos) << "not silence";
    EXPECT_EQ(r.err, "velquist: the show runs silently: there is no sound card (--no-card)\n"
                     "Thanks for checking out a velquist production...\n");
}

// The encoder belongs to the render: killed with it, whatever kills the render.
TEST(VideoOutput, TheEncoderNeverOutlivesTheProgram) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    fs::path dir = scratchDir("encoder-child");
    std::string script = velquist() + " --headless --no-progress --video " + (dir / "show.mp4").string() +
                         " & pid=$!; sleep 1; child=$(cat /proc/$pid/task/*/children | tr -d ' '); kill -KILL $pid; "
                         "wait $pid; sleep 0.5; [ -n \"$child\" ] || exit 3; "
                         // Gone, or a zombie left for whoever adopted it to reap.
                         "grep -qs '^State:.*[^Z] (' /proc/$child/status && exit 4; exit 0";
    auto r = runProcess({"sh", "-c", script});
    EXPECT_EQ(r.exitCode, 0) << (r.exitCode == 3 ? "no encoder was started" : "the encoder outlived the program");
    fs::remove_all(dir);
}

} // namespace
