#include "native/memory_platform.h"
#include "unpack/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A block written code by code, each at the width given.
struct BlockWriter {
    std::vector<std::uint8_t> bytes;
    std::uint32_t acc = 0;
    unsigned count = 0;

    explicit BlockWriter(std::uint16_t length) : bytes{std::uint8_t(length), std::uint8_t(length >> 8)} {}
    BlockWriter& code(std::uint16_t value, unsigned width) {
        acc = acc << width | value;
        count += width;
        while (count >= 8) {
            count -= 8;
            bytes.push_back(std::uint8_t(acc >> count));
        }
        acc &= (1u << count) - 1;
        return *this;
    }
    std::vector<std::uint8_t> finish() {
        if (count) bytes.push_back(std::uint8_t(acc << (8 - count)));
        count = 0;
        return bytes;
    }
};

struct Fixture {
    std::unique_ptr<pc::Memory> memory = std::make_unique<pc::Memory>();
    std::unique_ptr<native::MemoryPlatform> platform = std::make_unique<native::MemoryPlatform>(*memory);
    std::unique_ptr<unpack::Unpacker> unpacker = std::make_unique<unpack::Unpacker>(*platform);

    void unpack(const std::vector<std::uint8_t>& block, platform::FarPtr source, platform::FarPtr destination) {
        memory->copyIn(source.segment, source.offset, block);
        unpacker->unpackLzw(source, destination);
    }
    std::vector<std::uint8_t> read(platform::FarPtr at, std::size_t n) {
        std::vector<std::uint8_t> out(n);
        memory->copyOut(at.segment, at.offset, out);
        return out;
    }
};

const std::vector<std::uint8_t> kExampleBlock = {0x07, 0x00, 0x20, 0x90, 0xA0, 0x10, 0x20, 0x00};
const std::vector<std::uint8_t> kAbababa = {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41};

TEST(Unpacker, TheExampleBlockUnpacksToItsSevenBytesAndDefinesItsFourEntries) {
    Fixture f;
    f.memory->write8(0x3000, 7, 0xEE); // the byte after the output stays
    f.unpack(kExampleBlock, {0, 0x2000}, {0, 0x3000});
    EXPECT_EQ(f.read({0, 0x3000}, 7), kAbababa);
    EXPECT_EQ(f.memory->read8(0x3000, 7), 0xEE);

    const unpack::LzwWorkArea& w = f.unpacker->workArea();
    EXPECT_EQ(w.lastIndex, 0x103);
    EXPECT_EQ(w.width, 9);
    EXPECT_EQ(w.bytesWritten, 7);
    EXPECT_EQ(w.dictionary[0x100].prefix, 0x41);
    EXPECT_EQ(w.dictionary[0x100].character, 0x42);
    EXPECT_EQ(w.dictionary[0x102].prefix, 0x100);
    EXPECT_EQ(w.dictionary[0x102].character, 0x41);
    EXPECT_EQ(w.dictionary[0x103].prefix, 0x102);
    EXPECT_EQ(w.dictionary[0x103].character, 0x00);
}

TEST(Unpacker, BothWindowsWrapWithinTheirSegments) {
    struct Case {
        platform::FarPtr source;
        platform::FarPtr destination;
    };
    for (Case c : {Case{{0xFFFA, 0x2000}, {0x0000, 0x5000}}, Case{{0x0000, 0x2000}, {0xFFFC, 0x5000}},
                   Case{{0xFFFF, 0x2000}, {0xFFFF, 0x5000}}}) {
        SCOPED_TRACE(std::to_string(c.source.offset) + " -> " + std::to_string(c.destination.offset));
        Fixture f;
        f.unpack(kExampleBlock, c.source, c.destination);
        EXPECT_EQ(f.read(c.destination, 7), kAbababa);
        // Nothing spilled into the paragraphs right after either segment.
        for (std::uint32_t a = 0x60000; a < 0x60010; ++a) EXPECT_EQ(f.memory->read8(a), 0) << a;
        EXPECT_EQ(f.memory->read8(0x30000), 0);
    }
}

// 257 one-byte codes take the last index past the hole 1FFh (to 200h); at 10 bits the hole is
// then an ordinary code below the last index.
TEST(Unpacker, ACodeNamingAHoleWritesTwoZeroBytesAndStartsWithZero) {
    BlockWriter b(257 + 2 + 2);
    for (int i = 0; i < 257; ++i) b.code(0x041, 9);
    b.code(0x1FF, 9); // escape to 10 bits
    b.code(0x1FF, 10).code(0x201, 10).code(0x000, 10);
    Fixture f;
    f.unpack(b.finish(), {0, 0x2000}, {0, 0x3000});

    // 1FFh: 00 00; then 201h, defined on reading 1FFh as (41h, first byte of 1FFh's string).
    std::vector<std::uint8_t> expected(257 + 4, 0x41);
    expected[257] = expected[258] = expected[260] = 0x00;
    EXPECT_EQ(f.read({0, 0x3000}, expected.size()), expected);
    const unpack::LzwWorkArea& w = f.unpacker->workArea();
    EXPECT_EQ(w.dictionary[0x1FF].prefix, 0);
    EXPECT_EQ(w.dictionary[0x1FF].character, 0);
    EXPECT_EQ(w.dictionary[0x201].prefix, 0x41);
    EXPECT_EQ(w.dictionary[0x201].character, 0x00);
}

TEST(Unpacker, TheAddRuleSkipsTheEscapeIndexOfEachWidth) {
    // 9 bits: the last index runs FFh..1FEh and on to 200h.
    BlockWriter b(256);
    for (int i = 0; i < 256; ++i) b.code(std::uint16_t(i), 9);
    b.code(0, 9);
    Fixture f;
    f.unpack(b.finish(), {0, 0x2000}, {0, 0x3000});
    const unpack::LzwWorkArea& w = f.unpacker->workArea();
    EXPECT_EQ(w.lastIndex, 0x200);
    EXPECT_EQ(w.dictionary[0x1FE].character, 0xFF);
    EXPECT_EQ(w.dictionary[0x1FF].prefix, 0);
    EXPECT_EQ(w.dictionary[0x200].prefix, 0xFF);
    EXPECT_EQ(w.dictionary[0x200].character, 0x00);

    // An escape read while the last index is 2^w - 2 takes the index over the hole itself.
    BlockWriter e(256);
    for (int i = 0; i < 256; ++i) e.code(std::uint16_t(i), 9); // last index 1FEh after these
    e.code(0x1FF, 9).code(0x000, 10);
    Fixture g;
    g.unpack(e.finish(), {0, 0x2000}, {0, 0x3000});
    EXPECT_EQ(g.unpacker->workArea().lastIndex, 0x200);
    EXPECT_EQ(g.unpacker->workArea().width, 10);
    EXPECT_EQ(g.unpacker->workArea().dictionary[0x200].prefix, 0xFF);
}

// Byte codes b(i) = i mod 256, widened to 12 bits after the first: the 3840 adds run the last index
// up to FFEh and the dictionary is full; FFEh = (FEh, FFh).
TEST(Unpacker, AFullDictionaryKeepsTwelveBitCodesAndAddsNothingMore) {
    BlockWriter b(3841 + 6);
    b.code(0x000, 9).code(0x1FF, 9).code(0x3FF, 10).code(0x7FF, 11);
    for (int i = 1; i <= 3840; ++i) b.code(std::uint16_t(i & 0xFF), 12);
    b.code(0xFFE, 12).code(0x100, 12).code(0xFFE, 12).code(0x000, 12);
    Fixture f;
    f.unpack(b.finish(), {0, 0x2000}, {0, 0x3000});

    std::vector<std::uint8_t> tail = f.read({3841, 0x3000}, 6);
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0xFE, 0xFF, 0x00, 0x01, 0xFE, 0xFF}));
    const unpack::LzwWorkArea& w = f.unpacker->workArea();
    EXPECT_EQ(w.lastIndex, 0xFFF);
    EXPECT_EQ(w.width, 12);
    EXPECT_EQ(w.dictionary[0xFFE].prefix, 0xFE);
    EXPECT_EQ(w.dictionary[0xFFE].character, 0xFF);
    EXPECT_EQ(w.dictionary[0xFFF].prefix, 0);
    EXPECT_EQ(w.dictionary[0xFFF].character, 0);
    EXPECT_EQ(w.dictionary[0x100].prefix, 0x00); // the codes after the fill did not redefine it
    EXPECT_EQ(w.dictionary[0x100].character, 0x01);
}

TEST(Unpacker, TheLastStringRunsPastTheLengthAndTheFirstIsAlwaysWritten) {
    // Length 5, but the strings are 1 + 1 + 2 + 3 bytes: all seven are written, and no more.
    BlockWriter b(5);
    b.code(0x041, 9).code(0x042, 9).code(0x100, 9).code(0x102, 9).code(0x000, 9).code(0x103, 9);
    Fixture f;
    f.memory->write8(0x3000, 7, 0xEE);
    f.unpack(b.finish(), {0, 0x2000}, {0, 0x3000});
    EXPECT_EQ(f.read({0, 0x3000}, 8), (std::vector<std::uint8_t>{0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0xEE}));
    EXPECT_EQ(f.unpacker->workArea().bytesWritten, 7);

    // Length 0 still writes the first code's string.
    BlockWriter z(0);
    z.code(0x055, 9).code(0x000, 9);
    Fixture g;
    g.unpack(z.finish(), {0, 0x2000}, {0, 0x3000});
    EXPECT_EQ(g.memory->read8(0x3000, 0), 0x55);
    EXPECT_EQ(g.memory->read8(0x3000, 1), 0x00);
}

// Malformed blocks: whatever they yield, the unpack ends, and nothing changes but the
// destination's 64 KB and the work area.
struct Malformed {
    std::string name;
    std::vector<std::uint8_t> block;
};

std::vector<Malformed> malformedBlocks() {
    std::vector<Malformed> cases;
    // 101h read while the last index is FFh, then 102h: entry 101h becomes its own prefix.
    cases.push_back({"prefix loop", BlockWriter(0xFFFF).code(0x041, 9).code(0x101, 9).code(0x102, 9).finish()});
    cases.push_back({"codes far above the next index",
                     BlockWriter(0xFFFF).code(0x1F0, 9).code(0x1FF, 9).code(0x3F0, 10).code(0x1FE, 10).finish()});
    cases.push_back({"ends early", BlockWriter(0xFFFF).code(0x041, 9).code(0x042, 9).finish()});
    std::vector<std::uint8_t> ones(64, 0xFF);
    cases.push_back({"all bits set: widths past 12", ones});
    cases.push_back({"escape of 12 bits", BlockWriter(600)
                                              .code(0x041, 9)
                                              .code(0x1FF, 9)
                                              .code(0x3FF, 10)
                                              .code(0x7FF, 11)
                                              .code(0xFFF, 12)
                                              .code(0xFFF, 12)
                                              .code(0x100, 12)
                                              .finish()});
    std::mt19937 random(1993);
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> block(2 + random() % 200);
        for (auto& byte : block) byte = std::uint8_t(random());
        cases.push_back({"random " + std::to_string(i), block});
    }
    return cases;
}

TEST(Unpacker, MalformedBlocksTouchNothingOutsideTheDestinationWindow) {
    constexpr std::uint16_t kSource = 0x2000, kDestination = 0x4000;
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(0x10000);
    for (auto& byte : noise) byte = std::uint8_t(random());
    for (const Malformed& c : malformedBlocks()) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The stream runs on into noise, and past the end of its segment to its start.
        f.memory->copyIn(kSource, 0, noise);
        // Stale entries from an earlier unpack must not matter either.
        f.unpack(malformedBlocks()[1].block, {0xFF00, kSource}, {0, kDestination});
        f.memory->copyIn(kSource, 0xFF00, c.block);
        std::vector<std::uint8_t> before(f.memory->ram().begin(), f.memory->ram().end());
        f.unpacker->unpackLzw({0xFF00, kSource}, {0x8000, kDestination});
        std::vector<std::uint8_t> after(f.memory->ram().begin(), f.memory->ram().end());
        // Blank out the destination window; everything else must be as it was.
        std::fill(before.begin() + 0x40000, before.begin() + 0x50000, 0);
        std::fill(after.begin() + 0x40000, after.begin() + 0x50000, 0);
        EXPECT_TRUE(before == after);
        EXPECT_LE(f.unpacker->workArea().width, 12);
        EXPECT_LE(f.unpacker->workArea().lastIndex, 0xFFF);
    }
}

TEST(Unpacker, TheFreeEntryUnpacksOnAFreshMemory) {
    auto memory = std::make_unique<pc::Memory>();
    memory->copyIn(0x1000, 0x10, kExampleBlock);
    native::MemoryPlatform platform(*memory);
    unpack::unpackLzw(platform, {0x10, 0x1000}, {0x20, 0x1000});
    std::vector<std::uint8_t> out(7);
    memory->copyOut(0x1000, 0x20, out);
    EXPECT_EQ(out, kAbababa);
}

} // namespace
