// Loading from files on the virtual PC's DOS, and the file reader's pieces.
#include "fixture.h"

#include <filesystem>
#include <fstream>

namespace player::test {
namespace {

namespace fs = std::filesystem;

struct Files : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("velquist_player_" + std::to_string(::getpid()));
    Rig rig;

    void SetUp() override {
        fs::create_directories(dir);
        ASSERT_TRUE(rig.init());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Every file carries DOS's read-only attribute, as on a CD-ROM: the reader opens it for reading.
    void file(const std::string& dosName, const std::vector<std::uint8_t>& bytes) {
        fs::path p = dir / dosName;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        rig.m.dos().mapFile(dosName, p);
    }
    // Paragraphs held by blocks, their control blocks included (so merges of free blocks do not count).
    std::uint32_t usedParagraphs() {
        std::uint32_t used = 0;
        for (const auto& b : rig.m.dos().memoryBlocks())
            if (b.owner != 0) used += b.paragraphs + 1u;
        return used;
    }
};

ModuleBuilder twoSamples() {
    ModuleBuilder b;
    b.sample(1, {300, 64}).sample(2, {200, 32, 0, 200}).orders({0, 1}).cell(1, 0, 0, 1, 428);
    return b;
}

TEST_F(Files, LoadsAModuleAtAnOffsetWhollyFromThere) {
    std::vector<std::uint8_t> module = twoSamples().bytes();
    std::vector<std::uint8_t> bytes(777 + module.size(), 0x55);
    std::copy(module.begin(), module.end(), bytes.begin() + 777);
    file("SONG.MOD", bytes);
    std::uint32_t before = usedParagraphs();
    LoadResult r = rig.player.playerLoadFile("SONG.MOD", 777);
    ASSERT_TRUE(r.ok) << int(r.error);
    EXPECT_EQ(r.cardEnd, 1000u);
    EXPECT_EQ(r.patternParagraphs, 0);
    EXPECT_EQ(rig.card.dram(0), module[1084 + 2048]);
    EXPECT_EQ(rig.card.dram(999), module[1084 + 2048 + 999]);
    // Pattern 1's first cell, in the block of its own that now holds the patterns.
    std::uint32_t block = rig.s().patternBlock;
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rig.m.memory().read8(block + 1024 + i), module[1084 + 1024 + i]);
    // Only the pattern block stays allocated.
    EXPECT_EQ(usedParagraphs() - before, 2048u / 16 + 1);
    // A second load gives the first one's pattern block back.
    ASSERT_TRUE(rig.player.playerLoadFile("SONG.MOD", 777).ok);
    EXPECT_EQ(usedParagraphs() - before, 2048u / 16 + 1);
}

TEST_F(Files, FailuresGiveTheirCodeAndTheNextLoadWorks) {
    std::vector<std::uint8_t> good = twoSamples().bytes();
    ModuleBuilder noSamples;
    noSamples.orders({0, 1});
    std::vector<std::uint8_t> patternsOnly = noSamples.bytes();
    std::vector<std::uint8_t> unknown = good;
    unknown[1080] = 'X';

    file("GOOD.MOD", good);
    file("HEADER.MOD", {good.begin(), good.begin() + 1000});
    file("PATTERNS.MOD", {patternsOnly.begin(), patternsOnly.end() - 100});
    file("SAMPLES.MOD", {good.begin(), good.end() - 1});
    file("UNKNOWN.MOD", unknown);

    struct Case {
        const char* name;
        std::uint8_t error;
    };
    const Case cases[] = {
        {"MISSING.MOD", kErrorFormat},
        {"HEADER.MOD", kErrorFormat},
        {"PATTERNS.MOD", kErrorFileData},
        {"SAMPLES.MOD", kErrorFileData},
        {"UNKNOWN.MOD", kErrorFormat},
        {"A-NAME-OF-MORE-THAN-SIXTY-FOUR-CHARACTERS-DOES-NOT-FIT-THE-BUFFER.MOD", kErrorFormat},
    };
    std::uint32_t before = usedParagraphs();
    for (const Case& c : cases) {
        LoadResult r = rig.player.playerLoadFile(c.name);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(usedParagraphs(), before) << c.name; // buffers given back
        EXPECT_EQ(rig.player.playerStart(0x8000 | 50), 0u) << c.name;
        LoadResult next = rig.player.playerLoadFile("GOOD.MOD");
        EXPECT_TRUE(next.ok) << c.name;
        EXPECT_EQ(next.cardEnd, 1000u) << c.name;
        rig.player.playerLoadFile(c.name); // leave the failed state for the next case
    }
    // No handle stays open: DOS would run out of them long before this many loads.
    for (int i = 0; i < 40; ++i) rig.player.playerLoadFile("SAMPLES.MOD");
    EXPECT_TRUE(rig.player.playerLoadFile("GOOD.MOD").ok);
}

// The standard replay plays what a short or oddly stored file holds, as the common players do;
// the show's replay refuses such files, as its loader is written.
TEST_F(Files, TheStandardReplayPlaysWhatAShortFileHolds) {
    ModuleBuilder looped; // two patterns; sample 1 of 300 bytes, sample 2 of 400 looping whole
    looped.sample(1, {150, 64}).sample(2, {200, 32, 0, 200}).orders({0, 1}).cell(1, 0, 0, 1, 428);
    const std::vector<std::uint8_t> whole = looped.bytes(); // 1084 + 2048 + 300 + 400
    const std::size_t samples = 1084 + 2048;
    auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size));
    };
    ModuleBuilder unstored = looped; // an unplayed entry names pattern 7, which the file does not hold
    unstored.orderEntry(100, 7);
    std::vector<std::uint8_t> unstoredBytes = unstored.bytes();
    unstoredBytes.erase(unstoredBytes.begin() + 1084 + 2048, unstoredBytes.begin() + 1084 + 8 * 1024);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t length1, length2, loopEnd2;
        std::uint32_t patternBytes; // of the file's pattern data, the rest empty
        int patterns;
    };
    const Case cases[] = {
        {"whole", whole, 300, 400, 400, 2048, 2},
        {"the last sample 10 bytes short", cut(whole.size() - 10), 300, 390, 390, 2048, 2},
        {"ends in the first sample", cut(samples + 100), 100, 0, 0, 2048, 2},
        {"ends in the patterns", cut(1084 + 1500), 0, 0, 0, 1500, 2},
        {"an unplayed entry names a pattern never stored", unstoredBytes, 300, 400, 400, 2048, 2},
    };
    for (const Case& c : cases) {
        for (Replay replay : {Replay::standard, Replay::demo}) {
            rig.player.configure({replay, 100});
            file("SONG.MOD", c.bytes);
            LoadResult r = rig.player.playerLoadFile("SONG.MOD");
            if (replay == Replay::demo) {
                EXPECT_EQ(r.ok, c.bytes == whole) << c.what;
                if (!r.ok) { EXPECT_EQ(r.error, kErrorFileData) << c.what; }
                continue;
            }
            ASSERT_TRUE(r.ok) << c.what << ": error " << int(r.error);
            const auto& t = rig.s().sampleTable;
            EXPECT_EQ(rig.s().moduleInfo.patternCount, c.patterns) << c.what;
            EXPECT_EQ(t[0].length, c.length1) << c.what;
            EXPECT_EQ(t[1].length, c.length2) << c.what;
            EXPECT_EQ(t[1].loopEnd, c.loopEnd2) << c.what;
            EXPECT_EQ(t[1].mode, c.loopEnd2 ? 0x08 : 0) << c.what;
            EXPECT_EQ(r.cardEnd, c.length1 + c.length2) << c.what;
            EXPECT_EQ(rig.player.moduleInformation().samples[1].length, c.length2) << c.what;
            EXPECT_EQ(rig.player.moduleInformation().patterns, c.patterns) << c.what;
            // The bytes that are there, in card memory and in the pattern block; none beyond.
            for (std::uint32_t a = 0; a < c.length1 + c.length2; ++a)
                ASSERT_EQ(rig.card.dram(a), whole[samples + a]) << c.what << " at " << a;
            std::uint32_t block = rig.s().patternBlock;
            for (std::uint32_t i = 0; i < 2048; ++i)
                ASSERT_EQ(rig.m.memory().read8(block + i), i < c.patternBytes ? whole[1084 + i] : 0)
                    << c.what << " at " << i;
            EXPECT_EQ(rig.s().orderTable[100], 0) << c.what;
        }
    }
}

// The name is placed in DOS memory before the loader runs; a failure there too leaves no module.
TEST_F(Files, AFailedLoadAfterAGoodOneLeavesNoModule) {
    file("GOOD.MOD", twoSamples().bytes());
    auto failsAfterAGoodLoad = [&](const std::string& name, std::uint8_t error) {
        ASSERT_TRUE(rig.player.playerLoadFile("GOOD.MOD").ok);
        ASSERT_NE(rig.player.playerStart(0x8000 | 50), 0u);
        std::vector<std::uint16_t> hogs; // every free paragraph
        while (error == kErrorDosMemory) {
            pc::Regs r;
            r.ax = 0x4800;
            r.bx = 0xFFFF;
            rig.m.intr(0x21, r); // fails, telling the largest free block
            if (r.bx == 0) break;
            r.ax = 0x4800;
            rig.m.intr(0x21, r);
            ASSERT_FALSE(r.carry);
            hogs.push_back(r.ax);
        }
        LoadResult r = rig.player.playerLoadFile(name);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.error, error) << name;
        EXPECT_FALSE(rig.s().moduleLoaded) << name;
        EXPECT_EQ(rig.s().timingMode, TimingMode::none) << name;
        EXPECT_EQ(rig.player.playerStart(0x8000 | 50), 0u) << name;
        for (std::uint16_t hog : hogs) dosapi::release(rig.platform, hog);
    };
    failsAfterAGoodLoad(std::string(64, 'N'), kErrorFormat);
    failsAfterAGoodLoad("GOOD.MOD", kErrorDosMemory);
}

// Leaves exactly `paragraphs` free in one block, holding the rest of the arena in `hogs`.
void leaveFree(Rig& rig, std::uint16_t paragraphs, std::vector<std::uint16_t>& hogs) {
    std::uint16_t largest = 0, largestHog = 0;
    for (;;) {
        pc::Regs r;
        r.ax = 0x4800;
        r.bx = 0xFFFF;
        rig.m.intr(0x21, r); // fails, telling the largest free block
        if (r.bx == 0) break;
        std::uint16_t size = r.bx;
        r.ax = 0x4800;
        rig.m.intr(0x21, r);
        ASSERT_FALSE(r.carry);
        hogs.push_back(r.ax);
        if (size > largest) largest = size, largestHog = r.ax;
    }
    ASSERT_GT(largest, paragraphs + 1);
    dosapi::release(rig.platform, largestHog);
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = std::uint16_t(largest - paragraphs - 1); // its control block takes one more
    rig.m.intr(0x21, r);
    ASSERT_FALSE(r.carry);
    hogs.push_back(r.ax);
}

// The name's block (1 paragraph and its control block) comes first, then the header buffer of
// 44h paragraphs, freed before the sample buffer: (largest sample / 16) + 1.
TEST_F(Files, WithoutDosMemoryForTheHeaderOrTheSampleBufferTheLoadFails) {
    ModuleBuilder b;
    b.sample(1, {1000, 64}); // 2000 bytes: a buffer of 126 paragraphs
    file("SONG.MOD", b.bytes());
    struct Case {
        std::uint16_t free;
        std::uint8_t error;
    };
    for (Case c : {Case{2 + 0x44 - 1, kErrorFormat}, Case{2 + 0x44 + 30, kErrorDosMemory}}) {
        std::vector<std::uint16_t> hogs;
        leaveFree(rig, c.free, hogs);
        LoadResult r = rig.player.playerLoadFile("SONG.MOD");
        EXPECT_FALSE(r.ok) << c.free;
        EXPECT_EQ(r.error, c.error) << c.free;
        EXPECT_FALSE(rig.s().moduleLoaded) << c.free;
        EXPECT_EQ(rig.card.dramWrites, 0u) << c.free;
        for (std::uint16_t hog : hogs) dosapi::release(rig.platform, hog);
        ASSERT_TRUE(rig.player.playerLoadFile("SONG.MOD").ok) << c.free;
        rig.card.dramWrites = 0;
    }
}

TEST_F(Files, TooLittleDosMemoryForThePatternsIsError11h) {
    ModuleBuilder b("32CH", 32);
    b.orderEntry(127, 100); // 101 patterns of 8 KB: more than conventional memory
    std::vector<std::uint8_t> header = b.bytes();
    header.resize(1084);
    file("HUGE.MOD", header);
    LoadResult r = rig.player.playerLoadFile("HUGE.MOD");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kErrorDosMemory);
}

// Counts each DOS read that the reader asks for.
struct ReadCounter {
    explicit ReadCounter(pc::Machine& m) : m_(m), dos_(m.memory().readFar(0, 0x21 * 4)) {
        m.memory().writeFar(0, 0x21 * 4, m.installRoutine(0x0070, [this](pc::Regs& r) {
            if (r.ah() == 0x3F) counts.push_back(r.cx);
            m_.farCall(dos_, r);
        }));
    }
    ~ReadCounter() { m_.memory().writeFar(0, 0x21 * 4, dos_); }
    pc::Machine& m_;
    pc::FarPtr dos_;
    std::vector<std::uint16_t> counts;
};

TEST_F(Files, ReadsLargeCountsIn32KPieces) {
    file("DATA.BIN", std::vector<std::uint8_t>(70000 - 100, 0x42));
    Engine& e = rig.engine();
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = 70000 / 16 + 1;
    rig.m.intr(0x21, r);
    ASSERT_FALSE(r.carry);
    std::uint16_t buffer = r.ax;
    rig.m.memory().write8(0x0060, 0, 0);
    const char name[] = "DATA.BIN";
    for (std::size_t i = 0; i < sizeof name; ++i)
        rig.m.memory().write8(0x0060, std::uint16_t(i), std::uint8_t(name[i]));

    auto handle = e.fileOpen({0, 0x0060});
    ASSERT_TRUE(handle);
    {
        ReadCounter reads(rig.m);
        EXPECT_EQ(e.fileRead(*handle, {0, buffer}, 0), 0u);
        EXPECT_TRUE(reads.counts.empty());
        EXPECT_EQ(e.fileRead(*handle, {0, buffer}, 70000), 100u); // the file ends 100 bytes short
        EXPECT_EQ(reads.counts, (std::vector<std::uint16_t>{32768, 32768, 4464}));
    }
    EXPECT_EQ(rig.m.memory().read8(std::uint32_t(buffer) * 16 + 69899), 0x42);
    EXPECT_EQ(e.fileSeek(*handle, 5), 5u);
    EXPECT_EQ(e.fileRead(*handle, {0, buffer}, 10), 0u);
    EXPECT_TRUE(e.fileClose(*handle));
    EXPECT_FALSE(e.fileClose(*handle));
}

} // namespace
} // namespace player::test
