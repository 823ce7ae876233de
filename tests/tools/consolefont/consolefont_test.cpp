#include "tests/tools/source.h"
#include "tools/consolefont/consolefont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace tools::consolefont {
namespace {

const std::filesystem::path kSourceFont = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";

const std::uint8_t* glyph(const std::array<std::uint8_t, kFontBytes>& font, int code) {
    return &font[std::size_t(code) * kHeight];
}

TEST(ConsoleFont, RebuildsTheCommittedFontByteForByte) {
    if (!std::filesystem::exists(kSourceFont)) GTEST_SKIP() << kSourceFont << " is absent (console-setup-linux)";
    auto bytes = readGzipFile(kSourceFont);
    ASSERT_TRUE(bytes);
    std::string error;
    auto font = parsePsf1(*bytes, error);
    ASSERT_TRUE(font) << error;
    auto built = buildCp437Font(*font);

    const std::vector<std::uint8_t> committed = velquist::test::readSourceFile("data/font8x16.bin");
    ASSERT_EQ(committed.size(), kFontBytes);
    EXPECT_TRUE(std::equal(built.begin(), built.end(), committed.begin()));

    // The glyphs land in code page order: the letters, the full block, the box-drawing line.
    auto lit = [&](int code) {
        int n = 0;
        for (int r = 0; r < kHeight; ++r) n += std::popcount(glyph(built, code)[r]);
        return n;
    };
    EXPECT_EQ(lit(0x20), 0);
    EXPECT_GT(lit('A'), 10);
    EXPECT_NE(0, std::memcmp(glyph(built, 'A'), glyph(built, 'B'), kHeight));
    EXPECT_EQ(lit(0xDB), 8 * kHeight);
    bool fullRow = false;
    for (int r = 0; r < kHeight; ++r) fullRow |= glyph(built, 0xC4)[r] == 0xFF;
    EXPECT_TRUE(fullRow) << "C4h should be a horizontal line across the cell";
}

// A hand-made font of four glyphs shows the table's rules: first mapping wins, sequences are
// skipped, block elements the font lacks are drawn, other gaps are blank and reported.
TEST(ConsoleFont, MapsThroughTheUnicodeTable) {
    std::vector<std::uint8_t> psf = {0x36, 0x04, 0x02, 0x10};
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < 16; ++r) psf.push_back(std::uint8_t(g));
    auto put = [&](std::uint16_t u) {
        psf.push_back(std::uint8_t(u));
        psf.push_back(std::uint8_t(u >> 8));
    };
    // clang-format off
    put('A'); put(0xFFFF);                          // glyph 0: A
    put(0xFFFE); put('B'); put(0x0301); put(0xFFFF); // glyph 1: only a sequence
    put(0x00E9); put('B'); put(0xFFFF);              // glyph 2: e acute and B
    put('B'); put(0xFFFF);                           // glyph 3: B again (the first wins)
    // clang-format on
    std::string error;
    auto font = parsePsf1(psf, error);
    ASSERT_TRUE(font) << error;
    std::vector<int> missing;
    auto built = buildCp437Font(*font, &missing);
    EXPECT_EQ(glyph(built, 'A')[5], 0);
    EXPECT_EQ(glyph(built, 'B')[5], 2);
    EXPECT_EQ(glyph(built, 0x82)[5], 2);
    EXPECT_EQ(glyph(built, 0xDF)[0], 0xFF);
    EXPECT_EQ(glyph(built, 0xDF)[15], 0x00);
    EXPECT_EQ(glyph(built, 'C')[5], 0);
    EXPECT_NE(std::find(missing.begin(), missing.end(), 'C'), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), 0xDF), missing.end());

    EXPECT_FALSE(parsePsf1(std::span(psf).first(100), error));
    psf[0] = 0x72;
    EXPECT_FALSE(parsePsf1(psf, error));
}

} // namespace
} // namespace tools::consolefont
