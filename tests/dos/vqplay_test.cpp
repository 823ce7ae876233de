// VQPLAY.EXE in DOSBox: a module of the project's own and a real one, each on the three timing
// sources, against velquist-play's rendering of the same module with the same replay, settings
// and timing; the machine after each run; and the lines of a missing file and of a file that is
// no module. One DOSBox run holds them all (tests/dos/vqplay_run.py).
#include "tests/dos/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSkipped = 77;
constexpr std::size_t kBlock = 441;          // 10 ms at 44,100 Hz
// 8 s of the music each run plays: 13 s from its start, of which loading the real module takes about
// 2.5 s in DOSBox (its upload, and the replay of its song without sound that finds its length).
constexpr std::size_t kComparedBlocks = 800;
// Its samples are one-shot but for one long loop: DOSBox plays a loop one sample shorter than the
// GF1 model (the end address as the first sample past the loop, not its last), which takes a short
// loop's note sharp (a 16-byte loop by 112 cents).
const fs::path kRealModule = "/usr/share/games/bugsquish/music/adventures.mod";

struct Finished {
    int code = -1;
    std::string output;
};

Finished runCommand(const std::string& command) {
    Finished f;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return f;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) f.output.append(buffer, n);
    int status = pclose(pipe);
    f.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// One run that plays: VQPLAY's switches and velquist-play's options for the same music.
struct PlayRun {
    std::string module; // its name on drive C:
    std::string dosArgs;
    std::string nativeArgs;
};

const std::vector<PlayRun> kPlayRuns = {
    {"MODULE.MOD", "/R:DEMO /T:PIT", "--replay demo --timing pit"},
    {"MODULE.MOD", "/R:DEMO /T:CARD", "--replay demo --timing card"},
    {"MODULE.MOD", "/R:DEMO /T:EXT", "--replay demo --timing external:70"},
    {"ADVENTUR.MOD", "/T:PIT", "--timing pit"},
    {"ADVENTUR.MOD", "/T:CARD", "--timing card"},
    {"ADVENTUR.MOD", "/T:EXT /V:48", "--timing external:70 --volume 48"},
};
constexpr int kMissingRun = 7;
constexpr int kNotModuleRun = 8;
constexpr int kCardMemoryRun = 9;
constexpr int kDosMemoryRun = 10;

// A module header: 31 samples of `sampleWords` words, `patterns` patterns in order; the file ends
// after the header (the patterns and samples are never read: the load fails before them).
std::string moduleHeader(const char* tag, int patterns, int sampleWords) {
    std::string h(1084, '\0');
    for (int i = 0; i < 31; ++i) {
        std::size_t at = 20 + 30 * std::size_t(i);
        h[at + 22] = char(sampleWords >> 8);
        h[at + 23] = char(sampleWords & 0xFF);
        h[at + 25] = 64;
        h[at + 29] = 1;
    }
    h[950] = char(patterns);
    for (int i = 0; i < patterns; ++i) h[952 + std::size_t(i)] = char(i);
    h.replace(1080, 4, tag);
    return h;
}

class VqplayInDosbox : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        run_ = fs::path(VELQUIST_BUILD_DIR) / "tests/dos/vqplay-run";
        const fs::path source = VELQUIST_SOURCE_DIR;
        const fs::path exe = fs::path(VELQUIST_DOS_DIR) / "VQPLAY.EXE";
        if (!fs::exists(exe)) {
            problem_ = exe.string() + " was not built (the DOS build needs clang, ld.lld and llvm-objcopy)";
            return;
        }
        if (!fs::exists(kRealModule)) {
            problem_ = "bugsquish's modules are not installed (apt-get install bugsquish)";
            return;
        }
        fs::path files = fs::path(VELQUIST_BUILD_DIR) / "tests/dos/vqplay-files";
        fs::create_directories(files);
        fs::copy_file(source / "data/module.mod", files / "MODULE.MOD", fs::copy_options::overwrite_existing);
        fs::copy_file(kRealModule, files / "ADVENTUR.MOD", fs::copy_options::overwrite_existing);
        // A header's worth of bytes with a tag no tracker wrote.
        std::string notModule(1200, '\0');
        notModule.replace(1080, 4, "WXYZ");
        std::ofstream(files / "NOTMOD.MOD", std::ios::binary) << notModule;
        // 31 samples of 128 KB, for DOSBox's 1 MB card; 100 patterns of 32 channels, 800 KB.
        std::ofstream(files / "BIGCARD.MOD", std::ios::binary) << moduleHeader("M.K.", 1, 0xFFFF);
        std::ofstream(files / "BIGDOS.MOD", std::ios::binary) << moduleHeader("32CH", 100, 10);

        // velquist-play's renderings, made while DOSBox runs.
        auto references = std::async(std::launch::async, [files] {
            std::vector<dosbox::Sound> sounds;
            for (std::size_t i = 0; i < kPlayRuns.size(); ++i) {
                fs::path wav = files / ("reference" + std::to_string(i + 1) + ".wav");
                Finished f = runCommand(quoted(VELQUIST_PLAY) + " " + quoted(files / kPlayRuns[i].module) + " " +
                                        kPlayRuns[i].nativeArgs + " --seconds 12 --wav " + quoted(wav));
                if (f.code != 0) return std::vector<dosbox::Sound>{};
                sounds.push_back(dosbox::readWav(wav));
            }
            return sounds;
        });

        std::ostringstream cmd;
        cmd << "python3 " << quoted(source / "tests/dos/vqplay_run.py") << ' ' << quoted(exe) << ' ' << quoted(run_)
            << " --state " << quoted(fs::path(VELQUIST_DOS_DIR) / "STATE.EXE") << " --play-seconds 13";
        for (const char* name : {"MODULE.MOD", "ADVENTUR.MOD", "NOTMOD.MOD", "BIGCARD.MOD", "BIGDOS.MOD"})
            cmd << " --file " << quoted(files / name);
        for (const PlayRun& r : kPlayRuns) cmd << " --run '" << r.module << ' ' << r.dosArgs << "'";
        // The show's replay refuses a module whose samples the file does not hold in full.
        cmd << " --run NOSUCH.MOD --run NOTMOD.MOD --run 'BIGCARD.MOD /R:DEMO' --run BIGDOS.MOD";
        Finished f = runCommand(cmd.str());
        references_ = references.get();
        if (f.code == kSkipped)
            problem_ = f.output;
        else if (f.code != 0)
            problem_ = "FAILED: " + f.output;
        else if (references_.size() != kPlayRuns.size())
            problem_ = "FAILED: velquist-play did not render the references";
    }
    void SetUp() override {
        if (problem_.rfind("FAILED", 0) == 0) FAIL() << problem_;
        if (!problem_.empty()) GTEST_SKIP() << problem_;
    }

    static std::string file(const char* stem, int run) {
        return readText(run_ / (stem + std::to_string(run) + ".txt"));
    }

    static inline fs::path run_;
    static inline std::string problem_;
    static inline std::vector<dosbox::Sound> references_;
};

// Each run's recording holds the load's silence and then the music until the Escape: 8 s of
// the reference's start are looked for in it, by their 10 ms loudness envelopes, and then held
// against it in pitch.
TEST_F(VqplayInDosbox, PlaysEachModuleOnEachTimingSourceAsVelquistPlayRendersIt) {
    for (std::size_t i = 0; i < kPlayRuns.size(); ++i) {
        const int run = int(i) + 1;
        SCOPED_TRACE(kPlayRuns[i].module + " " + kPlayRuns[i].dosArgs);
        EXPECT_EQ(file("exit", run), "0\n");
        EXPECT_EQ(file("out", run), "");
        const dosbox::Sound heard = dosbox::readWav(run_ / ("wave" + std::to_string(run) + ".wav"));
        const dosbox::Sound& reference = references_[i];
        std::vector<double> want = dosbox::envelope(reference, kBlock);
        std::vector<double> got = dosbox::envelope(heard, kBlock);
        ASSERT_GE(want.size(), kComparedBlocks);
        ASSERT_GT(got.size(), kComparedBlocks) << "DOSBox recorded " << got.size() / 100.0 << " s";
        std::span<const double> start(want.data(), kComparedBlocks);
        dosbox::Alignment a = dosbox::align(start, got, 0, long(got.size() - kComparedBlocks));
        EXPECT_GE(a.correlation, 0.9) << "at " << a.lag * 10 << " ms into DOSBox's recording";
        double cents = dosbox::pitchShiftCents(reference, 0, heard, std::size_t(a.lag) * kBlock,
                                               kComparedBlocks * kBlock);
        EXPECT_LE(std::abs(cents), 10.0) << "DOSBox plays " << cents << " cents off";
        std::cout << kPlayRuns[i].module << " " << kPlayRuns[i].dosArgs << ": correlation " << a.correlation
                  << ", " << cents << " cents, music from " << a.lag * 10 << " ms\n";
    }
}

// The timer's and the keyboard's vectors, both controllers' masks and the text mode as before,
// after every run, and the timer at the BIOS clock's rate (18 ticks in the state program's second).
TEST_F(VqplayInDosbox, LeavesTheMachineAsItFoundItAfterEveryRun) {
    std::string before = readText(run_ / "before.txt");
    auto withoutTicks = [](const std::string& s) { return s.substr(0, s.find(" ticks ")); };
    ASSERT_NE(before.find(" mode 03"), std::string::npos) << before;
    for (int run = 1; run <= kDosMemoryRun; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::string after = file("after", run);
        EXPECT_EQ(withoutTicks(after), withoutTicks(before));
        unsigned ticks = 0;
        ASSERT_EQ(std::sscanf(after.c_str() + after.find(" ticks "), " ticks %x", &ticks), 1) << after;
        EXPECT_NEAR(ticks, 18, 1);
    }
}

TEST_F(VqplayInDosbox, AMissingFileAndAFileThatIsNoModuleGetTheirLineAndExitCode) {
    EXPECT_EQ(file("out", kMissingRun), "NOSUCH.MOD: not found\r\n");
    EXPECT_EQ(file("exit", kMissingRun), "1\n");
    EXPECT_EQ(file("out", kNotModuleRun), "NOTMOD.MOD: not a module this player knows (tag \"WXYZ\")\r\n");
    EXPECT_EQ(file("exit", kNotModuleRun), "1\n");
}

TEST_F(VqplayInDosbox, TooLittleCardOrDosMemoryGetsItsLineWithTheSizes) {
    EXPECT_EQ(file("out", kCardMemoryRun), "BIGCARD.MOD: too large for the card's memory (1024 KB): its samples take 3968 KB\r\n");
    EXPECT_EQ(file("exit", kCardMemoryRun), "1\n");
    std::string dos = file("out", kDosMemoryRun);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(dos, m, std::regex("BIGDOS\\.MOD: out of DOS memory: its 100 patterns of 32 channels "
                                                    "take 800 KB(.*), DOS has ([0-9]+) KB free\r\n")))
        << dos;
    unsigned freeKb = unsigned(std::stoul(m[2]));
    // DOSBox's 640 KB, less DOS, its shell and VQPLAY.
    EXPECT_GT(freeKb, 400u);
    EXPECT_LT(freeKb, 800u);
    EXPECT_EQ(file("exit", kDosMemoryRun), "1\n");
}

} // namespace
