#include "data/embedded.h"
#include "dosapi/dosapi.h"
#include "effects/title/title.h"
#include "graphics/display.h"
#include "native/image.h"
#include "native/machine_platform.h"
#include "native/memory_platform.h"
#include "unpack/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using effects::TitleBlock;
using effects::TitleScreens;

constexpr std::uint32_t kPictureBytes = 3 * TitleScreens::kPlaneBytes;

// A port write to the sequencer or the DAC, with the number of frames handed over before it.
struct Write {
    int frame;
    std::uint16_t port;
    std::uint8_t value;
};

// The effect's blocks, placed in an image as the program's layout places them.
TitleScreens::Blocks placeBlocks(native::ImageBuilder& image) {
    return {image.place(velquist::data::titlePicturePacked), image.place(TitleScreens::titleAttributes)};
}

// The title effect alone on a machine, as the shell runs it: the program's block trimmed, the
// picture prepared, mode 12h, then the effect.
struct TitleRun {
    std::unique_ptr<pc::Machine> m = std::make_unique<pc::Machine>();
    std::unique_ptr<native::ImageBuilder> image;
    std::unique_ptr<native::MachinePlatform> p;
    std::unique_ptr<TitleScreens> title;
    int frames = 0;
    int framesAtStart = -1;
    int framesAtEnd = -1;
    bool prepared = false;
    std::vector<Write> writes;
    std::map<int, pc::Frame> kept; // frame number (1 = first of the effect) -> picture
    pc::Frame lastPicture;
    std::set<int> keep;
    std::vector<std::uint8_t> pictureBuffer; // as prepareTitlePicture left it
    std::optional<std::uint16_t> reallocated;

    // `picture`, when given, replaces the unpacked picture before the effect runs.
    void run(std::set<int> framesToKeep, const std::function<std::uint8_t(std::uint32_t)>& picture = {}) {
        keep = std::move(framesToKeep);
        image = std::make_unique<native::ImageBuilder>(m->dos().nextImageSegment());
        p = std::make_unique<native::MachinePlatform>(*m, image->loadSegment());
        title = std::make_unique<TitleScreens>(*p, placeBlocks(*image));
        // Frames are counted as the effect's retrace waits; each keeps the picture of its retrace.
        m->vga().setFrameSink([this](const pc::Frame& f) {
            if (framesAtStart >= 0 && keep.count(frames + 1 - framesAtStart)) lastPicture = f;
        });
        m->setMarkerSink([this](std::string_view label, pc::Time) {
            if (label != graphics::kRetraceNote) return;
            ++frames;
            if (framesAtStart >= 0 && keep.count(frames - framesAtStart)) kept[frames - framesAtStart] = lastPicture;
        });
        m->setTraceSink([this](const pc::BusAccess& a) {
            if (a.direction != pc::Direction::Out || a.firmware || framesAtStart < 0) return;
            if (a.port == 0x3C4 || a.port == 0x3C5 || a.port == 0x3C8 || a.port == 0x3C9)
                writes.push_back({frames - framesAtStart, a.port, std::uint8_t(a.value)});
        });
        pc::LoadedProgram loaded = m->dos().load(image->finish());
        m->run(loaded, [&](pc::Regs& r) {
            dosapi::resize(*p, r.es, std::uint16_t((r.ss - r.es) + r.sp / 16 + 1));
            prepared = title->prepareTitlePicture();
            if (!prepared) return;
            std::uint16_t segment = title->data().pictureBufferSegment;
            pictureBuffer.resize(kPictureBytes);
            m->memory().copyOut(segment, 0, pictureBuffer);
            if (picture)
                for (std::uint32_t i = 0; i < kPictureBytes; ++i)
                    m->memory().write8(segment, std::uint16_t(i), picture(i));
            graphics::setVideoMode(*p, 0x12);
            framesAtStart = frames;
            title->runTitleScreens();
            framesAtEnd = frames;
            reallocated = dosapi::allocate(*p, TitleScreens::kPictureParagraphs);
        });
    }

    // The map mask values and the DAC loads (48 bytes each), in order.
    std::vector<std::pair<int, std::uint8_t>> mapMasks() const {
        std::vector<std::pair<int, std::uint8_t>> out;
        for (std::size_t i = 0; i + 1 < writes.size(); ++i)
            if (writes[i].port == 0x3C4 && writes[i].value == 0x02 && writes[i + 1].port == 0x3C5)
                out.push_back({writes[i + 1].frame, writes[i + 1].value});
        return out;
    }
    std::vector<std::pair<int, std::vector<std::uint8_t>>> dacLoads() const {
        std::vector<std::pair<int, std::vector<std::uint8_t>>> out;
        for (const Write& w : writes) {
            if (w.port == 0x3C8) {
                EXPECT_EQ(w.value, 0);
                out.push_back({w.frame, {}});
            } else if (w.port == 0x3C9 && !out.empty()) {
                out.back().second.push_back(w.value);
            }
        }
        return out;
    }
};

// First screen: piece k (0-based) is set on plane 3 after frame 1 + 5k; the fade loads its levels
// after frames 172 to 188. Second screen: pieces after frame 189 + 5k, fade after 365 to 381.
int revealFrame(int screen, int piece) { return (screen == 0 ? 1 : 189) + 5 * piece; }

// One run of the effect with the committed picture, shared by the tests that read its trace.
const TitleRun& plainRun() {
    static const std::unique_ptr<TitleRun> run = [] {
        auto r = std::make_unique<TitleRun>();
        r->run({});
        return r;
    }();
    return *run;
}

TEST(TitleScreens, TakesThreeHundredEightyOneFramesAndReleasesItsBuffer) {
    const TitleRun& run = plainRun();
    ASSERT_TRUE(run.prepared);
    EXPECT_EQ(run.framesAtEnd - run.framesAtStart, 381);
    ASSERT_TRUE(run.reallocated.has_value());
    EXPECT_EQ(*run.reallocated, run.title->data().pictureBufferSegment);

    // The buffer held the picture, unpacked from the block in the image.
    auto reference = std::make_unique<pc::Memory>();
    reference->copyIn(0x1000, 0, velquist::data::titlePicturePacked);
    native::MemoryPlatform referencePlatform(*reference);
    unpack::unpackLzw(referencePlatform, {0, 0x1000}, {0, 0x2000});
    std::vector<std::uint8_t> expected(kPictureBytes);
    reference->copyOut(0x2000, 0, expected);
    EXPECT_TRUE(run.pictureBuffer == expected);
}

TEST(TitleScreens, CopiesPlaneByPlaneAndRevealsOnPlaneThree) {
    const TitleRun& run = plainRun();
    std::vector<std::pair<int, std::uint8_t>> expected;
    for (int i = 0; i < 7; ++i)
        for (std::uint8_t mask : {0x01, 0x02, 0x04}) expected.push_back({0, mask});
    expected.push_back({1, 0x08});
    expected.push_back({188, 0x0F});
    for (int i = 0; i < 8; ++i)
        for (std::uint8_t mask : {0x01, 0x02, 0x04}) expected.push_back({188, mask});
    expected.push_back({189, 0x08});
    EXPECT_EQ(run.mapMasks(), expected);
}

// The palette's four greys (colours 12 to 15; colours 0 to 11 are black) at each step of the fade,
// worked out by hand: a step takes a sixteenth of the full value off, the fraction dropped.
constexpr std::uint8_t kFadedGreys[17][4] = {
    {20, 32, 42, 63}, {18, 30, 39, 59}, {17, 28, 36, 55}, {16, 26, 34, 51}, {15, 24, 31, 47}, {13, 22, 28, 43},
    {12, 20, 26, 39}, {11, 18, 23, 35}, {10, 16, 21, 31}, {8, 14, 18, 27},  {7, 12, 15, 23},  {6, 10, 13, 19},
    {5, 8, 10, 15},   {3, 6, 7, 11},    {2, 4, 5, 7},     {1, 2, 2, 3},     {0, 0, 0, 0},
};

TEST(TitleScreens, FadesInSixteenthsToBlackAfterEachScreen) {
    const TitleRun& run = plainRun();
    auto loads = run.dacLoads();
    ASSERT_EQ(loads.size(), 1u + 17 + 1 + 17);
    auto faded = [](int step) {
        std::vector<std::uint8_t> v(36, 0);
        for (std::uint8_t grey : kFadedGreys[step]) v.insert(v.end(), 3, grey);
        return v;
    };
    EXPECT_EQ(loads[0].first, 0);
    EXPECT_EQ(loads[0].second, faded(0));
    for (int step = 0; step < 17; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(loads[1 + step].first, 172 + step);
        EXPECT_EQ(loads[1 + step].second, faded(step));
        EXPECT_EQ(loads[19 + step].first, 365 + step);
        EXPECT_EQ(loads[19 + step].second, faded(step));
    }
    // The second screen's palette returns only once its pieces are copied.
    EXPECT_EQ(loads[18].first, 188);
    EXPECT_EQ(loads[18].second, faded(0));
}

TEST(TitleScreens, FailsWhenDosHasTooLittleMemory) {
    pc::Machine m;
    native::ImageBuilder image(m.dos().nextImageSegment());
    native::MachinePlatform p{m, image.loadSegment()};
    TitleScreens title(p, placeBlocks(image));
    pc::LoadedProgram loaded = m.dos().load(image.finish());
    bool prepared = true;
    m.run(loaded, [&](pc::Regs& r) {
        dosapi::resize(p, r.es, std::uint16_t((r.ss - r.es) + r.sp / 16 + 1));
        pc::Regs q;
        q.ax = 0x4800;
        q.bx = 0xFFFF;
        m.intr(0x21, q); // fails, with the largest block in BX
        ASSERT_TRUE(dosapi::allocate(p, std::uint16_t(q.bx - TitleScreens::kPictureParagraphs + 1)));
        prepared = title.prepareTitlePicture();
    });
    EXPECT_FALSE(prepared);
}

// --- What the screen shows (needs the VGA's scan-out) ---

// A picture in which every piece holds every value: value = (x + y) mod 8 for pixel x of row y.
std::uint8_t everyValue(std::uint32_t offset) {
    std::uint32_t plane = offset / TitleScreens::kPlaneBytes;
    std::uint32_t at = offset % TitleScreens::kPlaneBytes;
    std::uint32_t row = at / 80, column = at % 80;
    std::uint8_t bits = 0;
    for (std::uint32_t b = 0; b < 8; ++b)
        if (((column * 8 + b + row) % 8) >> plane & 1) bits |= std::uint8_t(0x80 >> b);
    return bits;
}

std::uint8_t to8(std::uint8_t c6) { return std::uint8_t((c6 * 255 + 31) / 63); }

std::uint8_t expectedGrey(std::uint8_t value) {
    return value < 4 ? 0 : to8(TitleScreens::titleDac[std::size_t((value + 8) * 3)]);
}

// Checks every pixel of a piece on `f`: black when hidden, else its picture value through the
// palette; returns the number of wrong pixels.
int wrongPixels(const pc::Frame& f, const TitleBlock& b, bool shown) {
    int wrong = 0;
    std::uint32_t srcRow = b.source / 80, srcColumn = b.source % 80;
    std::uint32_t dstRow = b.destination / 80, dstColumn = b.destination % 80;
    for (std::uint32_t y = 0; y < TitleScreens::kPieceRows; ++y)
        for (std::uint32_t x = 0; x < b.width * 8u; ++x) {
            std::uint8_t value = std::uint8_t((srcColumn * 8 + x + srcRow + y) % 8);
            std::uint8_t grey = shown ? expectedGrey(value) : 0;
            std::size_t at = ((dstRow + y) * 640 + dstColumn * 8 + x) * 3;
            for (int c = 0; c < 3; ++c) wrong += f.rgb[at + std::size_t(c)] != grey;
        }
    return wrong;
}

int litPixels(const pc::Frame& f) {
    int lit = 0;
    for (std::size_t i = 0; i < f.rgb.size(); i += 3) lit += f.rgb[i] | f.rgb[i + 1] | f.rgb[i + 2] ? 1 : 0;
    return lit;
}

TEST(TitleScreens, APieceIsBlackUntilItsRevealAndShowsOnlyValuesFourToSeven) {
    std::set<int> keep;
    for (int k = 0; k < 8; ++k) {
        if (k < 7) keep.insert({revealFrame(0, k), revealFrame(0, k) + 1});
        keep.insert({revealFrame(1, k), revealFrame(1, k) + 1});
    }
    keep.insert({171, 188, 189, 364, 381});
    TitleRun run;
    run.run(keep, everyValue);
    ASSERT_FALSE(run.kept.empty() || run.kept.begin()->second.rgb.empty()) << "the VGA handed over no pictures";
    ASSERT_EQ(run.kept[1].width, 640);
    ASSERT_EQ(run.kept[1].height, 480);

    struct Screen {
        std::span<const TitleBlock> blocks;
        int index;
    };
    for (Screen s : {Screen{TitleScreens::firstScreenBlocks, 0}, Screen{TitleScreens::secondScreenBlocks, 1}}) {
        for (int k = 0; k < int(s.blocks.size()); ++k) {
            SCOPED_TRACE("screen " + std::to_string(s.index + 1) + " piece " + std::to_string(k + 1));
            int before = revealFrame(s.index, k);
            EXPECT_EQ(wrongPixels(run.kept[before], s.blocks[std::size_t(k)], false), 0);
            EXPECT_EQ(wrongPixels(run.kept[before + 1], s.blocks[std::size_t(k)], true), 0);
            if (k > 0) { EXPECT_EQ(wrongPixels(run.kept[before], s.blocks[std::size_t(k - 1)], true), 0); }
        }
    }
    // Before the fades, the whole screen is its pieces; nothing else is lit.
    int lit = 0;
    for (const TitleBlock& b : TitleScreens::firstScreenBlocks) lit += b.width * 8 * 34 / 2; // values 4-7
    EXPECT_EQ(litPixels(run.kept[171]), lit);
    EXPECT_EQ(litPixels(run.kept[189]), 0) << "the second screen is built while black";
    // The last frame of each fade shows level 1 (faces at 63 / 16 = 3); the load after it is black.
    auto brightest = [](const pc::Frame& f) { return *std::max_element(f.rgb.begin(), f.rgb.end()); };
    EXPECT_EQ(brightest(run.kept[188]), to8(3));
    EXPECT_EQ(brightest(run.kept[381]), to8(3));
    const auto& dac = run.m->vga().state().dac.rgb;
    EXPECT_TRUE(std::all_of(dac.begin(), dac.begin() + 48, [](std::uint8_t c) { return c == 0; }));
}

} // namespace
