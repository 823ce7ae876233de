// The show's module as the show plays it: the player library loads it into the GF1 card of a virtual
// PC and replays it from the interval timer. The bars come in the order the score's loops intend, at
// its tempo; notes sound at their names, each voice heard alone in a copy of the module in which the
// other channels keep their commands but play no notes, and in the full mix where the score gives
// one voice the stage; and the mix is clean: no clipping, no offset, silence where nothing plays.
#include "native/memory_platform.h"
#include "pc/machine.h"
#include "player/engine.h"
#include "tests/tools/modulegen/fundamental.h"
#include "tests/tools/source.h"
#include "tools/modulegen/module.h"
#include "tools/modulegen/pitch.h"
#include "tools/modulegen/playback.h"
#include "unpack/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tools::modulegen;

using velquist::test::readSourceFile;

// The module with every channel but `channel` silent: their cells lose sample number and period and
// keep the command, so that the song's loops, breaks and tempo stay as they are.
std::vector<std::uint8_t> soloed(std::vector<std::uint8_t> module, int channel) {
    const int patterns = 1 + *std::max_element(module.begin() + 952, module.begin() + 1080);
    for (int p = 0; p < patterns; ++p) {
        for (int row = 0; row < kRows; ++row) {
            for (int c = 0; c < kChannels; ++c) {
                if (c == channel) continue;
                std::uint8_t* cell = module.data() + kHeaderBytes + p * kPatternBytes + (row * kChannels + c) * 4;
                cell[0] = 0;
                cell[1] = 0;
                cell[2] &= 0x0F;
            }
        }
    }
    return module;
}

// Left plus right, of the frames from `from` to `to`.
std::vector<double> mono(const Playback& played, std::size_t from, std::size_t to) {
    std::vector<double> out;
    for (std::size_t f = from; f < to; ++f) out.push_back(played.frames[2 * f] + double(played.frames[2 * f + 1]));
    return out;
}

// The frames from `row` to the next row read, the `pass`th time replay reads it; empty when it never does.
std::pair<std::size_t, std::size_t> rowSpan(const Playback& played, int order, int row, int pass) {
    int seen = 0;
    for (std::size_t i = 0; i + 1 < played.rows.size(); ++i) {
        const RowRead& r = played.rows[i];
        if (r.order == order && r.row == row && ++seen == pass) return {r.frame, played.rows[i + 1].frame};
    }
    return {0, 0};
}

class ShowMusic : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        module_ = new std::vector<std::uint8_t>(readSourceFile("data/module.mod"));
        ASSERT_EQ(module_->size(), 7170u);
        // The whole song and the start of its second pass.
        full_ = new Playback(playModule(*module_, 73.0));
        for (int channel : {2, 3}) solo_[channel] = new Playback(playModule(soloed(*module_, channel), 55.0));
    }
    static void TearDownTestSuite() {
        delete module_;
        delete full_;
        for (Playback*& p : solo_) {
            delete p;
            p = nullptr;
        }
    }

    static inline std::vector<std::uint8_t>* module_ = nullptr;
    static inline Playback* full_ = nullptr;
    static inline std::array<Playback*, kChannels> solo_{};
};

// The show keeps the module packed; its unpacker gives back the module byte for byte.
TEST(ShowMusicBlock, UnpacksToTheModule) {
    const std::vector<std::uint8_t> packed = readSourceFile("data/module.lzw");
    const std::vector<std::uint8_t> module = readSourceFile("data/module.mod");
    ASSERT_GT(packed.size(), 2u);
    auto memory = std::make_unique<pc::Memory>();
    constexpr std::uint16_t kPacked = 0x2000, kUnpacked = 0x3000;
    memory->copyIn(kPacked, 0, packed);
    native::MemoryPlatform platform(*memory);
    unpack::unpackLzw(platform, {0, kPacked}, {0, kUnpacked});
    std::vector<std::uint8_t> unpacked(module.size() + 16, 0xAA);
    memory->copyOut(kUnpacked, 0, unpacked);
    EXPECT_TRUE(std::equal(module.begin(), module.end(), unpacked.begin()));
    EXPECT_TRUE(std::all_of(unpacked.begin() + std::ptrdiff_t(module.size()), unpacked.end(), [](std::uint8_t b) {
        return b == 0;
    })) << "nothing written past the module";
}

TEST_F(ShowMusic, ReplayPlaysTheBarsInTheIntendedOrder) {
    struct Row {
        int order, pattern, row;
    };
    std::vector<Row> expected;
    auto bar = [&](int order, int pattern, int firstRow, int times) {
        for (int t = 0; t < times; ++t) {
            for (int r = firstRow; r < firstRow + 16; ++r) expected.push_back({order, pattern, r});
        }
    };
    for (int firstRow : {0, 16, 32, 48, 32, 48}) bar(0, 0, firstRow, 4);
    for (int r = 0; r < 64; r += 16) bar(1, 1, r, 1);
    for (int r = 0; r < 64; r += 16) bar(2, 1, r, 1);
    const std::size_t songRows = expected.size();
    bar(0, 0, 0, 4); // and the song begins again, its loops ready as at the start
    bar(0, 0, 16, 1);

    const std::vector<RowRead>& rows = full_->rows;
    ASSERT_GE(rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RowRead& p = rows[i];
        ASSERT_TRUE(p.order == expected[i].order && p.pattern == expected[i].pattern && p.row == expected[i].row)
            << "row " << i << " of the song: order " << p.order << " pattern " << p.pattern << " row " << p.row
            << ", not " << expected[i].order << " " << expected[i].pattern << " " << expected[i].row;
    }
    // 125 beats a minute at four rows a beat: 0.12 s a row.
    const double songSeconds = double(rows[songRows].frame - rows[0].frame) / full_->rateHz;
    EXPECT_NEAR(songSeconds, songRows * 0.12, songRows * 0.12 * 0.005);
}

TEST_F(ShowMusic, NotesSoundAtTheirNames) {
    struct Note {
        int order, pattern, row, channel;
        const char* name;
        int pass;   // which time the song reaches that row
        bool alone; // the other channels are silent at that row
    };
    const Note notes[] = {
        {0, 0, 3, 2, "C-1", 2, true},  {0, 0, 11, 2, "A#1", 2, true}, {0, 0, 2, 2, "C-2", 2, false},
        {1, 1, 56, 3, "C-3", 1, true}, {1, 1, 58, 3, "D#3", 1, true}, {1, 1, 59, 3, "F-3", 1, true},
        {1, 1, 60, 3, "G-3", 1, true}, {1, 1, 62, 3, "A#3", 1, true},
    };
    auto measure = [](const Playback& played, const Note& n) {
        const auto [start, end] = rowSpan(played, n.order, n.row, n.pass);
        // Rows are seen up to a millisecond off; the note's attack and release stay out.
        if (end < start + 700) return 0.0;
        const double wanted = namedPitchHz(*noteIndex(n.name));
        return velquist::test::fundamentalHz(mono(played, start + 300, end - 300), played.rateHz, wanted / 1.5,
                                             wanted * 1.5);
    };
    for (const Note& n : notes) {
        const int index = *noteIndex(n.name);
        const std::uint8_t* b =
            module_->data() + kHeaderBytes + n.pattern * kPatternBytes + (n.row * kChannels + n.channel) * 4;
        const player::Cell cell = player::decodeCell(b[0], b[1], b[2], b[3]);
        ASSERT_EQ(cell.period, notePeriod(index)) << n.name << " is in the score";
        const double wanted = namedPitchHz(index);
        const Playback& solo = *solo_[n.channel];
        const double alone = measure(solo, n);
        EXPECT_NEAR(velquist::test::centsBetween(alone, wanted), 0.0, 6.0)
            << n.name << " on channel " << n.channel << " alone: " << alone << " Hz, not " << wanted;
        if (n.alone) {
            const double mixed = measure(*full_, n);
            EXPECT_NEAR(velquist::test::centsBetween(mixed, wanted), 0.0, 6.0)
                << n.name << " in the mix: " << mixed << " Hz, not " << wanted;
        }
    }
    // Silencing the other channels leaves their commands: the copies replay the same rows.
    for (int channel : {2, 3}) {
        const std::vector<RowRead>& rows = solo_[channel]->rows;
        ASSERT_GT(rows.size(), 400u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(rows[i].order == full_->rows[i].order && rows[i].row == full_->rows[i].row)
                << "channel " << channel << " alone, row " << i;
        }
    }
}

TEST_F(ShowMusic, MixesCleanly) {
    const std::vector<std::int16_t>& audio = full_->frames;
    ASSERT_EQ(full_->rateHz, 44100u);
    ASSERT_GT(audio.size(), 44100u * 2 * 70);
    int peak = 0, clipped = 0;
    double sum[2] = {0, 0};
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const int v = audio[i];
        peak = std::max(peak, std::abs(v));
        if (v >= 32767 || v <= -32768) ++clipped;
        sum[i % 2] += v;
    }
    EXPECT_EQ(clipped, 0);
    EXPECT_GT(peak, 16384) << "loud enough: above -6 dBFS";
    EXPECT_LT(peak, 29205) << "headroom: below -1 dBFS";
    for (double s : sum) EXPECT_LT(std::abs(s / double(audio.size() / 2)), 0.005 * 32768) << "no offset";
    // Silence after the lead's last note of the solo: the voices stop on zero, nothing hums or clicks.
    const auto [start, end] = rowSpan(*full_, 1, 61, 1);
    ASSERT_GT(end, start + 200);
    int loudest = 0;
    for (std::size_t f = start + 100; f + 100 < end; ++f)
        loudest = std::max({loudest, std::abs(int(audio[2 * f])), std::abs(int(audio[2 * f + 1]))});
    EXPECT_LE(loudest, 2) << "row 61 of the last bar holds no note and no tail";
}

} // namespace
