#include "tools/mzexe/mzexe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

std::uint16_t field(const std::vector<std::uint8_t>& exe, std::size_t at) {
    return std::uint16_t(exe[at] | exe[at + 1] << 8);
}

std::vector<std::uint8_t> imageOf(std::size_t bytes) {
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i) image[i] = std::uint8_t(i * 7 + 1);
    return image;
}

// How DOS loads an MZ file: the load module is the file past the header, as the page fields
// give its size, in whole paragraphs, followed by the minimum allocation.
struct Loaded {
    std::vector<std::uint8_t> module;
    std::uint32_t minimumBytes;
};
Loaded load(const std::vector<std::uint8_t>& exe) {
    std::uint32_t pages = field(exe, 4), last = field(exe, 2);
    std::uint32_t fileBytes = last ? (pages - 1) * 512 + last : pages * 512;
    std::uint32_t header = field(exe, 8) * 16u;
    std::vector<std::uint8_t> module(exe.begin() + header, exe.begin() + fileBytes);
    return {module, std::uint32_t((module.size() + 15) / 16 * 16 + field(exe, 0x0A) * 16u)};
}

TEST(MzExe, HeaderGivesTheLoaderTheImageItsEntryAndItsStack) {
    struct Case {
        std::size_t imageBytes;
        std::uint32_t memoryBytes;
    };
    // Image sizes around the 512-byte page: exactly two pages with the header, one byte over,
    // and a large image with zeroed data and stack beyond it.
    for (Case c : {Case{0x3E0, 0x3E0 + 0x2000}, Case{0x3E1, 0x3E1 + 15}, Case{0x12340, 0x12340 + 0x100}}) {
        SCOPED_TRACE(c.imageBytes);
        // The stack DOS enters with, at the end of the program's memory.
        std::uint32_t stackSegment = (c.memoryBytes - 0x100) & ~15u;
        std::uint16_t stackTop = std::uint16_t(c.memoryBytes - stackSegment);
        mzexe::ImageLayout layout{0x120, 0x0004, stackSegment, stackTop, c.memoryBytes};
        std::vector<std::uint8_t> image = imageOf(c.imageBytes);
        std::vector<std::uint8_t> exe = mzexe::buildExe(layout, image);

        EXPECT_EQ(exe[0], 'M');
        EXPECT_EQ(exe[1], 'Z');
        EXPECT_EQ(exe.size(), 32 + c.imageBytes);
        Loaded loaded = load(exe);
        EXPECT_EQ(loaded.module, image);
        // Enough memory for the whole program, to the paragraph.
        EXPECT_GE(loaded.minimumBytes, c.memoryBytes);
        EXPECT_LT(loaded.minimumBytes, c.memoryBytes + 32);
        EXPECT_EQ(field(exe, 0x06), 0); // no relocations
        EXPECT_EQ(field(exe, 0x16), 0x12);
        EXPECT_EQ(field(exe, 0x14), 0x0004);
        EXPECT_EQ(field(exe, 0x0E), stackSegment / 16);
        EXPECT_EQ(field(exe, 0x10), stackTop);
        EXPECT_EQ(field(exe, 0x0C), 0xFFFF);
    }
}

TEST(MzExe, LayoutsTheFormCannotHoldAreRefused) {
    std::vector<std::uint8_t> image = imageOf(0x400);
    struct Case {
        const char* what;
        mzexe::ImageLayout layout;
    };
    for (const Case& c : {
             Case{"code segment off a paragraph", {0x108, 0, 0x300, 0x100, 0x800}},
             Case{"code past the image", {0x400, 0, 0x300, 0x100, 0x800}},
             Case{"stack past the program", {0x100, 0, 0x800, 0x100, 0x800}},
             Case{"memory below the image", {0x100, 0, 0x300, 0x100, 0x3FF}},
             Case{"more than conventional memory", {0x100, 0, 0x300, 0x100, 0xA0001}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(mzexe::buildExe(c.layout, image), std::runtime_error);
    }
}

TEST(MzExe, LayoutRecordIsReadFieldByFieldAndNeedsItsMagic) {
    std::vector<std::uint8_t> record = {'V',  'Q',  'M', 'Z', 0x20, 0x01, 0, 0, 0x04, 0,    0, 0, 0x00, 0x03, 0, 0,
                                        0xF0, 0xFF, 0,   0,   0x00, 0xC0, 1, 0, 0x40, 0x23, 1, 0, 0,    0,    0, 0};
    std::uint32_t imageBytes = 0;
    mzexe::ImageLayout l = mzexe::readLayoutRecord(record, imageBytes);
    EXPECT_EQ(l.codeOffset, 0x120u);
    EXPECT_EQ(l.entry, 0x0004);
    EXPECT_EQ(l.stackOffset, 0x300u);
    EXPECT_EQ(l.stackTop, 0xFFF0);
    EXPECT_EQ(l.memoryBytes, 0x1C000u);
    EXPECT_EQ(imageBytes, 0x12340u);

    record[0] = 'X';
    EXPECT_THROW(mzexe::readLayoutRecord(record, imageBytes), std::runtime_error);
    EXPECT_THROW(mzexe::readLayoutRecord(std::vector<std::uint8_t>(record.begin(), record.begin() + 16), imageBytes),
                 std::runtime_error);
}

} // namespace
