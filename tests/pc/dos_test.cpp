/*
 * Drives the emulated DOS as a program would, by loading registers and raising INT 21h, then
 * checks the returned registers, guest memory and the list of memory blocks. The tests start from
 * a machine with one program already loaded, a 1000-byte image with a 2048-byte stack. That
 * program holds the free memory until it is trimmed, so a test that expects an allocation to
 * succeed trims first. Expected addresses are worked out from the PSP and stack segments, with one
 * header paragraph in front of a block.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Takes the registers by value, so the caller's set keeps its inputs and can be used for a second
// call. Results are in the returned copy.
pc::Regs call21(pc::Machine& m, pc::Regs r) {
    m.intr(0x21, r);
    return r;
}

// Function 48h. On success AX is the new block's segment; on failure carry is set, AX is the error
// code and BX the largest size that would fit.
pc::Regs allocate(pc::Machine& m, std::uint16_t paragraphs) {
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    return call21(m, r);
}

struct Loaded : ::testing::Test {
    // m has to be declared before p, whose initialiser loads the program into it.
    pc::Machine m{pc::MachineConfig{std::nullopt, {"ULTRASND=220,1,1,5,7", "PATH=C:\\"}}};
    pc::LoadedProgram p = m.dos().load(pc::ProgramImage{std::vector<std::uint8_t>(1000, 0x90), 2048});

    void trim() {
        pc::Regs r;
        r.ax = 0x4A00;
        r.es = p.psp;
        // Function 4Ah resizes the block at ES. The PSP takes 16 paragraphs and the image 63, so
        // SS - PSP is 79; with 128 for the stack and one more, the block shrinks to 208.
        r.bx = std::uint16_t(p.ss - p.psp + 2048 / 16 + 1);
        ASSERT_FALSE(call21(m, r).carry);
    }
};

TEST_F(Loaded, ProgramSegmentPrefixImageAndStackAreWhereTheLoaderSaid) {
    EXPECT_EQ(p.imageSegment, p.psp + 0x10);
    EXPECT_EQ(p.imageSegment, m.dos().nextImageSegment());
    EXPECT_EQ(p.ss, p.imageSegment + (1000 + 15) / 16);
    EXPECT_EQ(p.sp, 2048);
    EXPECT_EQ(m.memory().read8(p.imageSegment, 999), 0x90);
    // INT 20h, the bytes CD 20, read as a little-endian word.
    EXPECT_EQ(m.memory().read16(p.psp, 0), 0x20CD);

    // The environment through PSP:2Ch, strings then an empty one.
    std::uint16_t env = m.memory().read16(p.psp, 0x2C);
    std::string first;
    for (std::uint16_t i = 0; char c = char(m.memory().read8(env, i)); ++i) first += c;
    EXPECT_EQ(first, "ULTRASND=220,1,1,5,7");
}

TEST_F(Loaded, AllocationBeyondWhatIsFreeFailsWithTheLargestBlock) {
    pc::Regs r = allocate(m, 0x100);
    EXPECT_TRUE(r.carry) << "the program holds all memory until it trims";
    EXPECT_EQ(r.ax, pc::Dos::kInsufficientMemory);
    EXPECT_EQ(r.bx, 0);

    trim();
    // The trimmed block ends at SS + 129. The free block's header takes that paragraph, hence the
    // 1 subtracted.
    std::uint16_t free = std::uint16_t(pc::Dos::kArenaEnd - (p.ss + 129) - 1);
    r = allocate(m, std::uint16_t(free + 1));
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, pc::Dos::kInsufficientMemory);
    EXPECT_EQ(r.bx, free);

    r = allocate(m, free);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, p.ss + 129 + 1);
}

TEST_F(Loaded, TheTrimLeavesTheBlockEndingJustPastTheStack) {
    auto expectTrimmed = [this](const pc::LoadedProgram& program) {
        auto blocks = m.dos().memoryBlocks();
        auto own = std::find_if(blocks.begin(), blocks.end(), [&](auto& b) { return b.segment == program.psp; });
        ASSERT_NE(own, blocks.end());
        EXPECT_EQ(own->segment + own->paragraphs, program.ss + 2048 / 16 + 1);
        ASSERT_NE(own + 1, blocks.end());
        EXPECT_EQ((own + 1)->owner, 0) << "the rest is free";
    };
    trim();
    expectTrimmed(p);
    // A host's program, loaded trimmed, ends in the same place.
    expectTrimmed(m.dos().loadTrimmed(pc::ProgramImage{std::vector<std::uint8_t>(1000, 0x90), 2048}));
}

TEST_F(Loaded, ReleaseAndResizeGiveMemoryBackAndFreeBlocksMerge) {
    trim();
    std::uint16_t a = allocate(m, 2200).ax;
    std::uint16_t b = allocate(m, 0x200).ax;
    EXPECT_EQ(b, a + 2200 + 1);

    pc::Regs r;
    r.ax = 0x4A00;
    r.es = a;
    r.bx = 100;
    EXPECT_FALSE(call21(m, r).carry);
    // Shrinking a from 2200 to 100 paragraphs frees 2100. One becomes the header at a + 100, which
    // leaves exactly 2099 from a + 101.
    EXPECT_EQ(allocate(m, 2099).ax, a + 101) << "the freed tail of a is reused first fit";

    r.ax = 0x4A00;
    r.es = b;
    r.bx = 0xF000;
    r = call21(m, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, pc::Dos::kInsufficientMemory);

    // The block at a + 101 lies between the other two and is freed last, so it has to merge on
    // both sides.
    for (std::uint16_t seg : {a, b, std::uint16_t(a + 101)}) {
        pc::Regs rel;
        rel.ax = 0x4900;
        rel.es = seg;
        EXPECT_FALSE(call21(m, rel).carry) << seg;
    }
    auto blocks = m.dos().memoryBlocks();
    EXPECT_EQ(blocks.back().owner, 0);
    EXPECT_EQ(blocks.back().segment, p.ss + 130) << "everything after the program merged into one block";

    pc::Regs bad;
    bad.ax = 0x4900;
    bad.es = 0x1234;
    bad = call21(m, bad);
    EXPECT_TRUE(bad.carry);
    EXPECT_EQ(bad.ax, pc::Dos::kInvalidBlock);
}

TEST_F(Loaded, FilesOpenOnlyUnderTheNamesTheHostMapped) {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "velquist_dos_test.bin";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 300; ++i) out.put(char(i));
    }
    m.dos().mapFile("SONG.MOD", path);
    auto open = [&](const char* name, std::uint8_t mode) {
        m.memory().copyIn(0x7000, 0, std::span(reinterpret_cast<const std::uint8_t*>(name), std::strlen(name) + 1));
        pc::Regs r;
        r.ax = std::uint16_t(0x3D00 | mode);
        r.ds = 0x7000;
        r.dx = 0;
        return call21(m, r);
    };
    EXPECT_EQ(open("/etc/passwd", 0).ax, pc::Dos::kFileNotFound);
    // Mode 2 asks for reading and writing. The lower-case name still finds SONG.MOD.
    EXPECT_EQ(open("song.mod", 2).ax, pc::Dos::kAccessDenied);
    pc::Regs h = open("song.mod", 0);
    ASSERT_FALSE(h.carry);

    pc::Regs seek;
    seek.ax = 0x4200;
    seek.bx = h.ax;
    seek.cx = 0;
    // CX:DX is the offset from the start; 290 of 300 bytes leaves 10 to read.
    seek.dx = 290;
    seek = call21(m, seek);
    EXPECT_EQ(seek.ax, 290);

    pc::Regs rd;
    rd.ax = 0x3F00;
    rd.bx = h.ax;
    rd.cx = 100;
    rd.ds = 0x7100;
    rd.dx = 0;
    rd = call21(m, rd);
    EXPECT_EQ(rd.ax, 10) << "a read stops at the end of the file";
    EXPECT_EQ(m.memory().read8(0x7100, 0), 290 % 256);

    pc::Regs cl;
    cl.ax = 0x3E00;
    cl.bx = h.ax;
    EXPECT_FALSE(call21(m, cl).carry);
    EXPECT_TRUE(call21(m, cl).carry) << "a closed handle is invalid";
    std::filesystem::remove(path);
}

TEST_F(Loaded, PrintStringGoesToTheConsoleAndExitEndsTheProgram) {
    const char text[] = "Hello$ignored";
    m.memory().copyIn(0x7000, 0, std::span(reinterpret_cast<const std::uint8_t*>(text), sizeof text));
    std::string printed;
    // The old INT 10h vector is kept so that the hook can pass calls on after noting the teletype
    // characters of function 0Eh.
    pc::FarPtr video = m.memory().readFar(0, 0x10 * 4);
    m.memory().writeFar(0, 0x10 * 4, m.installRoutine(0x5000, [&](pc::Regs& r) {
        if (r.ah() == 0x0E) printed += char(r.al());
        m.farCall(video, r);
    }));
    int code = m.run(p, [&](pc::Regs&) {
        pc::Regs r;
        r.ax = 0x0900;
        r.ds = 0x7000;
        r.dx = 0;
        m.intr(0x21, r);
        // AL is the exit code, which run returns once this call has ended the program.
        r.ax = 0x4C07;
        m.intr(0x21, r);
        ADD_FAILURE() << "DOS returned from function 4Ch";
    });
    EXPECT_EQ(printed, "Hello");
    EXPECT_EQ(code, 7);
}

} // namespace
