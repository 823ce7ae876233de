// The string instructions of the native back-end: the elements one after another, wrapping in
// their segments as a 16-bit REP MOVS or STOS does, at the bus cost of the same single accesses.
#include "native/machine_platform.h"
#include "native/memory_platform.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

using platform::FarPtr;

TEST(BlockOperations, MoveBytesReadsEachByteBeforeItWritesItAndWrapsInTheSegment) {
    pc::Memory memory;
    native::MemoryPlatform p{memory};
    for (std::uint16_t i = 0; i < 4; ++i) p.write8(0x2000, std::uint16_t(0xFFFE + i), std::uint8_t(0x10 + i));
    // Overlapping by one, forwards: the first byte runs through the whole run, as REP MOVSB does.
    p.moveBytes({0xFFFF, 0x2000}, {0xFFFE, 0x2000}, 3);
    EXPECT_EQ(p.read8(0x2000, 0xFFFE), 0x10);
    EXPECT_EQ(p.read8(0x2000, 0xFFFF), 0x10);
    EXPECT_EQ(p.read8(0x2000, 0x0000), 0x10);
    EXPECT_EQ(p.read8(0x2000, 0x0001), 0x10);
    EXPECT_EQ(p.read8(0x3000, 0x0000), 0x00); // the segment's end wraps, not into the next 64 KB
}

TEST(BlockOperations, StoresFillTheirRunAndWrapInTheSegment) {
    pc::Memory memory;
    native::MemoryPlatform p{memory};
    p.storeWords({0xFFFC, 0x2000}, 0xBEEF, 3);
    EXPECT_EQ(p.read16(0x2000, 0xFFFC), 0xBEEF);
    EXPECT_EQ(p.read16(0x2000, 0xFFFE), 0xBEEF);
    EXPECT_EQ(p.read16(0x2000, 0x0000), 0xBEEF);
    EXPECT_EQ(p.read8(0x2000, 0x0002), 0x00);
    p.storeBytes({0xFFFF, 0x2000}, 0x5A, 2);
    EXPECT_EQ(p.read8(0x2000, 0xFFFF), 0x5A);
    EXPECT_EQ(p.read8(0x2000, 0x0000), 0x5A);
    EXPECT_EQ(p.read8(0x2000, 0x0001), 0xBE);
}

TEST(BlockOperations, MoveDwordsStoresTheProgramsBytesInOrder) {
    pc::Memory memory;
    native::MemoryPlatform p{memory};
    const std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    p.moveDwords({0x0010, 0x2000}, bytes.data(), 2);
    EXPECT_EQ(p.read32(0x2000, 0x0010), 0x04030201u);
    EXPECT_EQ(p.read32(0x2000, 0x0014), 0x08070605u);
    EXPECT_EQ(p.read8(0x2000, 0x0018), 0x00);
}

// Each operation against the loop of single accesses it stands for, on the VGA in the unchained
// mode's write mode 1 (a latch copy) and mode 0: the same planes and the same time on the clock.
TEST(BlockOperations, OnTheVideoWindowTheyCostWhatTheirSingleAccessesCost) {
    struct Case {
        const char* name;
        std::function<void(platform::Platform&)> block;
        std::function<void(platform::Platform&)> single;
    };
    const std::array<std::uint8_t, 64> picture = [] {
        std::array<std::uint8_t, 64> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::uint8_t(i * 7 + 3);
        return a;
    }();
    const Case cases[] = {
        {"moveBytes",
         [](platform::Platform& p) {
             p.moveBytes({0x0100, 0xA000}, {0x0000, 0xA000}, 80);
         },
         [](platform::Platform& p) {
             for (std::uint16_t i = 0; i < 80; ++i) p.write8(0xA000, std::uint16_t(0x100 + i), p.read8(0xA000, i));
         }},
        {"storeBytes",
         [](platform::Platform& p) {
             p.storeBytes({0x0203, 0xA000}, 0x42, 77);
         },
         [](platform::Platform& p) {
             for (std::uint16_t i = 0; i < 77; ++i) p.write8(0xA000, std::uint16_t(0x203 + i), 0x42);
         }},
        {"storeWords",
         [](platform::Platform& p) {
             p.storeWords({0x0301, 0xA000}, 0x1234, 40);
         },
         [](platform::Platform& p) {
             for (std::uint16_t i = 0; i < 40; ++i) p.write16(0xA000, std::uint16_t(0x301 + 2 * i), 0x1234);
         }},
        {"moveBytes from the program's data",
         [&](platform::Platform& p) {
             p.moveBytes({0x0501, 0xA000}, picture.data(), 61);
         },
         [&](platform::Platform& p) {
             for (std::uint16_t i = 0; i < 61; ++i) p.write8(0xA000, std::uint16_t(0x501 + i), picture[i]);
         }},
        {"moveDwords",
         [&](platform::Platform& p) {
             p.moveDwords({0x0400, 0xA000}, picture.data(), 16);
         },
         [&](platform::Platform& p) {
             for (std::uint16_t i = 0; i < 16; ++i)
                 p.write32(0xA000, std::uint16_t(0x400 + 4 * i),
                           picture[4 * i] | std::uint32_t(picture[4 * i + 1]) << 8 |
                               std::uint32_t(picture[4 * i + 2]) << 16 | std::uint32_t(picture[4 * i + 3]) << 24);
         }},
    };
    for (const Case& c : cases) {
        for (std::uint8_t mode : {0x40, 0x41}) {
            SCOPED_TRACE(std::string(c.name) + (mode == 0x41 ? ", write mode 1" : ", write mode 0"));
            auto run = [&](const std::function<void(platform::Platform&)>& body) {
                auto m = std::make_unique<pc::Machine>();
                native::MachinePlatform p{*m, 0x1000};
                platform::Regs r;
                r.ax = 0x13;
                p.intr(0x10, r);
                p.out16(0x3C4, 0x0604); // unchained
                p.out16(0x3C4, 0x0F02);
                for (std::uint16_t i = 0; i < 0x600; ++i) p.write8(0xA000, i, std::uint8_t(i ^ i >> 3));
                p.out16(0x3CE, std::uint16_t(mode << 8 | 0x05));
                const pc::Time start = m->now();
                body(p);
                const pc::Time spent = m->now() - start;
                p.out16(0x3CE, 0x4005);
                std::vector<std::uint8_t> planes;
                for (int plane = 0; plane < 4; ++plane) {
                    p.out16(0x3CE, std::uint16_t(plane << 8 | 0x04));
                    for (std::uint16_t i = 0; i < 0x600; ++i) planes.push_back(p.read8(0xA000, i));
                }
                return std::pair{spent, planes};
            };
            auto [blockTime, blockPlanes] = run(c.block);
            auto [singleTime, singlePlanes] = run(c.single);
            EXPECT_GT(blockTime, 0);
            EXPECT_EQ(blockTime, singleTime);
            EXPECT_EQ(blockPlanes, singlePlanes);
        }
    }
}

} // namespace
