/*
 * Checks real-mode addressing (segment times 16 plus offset, cut to 20 bits), the byte order of
 * words and far pointers, and the ROM and video areas that do not act as RAM.
 */
#include "pc/memory.h"

#include <gtest/gtest.h>

namespace {

TEST(Memory, LinearAddressesWrapAtOneMegabyte) {
    EXPECT_EQ(pc::Memory::linear(0xFFFF, 0x0010), 0x00000u);
    EXPECT_EQ(pc::Memory::linear(0xFFFF, 0x000F), 0xFFFFFu);
    // 12340h + 5678h = 179B8h, well below the wrap.
    EXPECT_EQ(pc::Memory::linear(0x1234, 0x5678), 0x179B8u);

    pc::Memory mem;
    // FFFF0h + 15h = 100005h, which loses its top bit and lands on byte 5.
    mem.write8(0xFFFF, 0x0015, 0xAB);
    EXPECT_EQ(mem.read8(0x0000, 0x0005), 0xAB);
}

TEST(Memory, WordsAreLittleEndianAndWrapWithinTheirSegment) {
    pc::Memory mem;
    mem.write16(0x2000, 0xFFFF, 0xBEEF);
    EXPECT_EQ(mem.read8(0x2000, 0xFFFF), 0xEF);
    EXPECT_EQ(mem.read8(0x2000, 0x0000), 0xBE); // not 0x30000
    EXPECT_EQ(mem.read8(0x3000, 0x0000), 0x00);
    EXPECT_EQ(mem.read16(0x2000, 0xFFFF), 0xBEEF);
}

TEST(Memory, FarPointersAreOffsetThenSegment) {
    pc::Memory mem;
    mem.writeFar(0, 0x08 * 4, pc::FarPtr{0x1234, 0xF000});
    EXPECT_EQ(mem.read16(0, 0x20), 0x1234);
    EXPECT_EQ(mem.read16(0, 0x22), 0xF000);
    EXPECT_EQ(mem.readFar(0, 0x20), (pc::FarPtr{0x1234, 0xF000}));
}

TEST(Memory, TheRomAreaIgnoresWritesAndTheVideoWindowIsNotRam) {
    pc::Memory mem; // no video device attached: the window floats
    // The ROM byte stays 00h because the write is dropped, while the unattached window reads as
    // FFh.
    mem.write8(0xF000, 0x0000, 0x55);
    EXPECT_EQ(mem.read8(0xF000, 0x0000), 0x00);
    mem.write8(0xA000, 0x0000, 0x55);
    EXPECT_EQ(mem.read8(0xA000, 0x0000), 0xFF);
}

} // namespace
