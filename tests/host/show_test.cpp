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
#include <tuple>

#include <memory>

namespace {

struct ShowRun {
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<native::Show> show;
    host::RunReport report;
};

ShowRun runShow(const host::MachineSettings& settings) {
    ShowRun r;
    r.machine = std::make_unique<pc::Machine>(host::makeMachineConfig(settings));
    host::ShowObserver observer(*r.machine);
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

TEST_F(WholeShow, RunsItsSequenceWithTheRetracesOfEachEffect) {
    for (ShowRun* run : {withCard, withoutCard}) {
        const host::RunReport& r = run->report;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.closingLine, "Thanks for checking out a velquist production...");
        EXPECT_EQ(r.startupRetraces, 61u);
        std::vector<std::tuple<std::string, std::string, std::uint64_t>> effects;
        for (const auto& e : r.effects) effects.emplace_back(e.name, e.entry, e.retraces);
        EXPECT_EQ(effects, (std::vector<std::tuple<std::string, std::string, std::uint64_t>>{
                               {"Title screens", "runTitleScreens", 381},
                               {"Rippling bands", "runRipplingBands", 425},
                               {"Morphing dot cloud", "runDotCloud", 795},
                               {"Morphing solid", "runMorphingSolid", 792},
                               {"Logo slide-out and fade", "runLogoExit", 61},
                               {"Rain drops", "runRainDrops", 252},
                               {"Vector finale", "runFinale", 1328}}));
        // The sequence's table says what a run measures: progress bars and --frame rely on it.
        ASSERT_EQ(r.effects.size(), shell::kSequence.size());
        for (std::size_t i = 0; i < r.effects.size(); ++i) {
            EXPECT_EQ(r.effects[i].entry, shell::kSequence[i].entry);
            EXPECT_EQ(r.effects[i].retraces, shell::kSequence[i].frames) << r.effects[i].entry;
        }
        // Retraces pass without a wait only in mode sets and uploads: the title's mode set, the
        // bands' two mode sets and plane fill, the rain's mode set, the finale's mode set,
        // picture and font uploads; and three in the start-up's.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> unwaited;
        for (const auto& e : r.effects) unwaited.emplace_back(e.unwaited, e.frames - e.retraces);
        EXPECT_EQ(unwaited, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                {3, 3}, {5, 5}, {0, 0}, {0, 0}, {0, 0}, {2, 2}, {10, 10}}));
        EXPECT_EQ(r.frames, 4118u);
        EXPECT_EQ(r.frames, host::kShowFrames);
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
            if (!programOwn) {
                EXPECT_EQ(b.owner, 0) << "block at " << b.segment << " was not released";
            }
        }
    }
    ASSERT_NE(withCard->machine->card(), nullptr);
    const auto& voices = withCard->machine->card()->state().voices;
    for (std::size_t v = 0; v < voices.size(); ++v) EXPECT_TRUE(voices[v].control & 0x01) << "voice " << v;
}

TEST_F(WholeShow, ItsFramesDoNotDependOnTheCard) {
    EXPECT_EQ(withCard->report.framesSha256, withoutCard->report.framesSha256);
    EXPECT_EQ(withoutCard->report.audioSamples, 0u);
    EXPECT_EQ(withCard->report.audioRate, 44100u);
    // The music plays from the 60 black frames on to the end of the finale: about 68 seconds.
    EXPECT_GT(withCard->report.audioSamples, 44100u * 60);
}

// The show is deterministic: the same frames and the same sound, bit for bit, on any machine.
// scripts/update-hashes remakes the expected values after a deliberate change.
TEST_F(WholeShow, ItsFramesAndSoundAreTheCommittedOnes) {
    const char* source = std::getenv("VELQUIST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::filesystem::path(source) / "tests/host/show_hashes.json");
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
        EXPECT_LT(m.framesIn, effect->frames) << m.part;
    }
}

} // namespace
