#include "native/memory_platform.h"
#include "tools/lzwpack/lzwpack.h"
#include "unpack/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kBlockSegment = 0x1000;
constexpr std::uint16_t kOutSegment = 0x3000;

struct RoundTrip {
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> out;
    unpack::LzwWorkArea work;
};

RoundTrip roundTrip(const std::vector<std::uint8_t>& in) {
    RoundTrip r;
    r.block = tools::lzwpack::pack(in);
    auto memory = std::make_unique<pc::Memory>();
    memory->copyIn(kBlockSegment, 0, r.block);
    native::MemoryPlatform platform(*memory);
    auto unpacker = std::make_unique<unpack::Unpacker>(platform);
    unpacker->unpackLzw({0, kBlockSegment}, {0, kOutSegment});
    r.out.resize(in.size());
    memory->copyOut(kOutSegment, 0, r.out);
    r.work = unpacker->workArea();
    return r;
}

TEST(LzwPack, TheExampleTextPacksToItsEightByteBlock) {
    std::vector<std::uint8_t> text = {'A', 'B', 'A', 'B', 'A', 'B', 'A'};
    EXPECT_EQ(tools::lzwpack::pack(text), (std::vector<std::uint8_t>{0x07, 0x00, 0x20, 0x90, 0xA0, 0x10, 0x20, 0x00}));
}

TEST(LzwPack, RefusesEmptyOversizedAndUnfittingInput) {
    EXPECT_THROW(tools::lzwpack::pack({}), std::invalid_argument);
    std::vector<std::uint8_t> big(0x10000, 1);
    EXPECT_THROW(tools::lzwpack::pack(big), std::invalid_argument);
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(50000);
    for (auto& b : noise) b = std::uint8_t(random());
    EXPECT_THROW(tools::lzwpack::pack(noise), std::length_error);
}

// Inputs of the kinds the show packs and the kinds that stress the format: noise (the dictionary
// fills fast with short strings), runs (long strings, the KwKwK case), few symbols, repeated
// structures like picture rows and module patterns.
std::vector<std::uint8_t> makeInput(int kind, std::size_t size, std::mt19937& random) {
    std::vector<std::uint8_t> v(size);
    switch (kind) {
    case 0:
        for (auto& b : v) b = std::uint8_t(random());
        break;
    case 1:
        for (auto& b : v) b = 0xAA;
        break;
    case 2:
        for (auto& b : v) b = std::uint8_t(random() % 3 == 0 ? 0xFF : 0x00);
        break;
    case 3:
        for (std::size_t i = 0; i < size; ++i) v[i] = std::uint8_t((i % 80) < 20 ? i / 80 : (i * 7) % 5);
        break;
    case 4: {
        std::uint8_t b = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (random() % 97 == 0) b = std::uint8_t(random());
            v[i] = b;
        }
        break;
    }
    default:
        for (std::size_t i = 0; i < size; ++i) v[i] = std::uint8_t(random() % 8 ? (i & 0x1F) : random());
        break;
    }
    return v;
}

TEST(LzwPack, RandomAndStructuredInputsUnpackToThemselves) {
    std::mt19937 random(42);
    std::vector<std::size_t> sizes = {1,    2,    3,    4,    7,    8,     255,   256,   257,   511,   512,  1000,
                                      3839, 3840, 3841, 4096, 9999, 20000, 33600, 40000, 57992, 65534, 65535};
    for (int i = 0; i < 10; ++i) sizes.push_back(1 + random() % 65535);
    for (std::size_t size : sizes) {
        for (int kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind));
            // Noise packs to 12-bit codes of hardly more than a byte each: beyond some 46,000
            // bytes its block no longer fits in a segment.
            std::size_t n = kind == 0 ? std::min<std::size_t>(size, 40000) : size;
            std::vector<std::uint8_t> in = makeInput(kind, n, random);
            RoundTrip r = roundTrip(in);
            ASSERT_EQ(r.out, in);
            EXPECT_EQ(r.work.bytesWritten, std::uint16_t(n)); // exactly: no string runs past the end
        }
    }
}

// The dictionary fills without storing into a hole.
TEST(LzwPack, NoiseFillsTheDictionaryAndLeavesTheHolesEmpty) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> in = makeInput(0, 20000, random);
    RoundTrip r = roundTrip(in);
    EXPECT_EQ(r.work.lastIndex, 0xFFF);
    EXPECT_EQ(r.work.width, 12);
    for (std::uint16_t hole : {0x1FF, 0x3FF, 0x7FF, 0xFFF}) {
        EXPECT_EQ(r.work.dictionary[hole].prefix, 0) << hole;
        EXPECT_EQ(r.work.dictionary[hole].character, 0) << hole;
    }
}

} // namespace
