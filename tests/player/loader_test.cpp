// The module loader, from memory: tags, sample records, card memory layout, the pattern block.
#include "fixture.h"

namespace player::test {
namespace {

// Three one-shot samples of 1644, 902 and 1492 bytes and an empty fourth, two patterns: the form
// of the show's own module.
ModuleBuilder showShaped() {
    ModuleBuilder b;
    b.sample(1, {822, 64}).sample(2, {451, 48}).sample(3, {746, 56}).orders({0, 1, 1});
    return b;
}

TEST(LoadFromMemory, PlacesSamplesOneAfterAnotherAndMovesThePatternsDown) {
    Rig rig;
    ASSERT_TRUE(rig.init());
    std::vector<std::uint8_t> module = showShaped().bytes();
    // Start the module 5 bytes into a block so that the patterns move to the next paragraph.
    std::vector<std::uint8_t> padded(5 + module.size(), 0xEE);
    std::copy(module.begin(), module.end(), padded.begin() + 5);
    std::uint16_t segment = rig.place(padded);
    LoadResult r = rig.player.playerLoad(kLoadMemory, {5, segment}, 0);
    ASSERT_TRUE(r.ok) << int(r.error);
    EXPECT_EQ(r.cardEnd, 4038u);
    EXPECT_EQ(r.patternParagraphs, 128);

    const auto& t = rig.s().sampleTable;
    EXPECT_EQ(t[0].cardStart, 0u);
    EXPECT_EQ(t[1].cardStart, 1644u);
    EXPECT_EQ(t[2].cardStart, 2546u);
    EXPECT_EQ(t[2].cardEnd, 4037u);
    EXPECT_EQ(t[0].rateFactor, 43692u);
    EXPECT_EQ(t[3].length, 0u);
    EXPECT_EQ(t[3].rateFactor, 0u);
    EXPECT_EQ(rig.s().outputRate, 44100u);
    // The bytes in card memory are the module's, unchanged, sample after sample.
    for (std::uint32_t a : {0u, 1643u, 1644u, 2545u, 2546u, 4037u})
        EXPECT_EQ(rig.card.dram(a), module[1084 + 2048 + a]) << a;
    EXPECT_EQ(rig.card.dramWrites, 4038u);
    // Pattern 0 now starts at the paragraph after the module's first byte.
    EXPECT_EQ(rig.s().patternBlock, (std::uint32_t(segment) << 4) + 16);
    for (std::uint32_t i : {0u, 1u, 2047u})
        EXPECT_EQ(rig.m.memory().read8((std::uint32_t(segment) << 4) + 16 + i), module[1084 + i]) << i;
    EXPECT_EQ(rig.demo().orderPosition, 0xFF);
    EXPECT_EQ(rig.demo().rowOffset, 1024 - 16);
    EXPECT_EQ(rig.s().panTable[0], 0x6C);
    EXPECT_EQ(rig.s().panTable[1], 0x94);
}

TEST(LoadFromMemory, SampleHeadersBecomeRecords) {
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {100, 70, 0, 1})          // volume above 64; loop start 0 and length 1: no loop
        .sample(2, {400, 30, 10, 1000})   // loop capped at the length
        .sample(3, {100, 30, 10, 0})      // loop of no length: plays once
        .sample(5, {50, 20, 0, 0, 0x0F}); // after an empty sample 4; finetune -1
    ASSERT_TRUE(rig.loadMemory(b).ok);
    const auto& t = rig.s().sampleTable;
    EXPECT_EQ(t[0].volume, 64);
    EXPECT_EQ(t[0].loopEnd, 0u);
    EXPECT_EQ(t[0].mode, 0);
    EXPECT_EQ(t[1].loopStart, 20u);
    EXPECT_EQ(t[1].loopEnd, 800u);
    EXPECT_EQ(t[1].cardLoopStart, 200u + 20);
    EXPECT_EQ(t[1].cardEnd, 200u + 799);
    EXPECT_EQ(t[1].mode, 0x08);
    EXPECT_EQ(t[2].loopEnd, 0u);
    EXPECT_EQ(t[3].length, 0u);
    EXPECT_EQ(t[4].cardStart, 200u + 800 + 200);
    EXPECT_EQ(t[4].finetune, -1);
    EXPECT_EQ(t[4].source - t[0].source, 200u + 800 + 200);
}

TEST(LoadFromMemory, TagsGiveChannelsAndSampleHeaders) {
    struct Case {
        const char* tag;
        int channels; // 0: refused
        int samples;
    };
    const Case cases[] = {
        {"M.K.", 4, 31}, {"N.T.", 4, 15},  {"FLT4", 4, 31},  {"6CHN", 6, 31},  {"FLT8", 8, 31},
        {"8CHN", 8, 31}, {"16CH", 16, 31}, {"32CH", 32, 31}, {"12CH", 12, 31}, {"00CH", 0, 0},
        {"40CH", 0, 0},  {"XYCH", 0, 0},   {"M!K!", 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        ModuleBuilder b(c.tag, c.channels ? c.channels : 4);
        b.sample(16, {10, 64}); // read only with 31 headers
        LoadResult r = rig.loadMemory(b);
        EXPECT_EQ(r.ok, c.channels != 0) << c.tag;
        if (!r.ok) {
            EXPECT_EQ(r.error, kErrorFormat) << c.tag;
            EXPECT_EQ(rig.card.dramWrites, 0u) << c.tag;
            continue;
        }
        EXPECT_EQ(rig.s().moduleInfo.channelCount, c.channels) << c.tag;
        EXPECT_EQ(rig.s().moduleInfo.sampleCount, c.samples) << c.tag;
        EXPECT_EQ(rig.s().sampleTable[15].length, c.samples == 31 ? 20u : 0u) << c.tag;
        EXPECT_EQ(rig.s().patternBytes, c.channels * 256) << c.tag;
    }
}

// The tags other trackers write: the standard replay plays them, the show's replay knows only its own.
TEST(LoadFromMemory, TheStandardReplayTakesTheTagsOfOtherTrackers) {
    struct Case {
        const char* tag;
        int channels; // 0: refused by both
    };
    for (const Case& c : {Case{"M!K!", 4}, Case{"1CHN", 1}, Case{"4CHN", 4}, Case{"9CHN", 9}, Case{"CD81", 8},
                          Case{"OKTA", 8}, Case{"0CHN", 0}, Case{"ACHN", 0}, Case{" CHN", 0}}) {
        for (Replay replay : {Replay::standard, Replay::demo}) {
            Rig rig;
            rig.player.configure({replay, 100});
            ModuleBuilder b(c.tag, c.channels ? c.channels : 4);
            b.sample(31, {10, 64});
            LoadResult r = rig.loadMemory(b);
            const bool plays = c.channels != 0 && replay == Replay::standard;
            EXPECT_EQ(r.ok, plays) << c.tag;
            EXPECT_EQ(rig.player.moduleInformation().channels, replay == Replay::standard ? c.channels : 0) << c.tag;
            if (!plays) continue;
            EXPECT_EQ(rig.s().moduleInfo.channelCount, c.channels) << c.tag;
            EXPECT_EQ(rig.s().patternBytes, c.channels * 256) << c.tag;
            EXPECT_EQ(rig.s().sampleTable[30].length, 20u) << c.tag;
            EXPECT_EQ(rig.card.dram(0), b.bytes()[1084 + std::size_t(c.channels) * 256]) << c.tag;
        }
    }
}

TEST(LoadFromMemory, ManyChannelsSetTheActiveVoicesAndTheRate) {
    struct Case {
        const char* tag;
        int channels;
        std::uint32_t rate;
        int written0E; // the count minus one, or -1 for no write
    };
    for (const Case& c : {Case{"20CH", 20, 30870, 0x13}, Case{"14CH", 14, 44100, -1}, Case{"M.K.", 4, 44100, -1},
                          Case{"32CH", 32, 19293, 0x1F}}) {
        Rig rig;
        ASSERT_TRUE(rig.init());
        rig.card.globalWrites.clear();
        ModuleBuilder b(c.tag, c.channels);
        b.sample(1, {10, 64});
        std::uint16_t segment = rig.place(b.bytes());
        ASSERT_TRUE(rig.player.playerLoad(kLoadMemory, {0, segment}, 0).ok) << c.tag;
        EXPECT_EQ(rig.s().outputRate, c.rate) << c.tag;
        int written = -1;
        for (auto w : rig.card.globalWrites)
            if (w.what == 0x0E) written = w.value;
        EXPECT_EQ(written, c.written0E) << c.tag;
        EXPECT_EQ(rig.s().sampleTable[0].rateFactor, 4 * (8363u * 57600 / c.rate)) << c.tag;
    }
}

TEST(LoadFromMemory, AnUnplayedOrderEntryStillCountsForThePatterns) {
    Rig rig;
    ModuleBuilder b;
    b.orders({0, 1}).orderEntry(100, 7).sample(1, {10, 64});
    LoadResult r = rig.loadMemory(b);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(rig.s().moduleInfo.patternCount, 8);
    EXPECT_EQ(r.patternParagraphs, 8 * 1024 / 16);
    EXPECT_EQ(rig.s().sampleTable[0].cardStart, 0u);
    EXPECT_EQ(rig.card.dram(0), 0x10); // the sample after eight patterns
}

TEST(LoadFromMemory, RefusesWhatItCannotPlay) {
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>()> module;
        std::uint32_t cardKb;
        std::uint8_t error;
    };
    auto mtm = [] {
        std::vector<std::uint8_t> m(2000, 0);
        m[0] = 'M', m[1] = 'T', m[2] = 'M';
        return m;
    };
    auto big = [] {
        ModuleBuilder b;
        b.sample(1, {0xFFFF, 64}).sample(2, {0xFFFF, 64}).sample(3, {0x2000, 64}); // 272 KB
        return b.bytes();
    };
    auto noSong = [] {
        ModuleBuilder b;
        b.orders({}).sample(1, {10, 64});
        return b.bytes();
    };
    auto order255 = [] {
        ModuleBuilder b;
        b.orderEntry(5, 255);
        return b.bytes();
    };
    const Case cases[] = {
        {"MTM", mtm, 1024, kErrorFormat},
        {"samples beyond card memory", big, 256, kErrorCardMemory},
        {"song length 0", noSong, 1024, kErrorFormat},
        {"order entry 255", order255, 1024, kErrorFormat},
    };
    for (const Case& c : cases) {
        Rig rig(Env{"ULTRASND=220,1,1,5,7"}, c.cardKb);
        ASSERT_TRUE(rig.init());
        rig.card.globalWrites.clear();
        std::vector<std::uint8_t> bytes = c.module();
        bytes.resize(std::min<std::size_t>(bytes.size(), 0x9000), 0);
        std::uint16_t segment = rig.place(bytes);
        LoadResult r = rig.player.playerLoad(kLoadMemory, {0, segment}, 0);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(rig.card.dramWrites, 0u) << c.what; // nothing uploaded
        EXPECT_TRUE(rig.card.globalWrites.empty()) << c.what;
        EXPECT_EQ(rig.player.playerStart(0x8000 | 50), 0u) << c.what; // nothing to play
    }
}

} // namespace
} // namespace player::test
