// The show's module as the show plays it: unpacked from its block, loaded by the player library into
// the GF1 card of a virtual PC, replayed from the interval timer. Where one voice sounds alone (the
// bass in the intro's second bar, the lead's solo run in the last bar of the song), the card's output
// has the fundamental that the score's note names, within the few cents that the period table and
// the card's frequency steps allow. The same run gives the figures of a clean mix: no clipping, no
// offset, and silence at the ends of the samples.
#include "pc/machine.h"
#include "player/player.h"
#include "tests/tools/modulegen/fundamental.h"
#include "tools/modulegen/pitch.h"
#include "unpack/lzw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tools::modulegen;

std::vector<std::uint8_t> readSourceFile(const std::string& relative) {
    const char* root = std::getenv("VELQUIST_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RowStart {
    int order, pattern, row;
    std::size_t frame;
};

// A machine with the card at 220h, the program trimmed as the shell trims it, the module unpacked
// into a block of its own and loaded, and replay started on the interval timer; then `seconds` of
// the card's output, with the frame at which each row was read.
class ShowMusic : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        pc::MachineConfig config;
        config.card = pc::Gf1Config{0x220, 1024, 5};
        config.environment = {"ULTRASND=220,1,1,5,7"};
        pc::Machine m(config);
        pc::LoadedProgram program = m.dos().load(pc::ProgramImage{std::vector<std::uint8_t>(64, 0), 2048});
        pc::Regs r;
        r.ax = 0x4A00;
        r.es = program.psp;
        r.bx = static_cast<std::uint16_t>(program.ss - program.psp + 2048 / 16 + 1);
        m.intr(0x21, r);

        auto block = [&](std::uint16_t paragraphs) {
            pc::Regs a;
            a.ax = 0x4800;
            a.bx = paragraphs;
            m.intr(0x21, a);
            return a.ax;
        };
        const std::vector<std::uint8_t> packed = readSourceFile("data/module.lzw");
        ASSERT_GT(packed.size(), 2u);
        const std::uint16_t packedSegment = block(static_cast<std::uint16_t>((packed.size() + 15) / 16));
        m.memory().copyIn(packedSegment, 0, packed);
        const std::uint16_t moduleBuffer = block(0x200);
        unpack::unpackLzw(m.memory(), {0, packedSegment}, {0, moduleBuffer});
        std::vector<std::uint8_t> unpacked(7170);
        m.memory().copyOut(moduleBuffer, 0, unpacked);
        ASSERT_EQ(unpacked, readSourceFile("data/module.mod")) << "the block unpacks to the module";

        player::Player p(m, program.imageSegment);
        ASSERT_TRUE(p.playerInit(7, 0, program.psp).ok);
        const player::LoadResult load = p.playerLoad(player::kLoadMemory, {0, moduleBuffer}, 0);
        ASSERT_TRUE(load.ok) << int(load.error);
        p.playerSetVolume(64);

        audio_ = new std::vector<std::int16_t>;
        rows_ = new std::vector<RowStart>;
        m.card()->setAudioSink([](std::span<const std::int16_t> s, std::uint32_t rate) {
            EXPECT_EQ(rate, 44100u);
            audio_->insert(audio_->end(), s.begin(), s.end());
        });
        p.playerStart(player::kStartChainClock);
        // Consecutive rows of this song always differ in order or row, so a change of position is
        // the tick that read a row.
        while (m.now() < kSeconds * pc::kSecond) {
            m.advanceTo(m.now() + pc::kMillisecond / 2);
            m.card()->renderUpTo(m.now());
            const player::Position at = p.position();
            if (at.order != 0xFF &&
                (rows_->empty() || rows_->back().order != at.order || rows_->back().row != at.row)) {
                rows_->push_back({at.order, at.pattern, at.row, audio_->size() / 2});
            }
        }
        p.playerStop();
    }
    static void TearDownTestSuite() {
        delete audio_;
        delete rows_;
    }

    // Left plus right, of the frames from `from` to `to`.
    static std::vector<double> mono(std::size_t from, std::size_t to) {
        std::vector<double> out;
        for (std::size_t f = from; f < to; ++f)
            out.push_back((*audio_)[2 * f] + double((*audio_)[2 * f + 1]));
        return out;
    }

    static constexpr double kSeconds = 55.0;
    static inline std::vector<std::int16_t>* audio_ = nullptr;
    static inline std::vector<RowStart>* rows_ = nullptr;
};

TEST_F(ShowMusic, NotesWhereOneVoicePlaysSoundAtTheirNames) {
    struct Note {
        int order, row;
        const char* name;
        int pass; // which time the song reaches that row
    };
    const Note notes[] = {
        {0, 3, "C-1", 2},  {0, 11, "A#1", 2}, {1, 56, "C-3", 1}, {1, 58, "D#3", 1},
        {1, 59, "F-3", 1}, {1, 60, "G-3", 1}, {1, 62, "A#3", 1},
    };
    ASSERT_FALSE(rows_->empty());
    for (const Note& n : notes) {
        int seen = 0;
        std::size_t from = 0, to = 0;
        for (std::size_t i = 0; i + 1 < rows_->size(); ++i) {
            const RowStart& r = (*rows_)[i];
            if (r.order == n.order && r.row == n.row && ++seen == n.pass) {
                from = r.frame + 300; // rows are seen up to half a millisecond late
                to = (*rows_)[i + 1].frame - 300;
                break;
            }
        }
        ASSERT_GT(to, from) << n.name;
        const double wanted = namedPitchHz(*noteIndex(n.name));
        const double hz = velquist::test::fundamentalHz(mono(from, to), 44100.0, wanted / 1.5, wanted * 1.5);
        EXPECT_NEAR(velquist::test::centsBetween(hz, wanted), 0.0, 6.0)
            << n.name << ": " << hz << " Hz, not " << wanted;
    }
}

TEST_F(ShowMusic, MixesCleanly) {
    ASSERT_GT(audio_->size(), 44100u * 2 * 50);
    int peak = 0, clipped = 0;
    double sum[2] = {0, 0};
    for (std::size_t i = 0; i < audio_->size(); ++i) {
        const int v = (*audio_)[i];
        peak = std::max(peak, std::abs(v));
        if (v >= 32767 || v <= -32768) ++clipped;
        sum[i % 2] += v;
    }
    EXPECT_EQ(clipped, 0);
    EXPECT_GT(peak, 16384) << "loud enough: above -6 dBFS";
    EXPECT_LT(peak, 29205) << "headroom: below -1 dBFS";
    for (double s : sum)
        EXPECT_LT(std::abs(s / (audio_->size() / 2)), 0.005 * 32768) << "no offset";
    // Silence after the lead's last note of the solo: the voices stop on zero, nothing hums or clicks.
    for (std::size_t i = 0; i + 1 < rows_->size(); ++i) {
        const RowStart& r = (*rows_)[i];
        if (r.order == 1 && r.row == 61) {
            int loudest = 0;
            for (std::size_t f = r.frame + 100; f + 100 < (*rows_)[i + 1].frame; ++f) {
                loudest =
                    std::max({loudest, std::abs(int((*audio_)[2 * f])), std::abs(int((*audio_)[2 * f + 1]))});
            }
            EXPECT_LE(loudest, 2) << "row 61 of the last bar holds no note and no tail";
        }
    }
}

} // namespace
