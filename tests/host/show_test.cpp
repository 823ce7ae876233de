// The whole show, run headless in this process: its course, what it leaves behind, and that its
// frames do not depend on the sound card. CTest runs this file's tests in one process, so that
// the show runs once with the card and once without.
#include "host/contact_sheet.h"
#include "host/headless.h"
#include "native/show.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <tuple>
#include <vector>

#include <memory>

namespace {

struct ShowRun {
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<native::Show> show;
    host::RunReport report;
    std::vector<std::size_t> frameHashes; // one a frame, to find the frames that differ
};

ShowRun runShow(const host::MachineSettings& settings) {
    ShowRun r;
    r.machine = std::make_unique<pc::Machine>(host::makeMachineConfig(settings));
    host::ShowObserver observer(*r.machine);
    observer.onFrame = [&r](const pc::Frame& f) {
        r.frameHashes.push_back(
            std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(f.rgb.data()), f.rgb.size())));
    };
    r.show = std::make_unique<native::Show>(*r.machine);
    int code = r.show->run();
    r.report = observer.finish(*r.machine, code);
    return r;
}

class WholeShow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        withCard = new ShowRun(runShow({}));
        host::MachineSettings silent;
        silent.card = false;
        withoutCard = new ShowRun(runShow(silent));
    }
    static void TearDownTestSuite() {
        delete withCard;
        delete withoutCard;
    }
    static ShowRun* withCard;
    static ShowRun* withoutCard;
};
ShowRun* WholeShow::withCard = nullptr;
ShowRun* WholeShow::withoutCard = nullptr;

// The sequence's table says what a run measures: the progress bar, --frame, --start-at, the
// contact sheet and the page's chapters rely on it.
TEST_F(WholeShow, RunsItsSequenceWithTheRetracesOfEachEffect) {
    for (ShowRun* run : {withCard, withoutCard}) {
        const host::RunReport& r = run->report;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.closingLine, "Thanks for checking out a velquist production...");
        EXPECT_EQ(r.startupRetraces, shell::kStartupRetraces);
        using Row = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t, std::uint64_t>;
        std::vector<Row> measured, table;
        std::uint64_t effectFrames = 0;
        for (const auto& e : r.effects) {
            measured.emplace_back(e.name, e.entry, e.retraces, e.unwaited, e.frames - e.retraces);
            effectFrames += e.frames;
        }
        for (const shell::Effect& e : shell::kSequence)
            table.emplace_back(e.displayName, e.entry, e.retraces, e.unwaitedRetraces, e.unwaitedRetraces);
        EXPECT_EQ(measured, table);
        EXPECT_EQ(r.frames - effectFrames, shell::kStartupRetraces + shell::kStartupUnwaitedRetraces);
        EXPECT_EQ(r.frames, host::kShowFrames);
        // The length the frames' rates give is the run's within a frame, card or not.
        EXPECT_NEAR(r.durationSeconds, double(shell::showMilliseconds()) / 1000, 1.0 / 60);
    }
}

TEST_F(WholeShow, LeavesTheMachineAsItFoundIt) {
    for (ShowRun* run : {withCard, withoutCard}) {
        pc::Machine& m = *run->machine;
        EXPECT_EQ(m.pit().divisor(), 0x10000u);
        EXPECT_EQ(m.memory().readFar(0, 0x08 * 4), m.bios().clockHandler()) << "vector 08h holds the BIOS handler";
        EXPECT_FALSE(m.pic().masked(1)) << "the keyboard works again";
        const pc::LoadedProgram& p = run->show->loaded();
        for (const pc::Dos::MemoryBlock& b : m.dos().memoryBlocks()) {
            bool programOwn = b.segment == p.psp || b.segment == m.dos().environmentSegment();
            if (!programOwn) { EXPECT_EQ(b.owner, 0) << "block at " << b.segment << " was not released"; }
        }
    }
    ASSERT_NE(withCard->machine->card(), nullptr);
    const auto& voices = withCard->machine->card()->state().voices;
    for (std::size_t v = 0; v < voices.size(); ++v) EXPECT_TRUE(voices[v].control & 0x01) << "voice " << v;
}

// All but the frame that the start-up's mode set hands over with video memory half cleared: the
// music, started before it, has the timer's interrupts taking their time inside the BIOS's clear,
// as on a PC, so less of it is done when the retrace comes.
TEST_F(WholeShow, ItsFramesDoNotDependOnTheCard) {
    const std::vector<std::size_t>& with = withCard->frameHashes;
    const std::vector<std::size_t>& without = withoutCard->frameHashes;
    ASSERT_EQ(with.size(), without.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < with.size(); ++i)
        if (with[i] != without[i]) differing.push_back(i);
    // Frame 0 is the start-up's retrace in text mode; the mode set's follow it.
    for (std::size_t i : differing) {
        EXPECT_GE(i, 1u) << "frame " << i;
        EXPECT_LE(i, shell::kStartupUnwaitedRetraces) << "frame " << i << " is not the start-up's mode set's";
    }
    EXPECT_LE(differing.size(), 1u);
    EXPECT_EQ(withoutCard->report.audioSamples, 0u);
    EXPECT_EQ(withCard->report.audioRate, 44100u);
    // The music plays from the 60 black frames on to the end of the finale: about 68 seconds.
    EXPECT_GT(withCard->report.audioSamples, 44100u * 60);
}

// The show is deterministic: the same frames and the same sound, bit for bit, on any machine.
// scripts/update-hashes remakes the expected values after a deliberate change.
TEST_F(WholeShow, ItsFramesAndSoundAreTheCommittedOnes) {
    std::ifstream in(std::filesystem::path(VELQUIST_SOURCE_DIR) / "tests/host/show_hashes.json");
    ASSERT_TRUE(in) << "tests/host/show_hashes.json is missing";
    nlohmann::json expected = nlohmann::json::parse(in);
    EXPECT_EQ(withCard->report.frames, expected["frames"].get<std::uint64_t>());
    EXPECT_EQ(withCard->report.framesSha256, expected["frames_sha256"].get<std::string>());
    EXPECT_EQ(withCard->report.audioSamples, expected["audio_samples"].get<std::uint64_t>());
    EXPECT_EQ(withCard->report.audioSha256, expected["audio_sha256"].get<std::string>());
}

// A moment past its effect's end would never be taken, and the sheet would quietly miss it.
TEST(ContactSheet, EveryMomentFallsInsideItsEffect) {
    for (const host::ContactSheet::Moment& m : host::ContactSheet::moments()) {
        const shell::Effect* effect = shell::effectOf(m.part);
        ASSERT_NE(effect, nullptr) << m.part;
        EXPECT_LT(m.framesIn, effect->frames()) << m.part;
    }
}

} // namespace
