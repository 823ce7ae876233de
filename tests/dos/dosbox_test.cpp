// The DOS executables in DOSBox, an emulator written by others: the back-end's probe, and the
// whole show against the virtual PC's run of the same program. Each suite runs DOSBox once
// (under Xvfb, with SDL's disk audio driver) and its tests read what that run left.
#include "host/sha256.h"
#include "tests/dos/compare.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>

namespace fs = std::filesystem;
using dosbox::Finished;
using dosbox::quoted;
using dosbox::readText;
using dosbox::runCommand;

namespace {

constexpr int kSkipped = 77;

// Runs `exe` in DOSBox into `out`; an empty result, or why the run is skipped.
// VELQUIST_DOSBOX_RUN names the folder of an earlier run of the show to check again instead.
// `state`, when given, runs before and after it and prints what it must leave as it found it.
std::string runInDosbox(const fs::path& exe, const fs::path& out, double shotEvery, const fs::path& state = {}) {
    if (!fs::exists(exe)) return exe.string() + " was not built (the DOS build needs clang, ld.lld and llvm-objcopy)";
    std::ostringstream cmd;
    cmd << "python3 " << quoted(fs::path(VELQUIST_SOURCE_DIR) / "tests/dos/dosbox_run.py") << ' ' << quoted(exe) << ' '
        << quoted(out) << " --shot-every " << shotEvery;
    if (!state.empty()) cmd << " --state " << quoted(state);
    Finished f = runCommand(cmd.str());
    if (f.code == kSkipped) return f.output;
    if (f.code != 0) return "FAILED: " + f.output;
    return {};
}

// DOSBox's captures of one kind, in the order it took them.
std::vector<fs::path> captures(const fs::path& run, const char* extension) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(run / "shots"))
        if (e.path().extension() == extension) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string digest(const dosbox::Picture& p) {
    host::Sha256 sha;
    sha.update(p.rgb);
    return sha.hex();
}

// --- The DOS build's routines in assembly against the C++ they stand for ---

TEST(RoutinesInDosbox, TheRainsAveragingPassInAssemblyLeavesTheBytesTheCxxPassLeaves) {
    const fs::path run = fs::path(VELQUIST_BUILD_DIR) / "tests/dos/rain-average-run";
    const std::string problem = runInDosbox(fs::path(VELQUIST_DOS_DIR) / "RAINAVG.EXE", run, 10);
    if (problem.rfind("FAILED", 0) == 0) FAIL() << problem;
    if (!problem.empty()) GTEST_SKIP() << problem;
    EXPECT_EQ(readText(run / "out.txt"), "rain average: equal\r\n");
    EXPECT_EQ(readText(run / "exit.txt"), "0\n");
}

// --- The probe: each piece of the back-end on its own ---

class ProbeInDosbox : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        run_ = fs::path(VELQUIST_BUILD_DIR) / "tests/dos/probe-run";
        problem_ = runInDosbox(fs::path(VELQUIST_DOS_DIR) / "PROBE.EXE", run_, 0.3);
    }
    void SetUp() override {
        if (problem_.rfind("FAILED", 0) == 0) FAIL() << problem_;
        if (!problem_.empty()) GTEST_SKIP() << problem_;
    }
    static inline fs::path run_;
    static inline std::string problem_;
};

TEST_F(ProbeInDosbox, TimerInterruptsChainToTheBiosAndTheExitCodeReachesDos) {
    EXPECT_EQ(readText(run_ / "exit.txt"), "3\n");
    unsigned ticks = 0, bios = 0, wrap = 0;
    std::string out = readText(run_ / "out.txt");
    ASSERT_EQ(std::sscanf(out.c_str(), "probe ticks %u bios %u wrap %u", &ticks, &bios, &wrap), 3) << out;
    // 140 retraces at 70.09 Hz are 1.997 s: 1997 interrupts at 1000 Hz, and 36.4 BIOS ticks
    // from every 54.9th of them.
    EXPECT_NEAR(ticks, 1997, 20);
    EXPECT_NEAR(bios, 36, 1);
    // The word stored at offset FFFFh put its high byte at offset 0 of the segment.
    EXPECT_EQ(wrap, 0x2A);
}

TEST_F(ProbeInDosbox, ScreenShowsTheFarPaletteAndThePictureDrawnThroughTheVideoWindow) {
    dosbox::Picture expected{640, 400, std::vector<std::uint8_t>(640 * 400 * 3)};
    auto widen = [](int v) { return std::uint8_t((v * 255 + 31) / 63); };
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            int i = (x < 2 && y < 2) ? 0x2A : (x / 2 + y / 2) & 0xFF;
            std::uint8_t* p = &expected.rgb[(y * 640 + x) * 3];
            p[0] = widen(i & 63);
            p[1] = widen((i >> 2) & 63);
            p[2] = widen(63 - (i & 63));
        }
    int equal = 0;
    for (const fs::path& shot : captures(run_, ".png")) {
        std::optional<dosbox::Picture> picture = dosbox::inVirtualPcTerms(dosbox::readPng(shot));
        if (picture && picture->rgb == expected.rgb) ++equal;
    }
    EXPECT_GE(equal, 1);
}

// --- The whole show against the virtual PC ---

struct Reference {
    nlohmann::json report;
    std::unordered_map<std::string, std::uint64_t> frameOfDigest;
    std::string problem;
};

Reference runVirtualPc(const fs::path& out) {
    Reference r;
    std::ostringstream cmd;
    cmd << quoted(VELQUIST_BINARY) << " --headless --report " << quoted(out / "report.json") << " --frame-hashes "
        << quoted(out / "frames.json") << " --wav " << quoted(out / "show.wav");
    Finished f = runCommand(cmd.str());
    if (f.code != 0) {
        r.problem = "FAILED: the virtual PC's run: " + f.output;
        return r;
    }
    r.report = nlohmann::json::parse(readText(out / "report.json"));
    auto frames = nlohmann::json::parse(readText(out / "frames.json")).get<std::map<std::string, std::string>>();
    for (const auto& [index, hex] : frames) r.frameOfDigest.emplace(hex, std::stoull(index));
    return r;
}

class ShowInDosbox : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        run_ = fs::path(VELQUIST_BUILD_DIR) / "tests/dos/show-run";
        fs::path reference = fs::path(VELQUIST_BUILD_DIR) / "tests/dos/show-reference";
        fs::create_directories(reference);
        auto virtualPc = std::async(std::launch::async, runVirtualPc, reference);
        if (const char* earlier = std::getenv("VELQUIST_DOSBOX_RUN"))
            run_ = earlier;
        else
            problem_ = runInDosbox(fs::path(VELQUIST_DOS_DIR) / "VELQUIST.EXE", run_, 0.5,
                                   fs::path(VELQUIST_DOS_DIR) / "STATE.EXE");
        reference_ = virtualPc.get();
        if (problem_.empty()) problem_ = reference_.problem;
        if (problem_.empty()) {
            // DOSBox's recording of its mixer keeps the emulated machine's time; SDL's disk
            // driver takes the sound at the host's pace and has gaps where a loaded host let
            // DOSBox fall behind, so sound.raw is kept for listening only.
            std::vector<fs::path> recordings = captures(run_, ".wav");
            if (recordings.size() != 1)
                problem_ = "FAILED: " + std::to_string(recordings.size()) + " sound recordings of DOSBox, not one";
            else
                dosbox_ = dosbox::readWav(recordings.front());
            virtualPcSound_ = dosbox::readWav(reference / "show.wav");
        }
    }
    void SetUp() override {
        if (problem_.rfind("FAILED", 0) == 0) FAIL() << problem_;
        if (!problem_.empty()) GTEST_SKIP() << problem_;
    }

    // The part of the show that frame `index` belongs to, from the report's retrace counts.
    static std::string partOf(std::uint64_t index) {
        std::uint64_t end = reference_.report["startup_retraces"].get<std::uint64_t>();
        if (index < end) return "startup";
        for (const auto& e : reference_.report["effects"]) {
            end += e["retraces"].get<std::uint64_t>();
            if (index < end) return e["name"].get<std::string>();
        }
        return "after the last effect";
    }

    static inline fs::path run_;
    static inline std::string problem_;
    static inline Reference reference_;
    static inline dosbox::Sound dosbox_;
    static inline dosbox::Sound virtualPcSound_;
};

constexpr std::size_t kBlock = 441; // 10 ms at 44,100 Hz

TEST_F(ShowInDosbox, ExitsWithZeroAfterPrintingTheClosingLine) {
    EXPECT_EQ(readText(run_ / "exit.txt"), "0\n");
    std::string closing = reference_.report["closing_line"].get<std::string>();
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(readText(run_ / "out.txt"), closing + "\r\n");
}

// The timer's and the keyboard's vectors, both controllers' masks and the text mode as before the
// show, and the timer back at the BIOS clock's rate: 18.2 ticks in the second that the after
// check counts (a timer left at 500 Hz would give about 27 times as many, or none).
TEST_F(ShowInDosbox, LeavesTheMachineAsItFoundIt) {
    std::string before = readText(run_ / "before.txt"), after = readText(run_ / "after.txt");
    ASSERT_FALSE(before.empty());
    auto withoutTicks = [](const std::string& s) { return s.substr(0, s.find(" ticks ")); };
    EXPECT_EQ(withoutTicks(after), withoutTicks(before));
    EXPECT_NE(before.find(" mode 03"), std::string::npos) << before;
    unsigned ticks = 0;
    ASSERT_EQ(std::sscanf(after.c_str() + after.find(" ticks "), " ticks %x", &ticks), 1) << after;
    EXPECT_NEAR(ticks, 18, 1);
}

// DOSBox draws a frame in which the video mode changes with the geometry the frame began with
// and takes up the new mode's from the next frame on; a VGA, and the virtual PC, change the
// picture from the scan line at which a register changes. So a screenshot of such a frame,
// whose mode the next screenshot no longer has, may match no frame.
//
// The finale's frames differ in the credits strip's newest rows: DOSBox shows them a frame
// earlier than the virtual PC, whose ISA bus (1 us a port access, 500 ns a video-memory cycle)
// makes its frames end later, where DOSBox's port accesses cost next to nothing; the objects and
// the rest of the strip agree. Its screenshots are counted, and some must match; every
// screenshot before it must.
TEST_F(ShowInDosbox, EveryScreenshotIsOneOfTheVirtualPcsFramesAndEveryEffectIsSeen) {
    const std::string finale = reference_.report["effects"].back()["name"].get<std::string>();
    struct Shot {
        std::string name;
        std::optional<std::string> part; // what it matched
        bool modeChanged = false;        // the next screenshot has another size
    };
    std::vector<Shot> graphics;
    std::vector<fs::path> files = captures(run_, ".png");
    for (std::size_t i = 0; i < files.size(); ++i) {
        dosbox::Picture shot = dosbox::readPng(files[i]);
        std::optional<dosbox::Picture> picture = dosbox::inVirtualPcTerms(shot);
        if (!picture) continue; // text mode: before the show and after it
        Shot s{files[i].filename().string(), std::nullopt, false};
        auto found = reference_.frameOfDigest.find(digest(*picture));
        if (found != reference_.frameOfDigest.end()) s.part = partOf(found->second);
        if (i + 1 < files.size()) {
            dosbox::Picture next = dosbox::readPng(files[i + 1]);
            s.modeChanged = next.width != shot.width || next.height != shot.height;
        }
        graphics.push_back(s);
    }
    ASSERT_GT(graphics.size(), 100u);
    // The finale begins after the last screenshot that matched an earlier part.
    std::size_t finaleFrom = 0;
    for (std::size_t i = 0; i < graphics.size(); ++i)
        if (graphics[i].part && *graphics[i].part != finale) finaleFrom = i + 1;

    std::set<std::string> seen;
    std::string unmatched;
    int acrossModeChanges = 0, finaleShots = 0, finaleMatched = 0;
    for (std::size_t i = 0; i < graphics.size(); ++i) {
        const Shot& s = graphics[i];
        if (s.part) seen.insert(*s.part);
        if (i >= finaleFrom) {
            ++finaleShots;
            finaleMatched += s.part.has_value();
        } else if (!s.part) {
            if (s.modeChanged)
                ++acrossModeChanges;
            else
                unmatched += " " + s.name;
        }
    }
    EXPECT_TRUE(unmatched.empty()) << "screenshots before the finale that match no frame:" << unmatched;
    // Title screens to bands, bands to the unchained mode, to the rain, to the finale.
    EXPECT_LE(acrossModeChanges, 4);
    EXPECT_GT(finaleShots, 20);
    EXPECT_GT(finaleMatched, 0);
    std::cout << finaleMatched << " of the finale's " << finaleShots << " screenshots match a frame\n";
    for (const auto& e : reference_.report["effects"]) {
        std::string name = e["name"].get<std::string>();
        EXPECT_TRUE(seen.count(name)) << "no screenshot of " << name;
    }
}

// The music is compared three seconds at a time, each stretch aligned on its own: first by 10 ms
// blocks, then by 1 ms blocks around that. Both machines keep the timer's interrupts through the
// show (a video BIOS enables them while it sets a mode), so the replay keeps its tempo on both and
// every stretch stands where the first does, within 10 ms. A BIOS that set modes with interrupts
// off, or a bus that lost the time of the handlers it ran, would put the virtual PC's music
// some 30 ms further behind at each graphics mode set.
TEST_F(ShowInDosbox, SoundIsTheShowsMusicInPitchAndEnvelopeAndKeepsItsTime) {
    // 10 ms steps, each the level of 30 ms around it, so that the half block by which the two
    // recordings may stand apart does not count against notes' attacks.
    auto smoothed = [](std::vector<double> env) {
        std::vector<double> out(env.size());
        for (std::size_t i = 0; i < env.size(); ++i)
            out[i] = (env[i > 0 ? i - 1 : i] + env[i] + env[i + 1 < env.size() ? i + 1 : i]) / 3;
        return out;
    };
    std::vector<double> reference = smoothed(dosbox::envelope(virtualPcSound_, kBlock));
    std::vector<double> heard = smoothed(dosbox::envelope(dosbox_, kBlock));
    constexpr std::size_t kFine = 44; // samples: 1 ms at 44,100 Hz, near enough
    const std::vector<double> fineReference = dosbox::envelope(virtualPcSound_, kFine);
    const std::vector<double> fineHeard = dosbox::envelope(dosbox_, kFine);
    dosbox::Span music = dosbox::audibleSpan(reference);
    constexpr std::size_t kStretch = 300; // blocks: 3 s
    struct Stretch {
        double fromSeconds;
        double lagMs;
        double correlation;
    };
    std::vector<Stretch> stretches;
    // The first stretch is looked for anywhere in DOSBox's first 30 s (its recording begins while
    // its shell waits for the program); each next one within a second of the one before. Whole
    // stretches only: the rest, where the finale fades the music with its frames (which differ,
    // above), is left to the check of the length.
    long lag = 0;
    for (std::size_t from = music.first; from + kStretch <= music.last; from += kStretch) {
        std::span<const double> part(reference.data() + from, kStretch);
        bool first = stretches.empty();
        long lo = std::max(0L, long(from) + (first ? -200 : lag - 100));
        long hi = std::min(long(heard.size()) - long(kStretch), long(from) + (first ? 3000 : lag + 100));
        ASSERT_LE(lo, hi) << "DOSBox's recording ends before the music";
        std::span<const double> near(heard.data() + lo, std::size_t(hi - lo) + kStretch);
        dosbox::Alignment a = dosbox::align(part, near, 0, hi - lo);
        lag = lo + a.lag - long(from);
        // The same stretch by 1 ms blocks, within 20 ms of the 10 ms blocks' lag.
        const long fineFrom = long(from * kBlock / kFine), fineCount = long(kStretch * kBlock / kFine);
        const long fineLag = lag * long(kBlock) / long(kFine);
        const long fineLo = std::max(0L, fineFrom + fineLag - 20);
        const long fineHi = std::min(long(fineHeard.size()) - fineCount, fineFrom + fineLag + 20);
        ASSERT_LE(fineLo, fineHi);
        dosbox::Alignment f =
            dosbox::align(std::span<const double>(fineReference.data() + fineFrom, std::size_t(fineCount)),
                          std::span<const double>(fineHeard.data() + fineLo, std::size_t(fineHi - fineLo + fineCount)),
                          0, fineHi - fineLo);
        const long samples = (fineLo + f.lag - fineFrom) * long(kFine);
        stretches.push_back({double(from) / 100, double(samples) * 1000 / virtualPcSound_.rateHz, a.correlation});
    }
    ASSERT_GT(stretches.size(), 15u);
    std::string lags;
    for (const Stretch& s : stretches) {
        char text[16];
        std::snprintf(text, sizeof text, " %.0f", s.lagMs - stretches.front().lagMs);
        lags += text;
        EXPECT_GE(s.correlation, 0.9) << "the 3 s from " << s.fromSeconds << " s";
        EXPECT_LE(std::abs(s.lagMs - stretches.front().lagMs), 10.0)
            << "the 3 s from " << s.fromSeconds << " s stand apart from the first 3 s";
    }
    std::cout << "DOSBox's music against the virtual PC's, ms from the first 3 s's " << stretches.front().lagMs
              << " ms, 3 s at a time:" << lags << "\n";

    std::size_t start = music.first * kBlock, samples = (music.last - music.first) * kBlock;
    double cents = dosbox::pitchShiftCents(
        virtualPcSound_, start, dosbox_,
        std::size_t(long(start) + long(stretches.front().lagMs * virtualPcSound_.rateHz / 1000)), samples);
    EXPECT_LE(std::abs(cents), 10.0) << "DOSBox plays " << cents << " cents off";
}

TEST_F(ShowInDosbox, LastsAsLongAsOnTheVirtualPc) {
    dosbox::Span reference = dosbox::audibleSpan(dosbox::envelope(virtualPcSound_, kBlock));
    dosbox::Span heard = dosbox::audibleSpan(dosbox::envelope(dosbox_, kBlock));
    ASSERT_GT(heard.first, 0u) << "DOSBox's recording began after the music";
    double referenceSeconds = double(reference.last - reference.first) / 100;
    double heardSeconds = double(heard.last - heard.first) / 100;
    EXPECT_NEAR(heardSeconds, referenceSeconds, 1.0)
        << "the music from its start to the end of the show; the whole show on the virtual PC takes "
        << reference_.report["duration_seconds"].get<double>() << " s";
}

} // namespace
