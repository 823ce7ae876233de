#include "native/memory_platform.h"
#include "tests/tools/source.h"
#include "tools/finalefont/finalefont.h"
#include "tools/lzwpack/lzwpack.h"
#include "unpack/lzw.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tools::finalefont;

using velquist::test::readSource;

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Built once: rendering the glyphs takes a moment.
const std::vector<std::uint8_t>& font() {
    static const std::vector<std::uint8_t> built = buildFontFromSource(readSource("tools/finalefont/glyphs.txt"));
    return built;
}

int wordAt(const std::vector<std::uint8_t>& f, std::size_t at) { return f[at] | f[at + 1] << 8; }

TEST(FinaleFont, CommittedBlockIsTheGeneratorsOutputAndUnpacksToTheFont) {
    const std::vector<std::uint8_t> committed = bytesOf(readSource("data/finale_font.lzw"));
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(tools::lzwpack::pack(font()), committed);
    EXPECT_EQ(wordAt(committed, 0), 57992);

    // As the finale keeps it: the font unpacks right after the block's last byte, so the byte the
    // reader looks ahead at is the first one it has written.
    pc::Memory memory;
    memory.copyIn(0x1000, 0, committed);
    const auto after = std::uint16_t(committed.size());
    native::MemoryPlatform platform(memory);
    unpack::unpackLzw(platform, {0, 0x1000}, {after, 0x1000});
    std::vector<std::uint8_t> unpacked(kFontBytes);
    memory.copyOut(0x1000, after, unpacked);
    EXPECT_EQ(unpacked, font());
}

TEST(FinaleFont, RecordsFollowTheAlphabetWithTheirWidthsAndEndWithZeroColumns) {
    const auto& f = font();
    ASSERT_EQ(f.size(), 57992u);
    std::size_t at = 0;
    int columns = 0;
    for (char c : kAlphabet) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_EQ(wordAt(f, at), 64);
        const int w = wordAt(f, at + 2);
        const int expected = c == 'M' || c == 'W'                                           ? 47
                             : std::string_view("I!-',.").find(c) != std::string_view::npos ? 11
                                                                                            : 31;
        ASSERT_EQ(w, expected);
        const std::uint8_t* pixels = &f[at + 4];
        // Column group 0, the right edge, is never shown: it must hold no ink.
        for (int y = 0; y < 64; ++y) EXPECT_EQ(pixels[y], kBackground);
        int ink = 0;
        for (int j = 0; j < w * 64; ++j) {
            ASSERT_TRUE(pixels[j] == kBackground || (pixels[j] >= 8 && pixels[j] <= 15)) << "pixel " << j;
            ink += pixels[j] != kBackground;
        }
        EXPECT_GT(ink, 40);
        columns += w;
        at += 4 + std::size_t(w) * 64;
    }
    EXPECT_EQ(columns, 904);
    EXPECT_EQ(at, 57984u);
    EXPECT_EQ(wordAt(f, at + 2), 0) << "the end record";
}

// "L": a stem on the left, a bar at the bottom. Columns are stored right edge first, each from the
// letter's top down, so the stem is near the last group and the bar near the bottom of every group.
TEST(FinaleFont, ColumnsRunFromTheRightEdgeAndTopToBottom) {
    const auto& f = font();
    std::size_t at = 0;
    for (std::size_t glyph = 0; glyph < kAlphabet.find('L'); ++glyph) at += 4 + std::size_t(wordAt(f, at + 2)) * 64;
    const int w = wordAt(f, at + 2);
    ASSERT_EQ(w, 31);
    auto pixel = [&](int letterColumn, int y) {
        return f[at + 4 + std::size_t(w - 1 - letterColumn) * 64 + std::size_t(y)];
    };
    EXPECT_NE(pixel(4, 30), kBackground) << "the stem";
    EXPECT_NE(pixel(20, 56), kBackground) << "the foot";
    EXPECT_EQ(pixel(20, 30), kBackground) << "open to the right";
    EXPECT_EQ(pixel(4, 1), kBackground) << "margin above";
}

// Shaded, not flat: the font uses the darkest and the brightest ink and most shades between.
TEST(FinaleFont, InkRunsThroughTheEightShades) {
    std::set<int> shades;
    for (std::uint8_t c : font())
        if (c >= 8) shades.insert(c);
    EXPECT_TRUE(shades.count(8));
    EXPECT_TRUE(shades.count(15));
    EXPECT_GE(shades.size(), 7u);
}

TEST(FinaleFont, MalformedSourcesAreRefusedWithTheirLine) {
    const std::string good = readSource("tools/finalefont/glyphs.txt");
    struct Case {
        const char* what;
        std::string source;
    };
    std::string swapped = good;
    swapped.replace(swapped.find("\nA\n"), 3, "\nB\n");
    std::string narrow = good;
    narrow.replace(narrow.find(".#####.\n"), 8, ".####.\n");
    const Case cases[] = {
        {"a glyph out of order", swapped},
        {"a row of the wrong width", narrow},
        {"a missing last glyph", good.substr(0, good.rfind("\n.\n"))},
    };
    for (const Case& c : cases) EXPECT_THROW(parseGlyphs(c.source), std::runtime_error) << c.what;
    EXPECT_EQ(parseGlyphs(good).size(), 32u);
}

} // namespace
