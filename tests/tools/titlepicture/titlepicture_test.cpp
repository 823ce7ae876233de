/*
 * Follows the title picture from its generator through the packed block to the pieces that the
 * title screens show. The committed block must equal a fresh packing and must unpack to the
 * generator's planes in emulated memory. The last test works on unpacked pixels, 640 to a row with
 * one value each, and ties the screens' cut-outs to the generator's list of lines.
 */
#include "effects/title/title.h"
#include "native/memory_platform.h"
#include "tests/tools/source.h"
#include "tools/lzwpack/lzwpack.h"
#include "tools/titlepicture/titlepicture.h"
#include "unpack/lzw.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace tp = tools::titlepicture;

TEST(TitlePicture, TheCommittedBlockIsWhatTheGeneratorMakes) {
    std::vector<std::uint8_t> block = velquist::test::readSourceFile("data/title_picture.lzw");
    ASSERT_FALSE(block.empty());
    EXPECT_TRUE(block == tools::lzwpack::pack(tp::buildTitlePicture()))
        << "rebuild data/title_picture.lzw with the titlepicture tool";
}

TEST(TitlePicture, UnpacksToThreePlanesAndFillsTheDictionaryOnTheWay) {
    std::vector<std::uint8_t> block = velquist::test::readSourceFile("data/title_picture.lzw");
    auto memory = std::make_unique<pc::Memory>();
    // copyIn takes the segment first, while the far pointers given to unpackLzw hold the offset
    // first.
    memory->copyIn(0x1000, 0, block);
    native::MemoryPlatform platform(*memory);
    auto unpacker = std::make_unique<unpack::Unpacker>(platform);
    unpacker->unpackLzw({0, 0x1000}, {0, 0x3000});
    // Three planes of 140 rows, 80 bytes a row.
    std::vector<std::uint8_t> planes(33600);
    memory->copyOut(0x3000, 0, planes);
    EXPECT_TRUE(planes == tp::buildTitlePicture());
    // The unpacker writes whole strings and can run past the length, so an exact count shows that
    // the last string ends on the picture's last byte.
    EXPECT_EQ(unpacker->workArea().bytesWritten, 33600);
    EXPECT_EQ(unpacker->workArea().lastIndex, 0xFFF);
    EXPECT_EQ(unpacker->workArea().width, 12);
}

// Start and width must match the same line; a block that cuts only part of a line is not a piece.
bool isPiece(std::uint16_t source, std::uint16_t width) {
    for (const tp::TitleLine& l : tp::kTitleLines)
        if (l.source == source && l.widthBytes == width) return true;
    return false;
}

TEST(TitlePicture, HoldsALineOfLetteringInEveryPieceTheScreensCut) {
    // A set, so that a piece used by several blocks counts once against the list of lines.
    std::set<std::uint16_t> cut;
    for (const auto& b : effects::TitleScreens::firstScreenBlocks) cut.insert(b.source);
    for (const auto& b : effects::TitleScreens::secondScreenBlocks) cut.insert(b.source);
    for (const auto& b : effects::TitleScreens::firstScreenBlocks) EXPECT_TRUE(isPiece(b.source, b.width)) << b.source;
    for (const auto& b : effects::TitleScreens::secondScreenBlocks) EXPECT_TRUE(isPiece(b.source, b.width)) << b.source;
    EXPECT_EQ(cut.size(), tp::kTitleLines.size()) << "every line is shown";

    std::vector<std::uint8_t> pixels = tp::renderPixels();
    std::vector<bool> inPiece(pixels.size(), false);
    for (const tp::TitleLine& l : tp::kTitleLines) {
        SCOPED_TRACE(std::string(l.text));
        // A source is a byte offset into a plane with 8 pixels to the byte: 80 * 34 + 2 gives top
        // 34 and left 16.
        int top = l.source / 80, left = l.source % 80 * 8, width = l.widthBytes * 8;
        // The bounds start inverted, so a piece without lettering fails the limits below.
        int firstColumn = width, lastColumn = -1, firstRow = 34, lastRow = -1;
        std::set<int> values;
        for (int y = 0; y < 34; ++y)
            for (int x = 0; x < width; ++x) {
                std::size_t at = std::size_t((top + y) * 640 + left + x);
                inPiece[at] = true;
                std::uint8_t v = pixels[at];
                values.insert(v);
                if (v >= 4) {
                    firstColumn = std::min(firstColumn, x), lastColumn = std::max(lastColumn, x);
                    firstRow = std::min(firstRow, y), lastRow = std::max(lastRow, y);
                }
            }
        // Faces, bevel, rim and shadow; nothing in the black values 1-3.
        EXPECT_EQ(values, (std::set<int>{0, 4, 5, 6, 7}));
        // The lettering fills the piece, leaving a few pixels at each side.
        EXPECT_LE(firstColumn, 6);
        // At most 6 columns may stay empty on the right, as on the left: for a width of 80 the
        // last lit column is 73 or more.
        EXPECT_GE(lastColumn, width - 7);
        EXPECT_LE(firstRow, 2);
        EXPECT_GE(lastRow, 31);
    }
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (!inPiece[i]) {
            // Stops at the first stray pixel instead of reporting every one.
            ASSERT_EQ(pixels[i], 0) << "outside every piece at row " << i / 640 << " column " << i % 640;
        }
}

} // namespace
