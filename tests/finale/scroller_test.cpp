#include "finale/scroller.h"

#include "data/embedded.h"
#include "finale/finale.h"

#include "native/machine_platform.h"
#include "tests/finale/fixture_font.h"
#include "tests/graphics/pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using finale::Scroller;

constexpr std::uint16_t kBlank = Scroller::kBlankRow;

struct ScrollerFixture {
    explicit ScrollerFixture(const std::string& text, std::vector<int> widths = {31, 11, 47})
        : font(finale_test::fixtureFont(widths)), packed(tools::lzwpack::pack(font)),
          textBytes(text.begin(), text.end()) {
        textBytes.push_back(0);
        scroller.emplace(p, finale_test::placeFont(m, packed), std::uint32_t(packed.size()), textBytes);
    }

    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    std::vector<std::uint8_t> font;
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> textBytes;
    std::optional<Scroller> scroller;
};

std::vector<std::uint16_t> rows(Scroller& s, int n) {
    std::vector<std::uint16_t> r;
    for (int i = 0; i < n; ++i) r.push_back(s.nextRowSource());
    return r;
}

std::vector<std::uint16_t> glyphRows(std::uint16_t address, int columns) {
    std::vector<std::uint16_t> r;
    for (int k = columns - 1; k >= 1; --k) r.push_back(std::uint16_t(address + 16 * k));
    return r;
}

std::vector<std::uint16_t> blanks(int n) { return std::vector<std::uint16_t>(std::size_t(n), kBlank); }

std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(UploadFont, FillsTheGlyphTableAndRotatesThePlanes) {
    ScrollerFixture f("A");
    std::vector<std::uint8_t> masks;
    bool mapMask = false;
    int graphicsWrites = 0;
    f.m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.direction != pc::Direction::Out) return;
        if (a.port == 0x3C4) mapMask = a.value == 0x02;
        if (a.port == 0x3C5 && mapMask) masks.push_back(std::uint8_t(a.value));
        if (a.port == 0x3CE || a.port == 0x3CF) ++graphicsWrites;
    });
    f.scroller->uploadFont();
    f.m.setTraceSink({});

    const auto& table = f.scroller->glyphTable();
    EXPECT_EQ(table[0].address, 0x9600);
    EXPECT_EQ(table[0].columns, 31);
    EXPECT_EQ(table[1].address, 0x9600 + 31 * 16);
    EXPECT_EQ(table[1].columns, 11);
    EXPECT_EQ(table[2].address, 0x9600 + 42 * 16);
    EXPECT_EQ(table[2].columns, 47);
    EXPECT_EQ(table[3].columns, 0) << "the end record";

    ASSERT_EQ(masks.size(), 89u * 64 + 1);
    EXPECT_EQ((std::vector<std::uint8_t>(masks.begin(), masks.begin() + 5)),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x44, 0x88, 0x11}));
    EXPECT_EQ(masks.back(), 0x0F);
    EXPECT_EQ(graphicsWrites, 0);
}

TEST(UploadFont, PutsAGlyphColumnInEachStripRow) {
    ScrollerFixture f("A");
    graphics::setUnchainedMode(f.p, 4);
    f.scroller->uploadFont();
    const auto& table = f.scroller->glyphTable();
    for (std::uint8_t plane = 0; plane < 4; ++plane) {
        graphics::writeIndexed(f.p, graphics::kGraphics, 0x04, plane);
        for (int g = 0; g < 3; ++g)
            for (int k : {0, 1, table[std::size_t(g)].columns - 1})
                for (int y = plane; y < 64; y += 4)
                    ASSERT_EQ(f.m.memory().read8(0xA000, std::uint16_t(table[std::size_t(g)].address + 16 * k + y / 4)),
                              finale_test::fixturePixel(g, k, y))
                        << "glyph " << g << " column " << k << " pixel " << y;
        for (std::uint32_t off = 0xFFC0; off <= 0xFFFF; ++off)
            ASSERT_EQ(f.m.memory().read8(0xA000, std::uint16_t(off)), 1);
    }
}

TEST(ScrollerRows, StartBlankThenShowEachLetterLeftEdgeFirst) {
    ScrollerFixture f("AB");
    f.scroller->uploadFont();
    const auto& t = f.scroller->glyphTable();
    // Four blank rows, then 30 glyph rows of A and four blank ones, then B: 10 and 4. Column group 0
    // (the rightmost column) never appears. After the last character the text starts again.
    std::vector<std::uint16_t> want = blanks(4) + glyphRows(t[0].address, 31) + blanks(4) +
                                      glyphRows(t[1].address, 11) + blanks(4) + glyphRows(t[0].address, 31);
    EXPECT_EQ(rows(*f.scroller, int(want.size())), want);
}

TEST(ScrollerRows, AnythingOutsideTheAlphabetIsAGapOf17Rows) {
    ScrollerFixture f(" Ca");
    f.scroller->uploadFont();
    const auto& t = f.scroller->glyphTable();
    // The space, C, the lower-case letter; then the text starts again with the space.
    std::vector<std::uint16_t> want = blanks(4) + blanks(17) + glyphRows(t[2].address, 47) + blanks(4) + blanks(17) +
                                      blanks(17) + glyphRows(t[2].address, 47);
    EXPECT_EQ(rows(*f.scroller, int(want.size())), want);
    EXPECT_EQ(f.scroller->textIndex(), 1);
}

// The strip on the VGA: shifted down seven rows a frame through the latches, the new rows above.
TEST(ScrollerStep, ShiftsTheStripAndAddsSevenRowsOnTheShownPage) {
    ScrollerFixture f("ABC");
    graphics::setUnchainedMode(f.p, 4);
    f.scroller->uploadFont();

    // A reference state machine to know which rows come.
    ScrollerFixture ref("ABC");
    ref.scroller->uploadFont();

    constexpr int kFrames = 40;
    std::vector<std::uint16_t> produced;
    std::vector<std::uint8_t> modes;
    std::uint8_t gcIndex = 0;
    f.m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.direction != pc::Direction::Out) return;
        if (a.port == 0x3CE) gcIndex = std::uint8_t(a.value);
        if (a.port == 0x3CF && gcIndex == 0x05) modes.push_back(std::uint8_t(a.value));
    });
    std::uint16_t drawSegment = graphics::kPage0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        drawSegment ^= graphics::kPageToggle;
        f.scroller->scrollerStep(std::uint16_t(drawSegment << 4));
        for (int k = 0; k < 7; ++k) produced.push_back(ref.scroller->nextRowSource());
    }
    f.m.setTraceSink({});
    ASSERT_EQ(modes.size(), 2u * kFrames);
    EXPECT_EQ(modes.front(), 0x41);
    EXPECT_EQ(modes.back(), 0x40);

    // The page drawn last (page 0, frame 40): rows 4 to 10 hold frame 39's rows, 11 to 17 frame 38's...
    auto plane = [&](std::uint16_t offset, int p) {
        graphics::writeIndexed(f.p, graphics::kGraphics, 0x04, std::uint8_t(p));
        return f.m.memory().read8(0xA000, offset);
    };
    const std::uint16_t page = std::uint16_t(drawSegment << 4);
    for (int row = 4; row <= 235; ++row) {
        int j = (row - 4) / 7;
        int k = 6 - (row - 4) % 7;
        int frame = kFrames - 1 - j;
        for (int b = 0; b < 16; ++b)
            for (int p = 0; p < 4; ++p) {
                std::uint8_t got = plane(std::uint16_t(page + row * 80 + 1 + b), p);
                std::uint8_t want =
                    frame >= 1 ? plane(std::uint16_t(produced[std::size_t(7 * (frame - 1) + k)] + b), p) : 4;
                ASSERT_EQ(got, want) << "row " << row << " byte " << b << " plane " << p;
            }
    }
    // Outside the strip nothing changed.
    std::vector<std::uint8_t> pixels = graphics_test::readPage(f.m, graphics::kPage0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (x < 4 || x > 67 || y < 4 || y > 235) {
                ASSERT_EQ(graphics_test::pixelAt(pixels, x, y), 4) << x << ", " << y;
            }
}

} // namespace

namespace {

// The built-in font and credits: the text lasts longer than the show's 8,400 new rows.
TEST(BuiltInCredits, Need8949RowsSoTheShowNeverStartsThemAgain) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    const std::span<const std::uint8_t> packed = velquist::data::packedFont;
    finale::FinaleContent c =
        finale::builtInFinaleContent(finale_test::placeFont(m, packed), std::uint32_t(packed.size()));
    Scroller s(p, c.packedFont, c.packedFontBytes, c.scrollText);
    graphics::setUnchainedMode(p, 4);
    s.uploadFont();
    int total = 0;
    for (const auto& g : s.glyphTable()) total += g.columns;
    EXPECT_EQ(total, 904);
    EXPECT_EQ(s.glyphTable()[31].address + s.glyphTable()[31].columns * 16, 0xCE80);

    int rowsBeforeRestart = 0;
    std::int16_t last = s.textIndex();
    for (int row = 0; row < 20000; ++row) {
        s.nextRowSource();
        if (s.textIndex() < last) break;
        last = s.textIndex();
        ++rowsBeforeRestart;
    }
    // The last character's rows end where the first character is taken again.
    EXPECT_EQ(rowsBeforeRestart + 1, 8949);
    EXPECT_GT(rowsBeforeRestart, 8400);
}

} // namespace
