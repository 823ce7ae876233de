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
#include <future>
#include <iostream>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using dosbox::Finished;
using dosbox::quoted;
using dosbox::readText;
using dosbox::runCommand;

namespace {

constexpr int kSkipped = 77;
constexpr std::size_t kBlock = 441; // 10 ms at 44,100 Hz
// 8 s of the music each run plays: 13 s from its start, of which loading the real module takes about
// 2.5 s in DOSBox (its upload, and the replay of its song without sound that finds its length).
constexpr std::size_t kComparedBlocks = 800;
// Its samples are one-shot but for one long loop: DOSBox plays a loop one sample shorter than the
// GF1 model (the end address as the first sample past the loop, not its last), which takes a short
// loop's note sharp (a 16-byte loop by 112 cents).
const fs::path kRealModule = "/usr/share/games/bugsquish/music/adventures.mod";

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
// The real module on the interval timer, paused at 6 s of the run's recording (3.5 s into the
// music) for 2 s; its music, unlike the show's module's loops, is not the same 2 s later.
constexpr int kPausedRun = 11;
constexpr std::size_t kPausedReference = 3; // its music is kPlayRuns[3]'s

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
        cmd << " --run '" << kPlayRuns[kPausedReference].module << ' ' << kPlayRuns[kPausedReference].dosArgs
            << "' --pause " << kPausedRun << ":6:2:12";
        Finished f = runCommand(cmd.str());
        // And once more on a DOSBox without the card.
        if (f.code == 0) {
            std::string conf = readText(source / "dos/dosbox.conf");
            std::size_t at = conf.find("gus=true");
            if (at != std::string::npos) conf.replace(at, 8, "gus=false");
            std::ofstream(files / "nocard.conf") << conf;
            std::ostringstream noCard;
            noCard << "python3 " << quoted(source / "tests/dos/vqplay_run.py") << ' ' << quoted(exe) << ' '
                   << quoted(noCardRun()) << " --conf " << quoted(files / "nocard.conf") << " --state "
                   << quoted(fs::path(VELQUIST_DOS_DIR) / "STATE.EXE") << " --file " << quoted(files / "MODULE.MOD")
                   << " --run MODULE.MOD";
            f = runCommand(noCard.str());
        }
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

    static fs::path noCardRun() { return fs::path(VELQUIST_BUILD_DIR) / "tests/dos/vqplay-run-nocard"; }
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
        double cents =
            dosbox::pitchShiftCents(reference, 0, heard, std::size_t(a.lag) * kBlock, kComparedBlocks * kBlock);
        EXPECT_LE(std::abs(cents), 10.0) << "DOSBox plays " << cents << " cents off";
        std::cout << kPlayRuns[i].module << " " << kPlayRuns[i].dosArgs << ": correlation " << a.correlation << ", "
                  << cents << " cents, music from " << a.lag * 10 << " ms\n";
    }
}

// The timer's and the keyboard's vectors, both controllers' masks and the text mode as before,
// after every run, and the timer at the BIOS clock's rate (18 ticks in the state program's second).
TEST_F(VqplayInDosbox, LeavesTheMachineAsItFoundItAfterEveryRun) {
    std::string before = readText(run_ / "before.txt");
    auto withoutTicks = [](const std::string& s) { return s.substr(0, s.find(" ticks ")); };
    ASSERT_NE(before.find(" mode 03"), std::string::npos) << before;
    for (int run = 1; run <= kPausedRun; ++run) {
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

// Space stops the card's voices and holds replay; Space again lets both go on from where they
// stood: a quiet stretch as long as the pause, and after it the music that came next.
TEST_F(VqplayInDosbox, PausingStopsTheVoicesAndTheMusicGoesOnWhereItStopped) {
    EXPECT_EQ(file("exit", kPausedRun), "0\n");
    const dosbox::Sound heard = dosbox::readWav(run_ / ("wave" + std::to_string(kPausedRun) + ".wav"));
    std::vector<double> want = dosbox::envelope(references_[kPausedReference], kBlock);
    std::vector<double> got = dosbox::envelope(heard, kBlock);
    constexpr std::size_t kPart = 200; // 2 s
    ASSERT_GT(got.size(), 1000u);
    dosbox::Alignment start = dosbox::align(std::span<const double>(want.data(), kPart), got, 0, 500);
    EXPECT_GE(start.correlation, 0.9);
    // The pause: the first stretch of 1.5 s without sound after the music's start.
    double loudest = 0;
    for (double v : got) loudest = std::max(loudest, v);
    std::size_t quiet = 0, from = 0, to = 0;
    for (std::size_t i = std::size_t(start.lag) + 50; i < got.size() && !to; ++i) {
        if (got[i] < loudest * 0.001) {
            if (quiet++ == 0) from = i;
        } else {
            if (quiet >= 150) to = i;
            quiet = 0;
        }
    }
    ASSERT_GT(to, 0u) << "no pause in the recording";
    EXPECT_NEAR(double(from), 600, 40) << "the pause began " << from * 10 << " ms into the recording";
    EXPECT_NEAR(double(to - from), 200, 30) << "the pause lasted " << (to - from) * 10 << " ms";
    // The music the reference plays next, from the moment the pause began.
    std::size_t next = from - std::size_t(start.lag);
    ASSERT_LE(next + kPart, want.size());
    ASSERT_LE(to + 30 + kPart, got.size());
    dosbox::Alignment after = dosbox::align(std::span<const double>(want.data() + next, kPart),
                                            std::span<const double>(got.data() + to - 30, kPart + 60), 0, 60);
    EXPECT_GE(after.correlation, 0.9) << "the 2 s after the pause, " << (long(after.lag) - 30) * 10 << " ms off";
    EXPECT_LE(std::abs(long(after.lag) - 30), 10) << "the music after the pause is not the music that came next";
    std::cout << "paused from " << from * 10 << " ms for " << (to - from) * 10 << " ms; the music after it "
              << (long(after.lag) - 30) * 10 << " ms off, correlation " << after.correlation << "\n";
}

TEST_F(VqplayInDosbox, WithoutACardItSaysSoAndLeavesTheMachineAsItFoundIt) {
    EXPECT_EQ(readText(noCardRun() / "out1.txt"),
              "MODULE.MOD: no GF1 card found (at the port ULTRASND names, or at 210h to 260h without it)\r\n");
    EXPECT_EQ(readText(noCardRun() / "exit1.txt"), "1\n");
    std::string before = readText(noCardRun() / "before.txt"), after = readText(noCardRun() / "after1.txt");
    EXPECT_EQ(after.substr(0, after.find(" ticks ")), before.substr(0, before.find(" ticks ")));
}

TEST_F(VqplayInDosbox, TooLittleCardOrDosMemoryGetsItsLineWithTheSizes) {
    EXPECT_EQ(file("out", kCardMemoryRun),
              "BIGCARD.MOD: too large for the card's memory (1024 KB): its samples take 3968 KB\r\n");
    EXPECT_EQ(file("exit", kCardMemoryRun), "1\n");
    std::string dos = file("out", kDosMemoryRun);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(dos, m,
                                 std::regex("BIGDOS\\.MOD: out of DOS memory: its 100 patterns of 32 channels "
                                            "take 800 KB(.*), DOS has ([0-9]+) KB free\r\n")))
        << dos;
    unsigned freeKb = unsigned(std::stoul(m[2]));
    // DOSBox's 640 KB, less DOS, its shell and VQPLAY.
    EXPECT_GT(freeKb, 400u);
    EXPECT_LT(freeKb, 800u);
    EXPECT_EQ(file("exit", kDosMemoryRun), "1\n");
}

} // namespace
