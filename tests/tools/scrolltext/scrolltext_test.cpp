#include "tests/tools/source.h"
#include "tools/finalefont/finalefont.h"
#include "tools/scrolltext/scrolltext.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tools::scrolltext;
using tools::finalefont::kAlphabet;

using velquist::test::readSource;

TEST(ScrollText, CommittedTextIsTheGeneratorsOutput) {
    const std::string committed = readSource("data/scroll_text.bin");
    const auto built = buildScrollText(readSource("tools/scrolltext/credits.txt"));
    EXPECT_EQ(std::vector<std::uint8_t>(committed.begin(), committed.end()), built);
    ASSERT_EQ(built.size(), 326u);
    EXPECT_EQ(built.back(), 0);
    for (std::size_t i = 0; i + 1 < built.size(); ++i)
        EXPECT_TRUE(built[i] == ' ' || kAlphabet.find(char(built[i])) != std::string_view::npos) << i;
}

// The scroller's rule: a glyph of w columns takes w - 1 rows and 4 blank ones, anything else 17.
TEST(ScrollText, RowsFollowTheFontsWidths) {
    struct Case {
        const char* text;
        int rows;
    };
    for (const Case& c : {Case{"", 4}, Case{"A", 38}, Case{" ", 21}, Case{"a", 21}, Case{"I.", 32}, Case{"MW", 104}})
        EXPECT_EQ(rowsOfText(c.text), c.rows) << c.text;
}

// 8,949 rows: more than the 8,400 the finale's 1,200 frames produce, so the text never starts
// again; and its last letter has crossed the 232-row strip before the scroller stops.
TEST(ScrollText, CreditsFillTheirRowsAndAreReadToTheEnd) {
    const std::string text = parseCredits(readSource("tools/scrolltext/credits.txt"));
    EXPECT_EQ(text.size(), 325u);
    EXPECT_EQ(rowsOfText(text), 8949);
    const std::size_t last = text.find_last_not_of(' ');
    EXPECT_LE(rowsOfText(text.substr(0, last + 1)), 8400 - 232);
}

TEST(ScrollText, MalformedCreditsAreRefused) {
    const char* bad[] = {
        "SHORT TEXT\n",  // not 325 characters
        "NINETEEN 93\n", // digits have no glyph
        "A\n~x\nB\n",    // a pause without a count
    };
    for (const char* source : bad) EXPECT_THROW(buildScrollText(source), std::runtime_error) << source;
    EXPECT_EQ(parseCredits("# note\nAB\n~3\nC\nD\n~2\n"), "AB   C D  ");
}

} // namespace
