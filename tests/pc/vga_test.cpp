#include "graphics/display.h"
#include "native/machine_platform.h"
#include "pc/machine.h"
#include "pc/rom_font.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using pc::Machine;

// The program's own VGA operations (graphics/display.h), each through a platform on the machine
// made for the call: the adapter is driven here exactly as the show drives it.
namespace vgaio {

constexpr std::uint16_t kImageSegment = 0x1000;
using graphics::kCrtc;
using graphics::kGraphics;
using graphics::kMiscOutput;
using graphics::kPage0;
using graphics::kPage1;
using graphics::kSequencer;

template <class Operation> void onPlatform(Machine& m, Operation operation) {
    native::MachinePlatform p{m, kImageSegment};
    operation(p);
}

void waitRetrace(Machine& m) {
    onPlatform(m, [](platform::Platform& p) { graphics::waitRetrace(p); });
}
void loadDac(Machine& m, std::uint8_t first, std::span<const std::uint8_t> rgb) {
    onPlatform(m, [&](platform::Platform& p) { graphics::loadDac(p, first, rgb); });
}
void writeIndexed(Machine& m, std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    onPlatform(m, [&](platform::Platform& p) { graphics::writeIndexed(p, port, index, value); });
}
void setVideoMode(Machine& m, std::uint8_t mode) {
    onPlatform(m, [&](platform::Platform& p) { graphics::setVideoMode(p, mode); });
}
void setAttributePalette(Machine& m, pc::FarPtr table) {
    onPlatform(m, [&](platform::Platform& p) { graphics::setAttributePalette(p, table); });
}
void setUnchainedMode(Machine& m, std::uint8_t colour) {
    onPlatform(m, [&](platform::Platform& p) { graphics::setUnchainedMode(p, colour); });
}
void showPage(Machine& m, std::uint16_t pageSegment) {
    onPlatform(m, [&](platform::Platform& p) { graphics::showPage(p, pageSegment); });
}

// The frame after the next retrace: every one of its lines drawn after what came before the call.
void waitWholeFrame(Machine& m) {
    waitRetrace(m);
    waitRetrace(m);
}

} // namespace vgaio

constexpr std::uint16_t kStatus = 0x3DA;

// Packs red into the lowest byte, the same order pixel() uses, so the two compare directly. Black
// is 0.
std::uint32_t rgb8(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; }

// x and y count dots of the finished frame, not pixels of the mode: a pixel of mode 13h covers two
// by two of them. Both must lie inside the frame, as nothing checks them here.
std::uint32_t pixel(const pc::Frame& f, int x, int y) {
    const std::uint8_t* p = &f.rgb[(std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 3];
    return rgb8(p[0], p[1], p[2]);
}

// Keeps the frames the VGA hands over.
struct FrameLog {
    // The sink keeps a pointer to this log, so the log must neither move nor end while the machine
    // still hands over frames. Tests create it after the mode set to leave out frames from the
    // setup.
    explicit FrameLog(Machine& m) {
        m.vga().setFrameSink([this](const pc::Frame& f) { frames.push_back(f); });
    }
    // Needs at least one frame, so a retrace must have passed since the log was created.
    const pc::Frame& last() const { return frames.back(); }
    std::vector<pc::Frame> frames;
};

void setMapMask(Machine& m, std::uint8_t mask) { vgaio::writeIndexed(m, vgaio::kSequencer, 0x02, mask); }
void setGraphics(Machine& m, std::uint8_t index, std::uint8_t value) {
    vgaio::writeIndexed(m, vgaio::kGraphics, index, value);
}
void setDac(Machine& m, std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t rgb[3] = {r, g, b};
    vgaio::loadDac(m, index, rgb);
}
// Index and data share port 3C0h, and reading the status port makes the next write an index. Bit 5
// of the index keeps the picture on, so callers pass 32h to reach register 12h with the display
// running; an index without that bit blanks the screen.
void writeAttribute(Machine& m, std::uint8_t index, std::uint8_t value) {
    m.in8(kStatus);
    m.out8(0x3C0, index);
    m.out8(0x3C0, value);
}
// Puts one byte into each plane at `offset` of the A000h window (planar modes).
void putPlanes(Machine& m, std::uint16_t offset, std::array<std::uint8_t, 4> bytes) {
    // Expects plain write mode 0 with a full bit mask; otherwise the bytes would not arrive as
    // given.
    for (int p = 0; p < 4; ++p) {
        setMapMask(m, std::uint8_t(1 << p));
        m.memory().write8(0xA000, offset, bytes[p]);
    }
    // Leaves all planes enabled, which later writes in the tests count on.
    setMapMask(m, 0x0F);
}
// Looks at the planes directly rather than through the window, so the latches and the read plane
// selection stay as the test left them.
std::array<std::uint8_t, 4> planesAt(Machine& m, std::uint16_t offset) {
    const auto& s = m.vga().state();
    return {s.plane(0, offset), s.plane(1, offset), s.plane(2, offset), s.plane(3, offset)};
}
void teletype(Machine& m, std::string_view text) {
    for (char c : text) {
        pc::Regs r;
        // The cast to an unsigned byte keeps characters above 7Fh from spilling sign bits into AH,
        // the function number.
        r.ax = std::uint16_t(0x0E00 | std::uint8_t(c));
        r.bx = 0x0007;
        m.intr(0x10, r);
    }
}
// Time at which `dots` dots are complete, rounded up to a whole time unit. The product must fit 64
// bits: at 10^12 units a second that leaves room for about 18 million dots, far more than the
// roughly 420,000 of a frame.
pc::Time ceilTime(std::uint64_t dots, std::uint64_t hz) {
    return pc::Time((dots * std::uint64_t(pc::kSecond) + hz - 1) / hz);
}

// --- Timing ---

struct ModeCase {
    const char* name;
    std::function<void(Machine&)> enter;
    std::uint32_t lines, dotsPerLine, dotClockHz, retraceLines;
    double refreshHz;
    int width, height;
    double frameUs, retraceUs; // as a trace of input status 1 shows them, to 0.1 us
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class VgaModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(VgaModes, RetraceFollowsTheCrtcTimingAndEachRetraceHandsOverAFrame) {
    const ModeCase& c = GetParam();
    Machine m;
    m.out8(0x21, 0xFF);
    c.enter(m);
    FrameLog log(m);
    const pc::VgaTiming& t = m.vga().timing();
    EXPECT_EQ(t.lines, c.lines);
    EXPECT_EQ(t.dotsPerLine, c.dotsPerLine);
    EXPECT_EQ(t.dotClockHz, c.dotClockHz);
    EXPECT_NEAR(m.vga().refreshHz(), c.refreshHz, 0.005);

    const pc::Time frame = ceilTime(std::uint64_t(c.lines) * c.dotsPerLine, c.dotClockHz);
    vgaio::waitRetrace(m);
    pc::Time t0 = m.now();
    ASSERT_EQ(log.frames.size(), 1u);
    EXPECT_EQ(log.last().time, t0) << "waitRetrace returns at the hand-over";
    m.out8(0x80, 0); // another access between the two reads: no poll skip
    EXPECT_EQ(m.in8(kStatus) & 0x09, 0x09);
    vgaio::waitRetrace(m);
    pc::Time t1 = m.now();
    vgaio::waitRetrace(m);
    pc::Time t2 = m.now();
    EXPECT_EQ(t1 - t0, frame);
    EXPECT_EQ(t2 - t1, frame);

    // Retrace lasts from line VRS until the line whose low four bits match VRE.
    while (m.in8(kStatus) & 0x08) {}
    double retrace = double(c.retraceLines) * c.dotsPerLine * 1e12 / c.dotClockHz;
    EXPECT_NEAR(double(m.now() - t2), retrace, 1.0);

    ASSERT_EQ(log.frames.size(), 3u);
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        const pc::Frame& f = log.frames[i];
        EXPECT_EQ(f.index, log.frames[0].index + i);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.rgb.size(), std::size_t(c.width) * std::size_t(c.height) * 3);
        EXPECT_NEAR(f.refreshHz, c.refreshHz, 0.005);
    }
    EXPECT_EQ(log.frames[2].time, t2);
}

// The retraces' starts and ends as the trace of a program waiting for them records its reads of
// input status 1: the first read that finds bit 3 set, the first that finds it clear.
TEST_P(VgaModes, TheTraceShowsTheFramePeriodAndTheRetraceWindow) {
    const ModeCase& c = GetParam();
    Machine m;
    m.out8(0x21, 0xFF);
    c.enter(m);
    std::vector<pc::Time> starts, ends;
    bool inRetrace = true;
    m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.port != kStatus || a.direction != pc::Direction::In) return;
        const bool on = a.value & 0x08;
        if (on && !inRetrace) starts.push_back(a.time);
        if (!on && inRetrace && !starts.empty()) ends.push_back(a.time);
        inRetrace = on;
    });
    for (int i = 0; i < 4; ++i) vgaio::waitRetrace(m);
    while (m.in8(kStatus) & 0x08) {}
    m.setTraceSink({});
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(ends.size(), 4u);
    auto us = [](pc::Time t) { return double(t) / double(pc::kMicrosecond); };
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (i > 0) { EXPECT_NEAR(us(starts[i] - starts[i - 1]), c.frameUs, 0.06) << "frame " << i; }
        EXPECT_NEAR(us(ends[i] - starts[i]), c.retraceUs, 0.06) << "retrace " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EachMode, VgaModes,
                         ::testing::Values(ModeCase{"Text03h", [](Machine& m) { vgaio::setVideoMode(m, 0x03); }, 449,
                                                    900, 28'322'000, 2, 70.087, 720, 400, 14'268.1, 63.6},
                                           ModeCase{"Mode12h", [](Machine& m) { vgaio::setVideoMode(m, 0x12); }, 525,
                                                    800, 25'175'000, 2, 59.940, 640, 480, 16'683.2, 63.6},
                                           ModeCase{"Mode13h", [](Machine& m) { vgaio::setVideoMode(m, 0x13); }, 449,
                                                    800, 25'175'000, 2, 70.086, 640, 400, 14'268.1, 63.6},
                                           // CRTC 11h = 2Ah: VRE has VRS's low nibble, so the retrace runs 16 lines.
                                           ModeCase{"Unchained", [](Machine& m) { vgaio::setUnchainedMode(m, 0); }, 527,
                                                    800, 25'175'000, 16, 59.713, 640, 480, 16'746.8, 508.5}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

TEST(Vga, DisplayEnableBitMarksTheBlankingOfEachLineAndOfTheFrame) {
    Machine m;
    m.out8(0x21, 0xFF);
    vgaio::setVideoMode(m, 0x12);
    const double dot = 1e12 / 25'175'000;
    vgaio::waitRetrace(m); // line 490
    pc::Time retrace = m.now();
    while (m.in8(kStatus) & 0x01) {}
    pc::Time line0 = m.now();
    EXPECT_NEAR(double(line0 - retrace), (525 - 490) * 800 * dot, 1.0);
    while (!(m.in8(kStatus) & 0x01)) {}
    EXPECT_NEAR(double(m.now() - line0), 640 * dot, 1.0) << "80 of 100 characters are shown";
    while (m.in8(kStatus) & 0x01) {}
    EXPECT_NEAR(double(m.now() - line0), 800 * dot, 1.0);
    EXPECT_EQ(m.in8(kStatus) & 0x08, 0);
}

TEST(Vga, BootsInTextModeWithAClearedScreenAndTheCursorHome) {
    Machine m;
    pc::Memory& mem = m.memory();
    // Segment 40h is the BIOS data area: mode, columns, cursor position, CRTC port, last row and
    // character height.
    EXPECT_EQ(mem.read8(0x40, 0x49), 0x03);
    EXPECT_EQ(mem.read16(0x40, 0x4A), 80);
    EXPECT_EQ(mem.read16(0x40, 0x50), 0);
    EXPECT_EQ(mem.read16(0x40, 0x63), 0x3D4);
    EXPECT_EQ(mem.read8(0x40, 0x84), 24);
    EXPECT_EQ(mem.read16(0x40, 0x85), 16);
    // The screen is filled with spaces, so an empty string here means that textRow leaves out
    // trailing blanks.
    for (int row = 0; row < 25; ++row) EXPECT_EQ(m.vga().textRow(row), "");
    EXPECT_EQ(mem.read16(0xB800, 0), 0x0720);
    // Cell 1999, the last of 80 x 25, lies at byte 3998.
    EXPECT_EQ(mem.read16(0xB800, 3998), 0x0720);
    EXPECT_EQ(m.vga().state().crtc.reg[0x0E], 0);
    EXPECT_EQ(m.vga().state().crtc.reg[0x0F], 0);
}

TEST(Vga, ATimingChangeKeepsTheRasterWhereItIs) {
    Machine m;
    m.out8(0x21, 0xFF);
    vgaio::setVideoMode(m, 0x13);
    vgaio::waitRetrace(m);
    pc::Time t0 = m.now();
    // Mid-frame, two more lines of vertical total (1BFh to 1C1h).
    while (m.now() < t0 + 5 * pc::kMillisecond) m.in8(0x80);
    // Clears the write-protect bit; with it set, the next write to 06h would be lost.
    vgaio::writeIndexed(m, vgaio::kCrtc, 0x11, 0x0E);
    // Only the low byte changes. Bit 8 stays in 07h, so the total reads 1C1h, or 449, and two more
    // make 451 lines.
    vgaio::writeIndexed(m, vgaio::kCrtc, 0x06, 0xC1);
    vgaio::waitRetrace(m);
    pc::Time t1 = m.now();
    vgaio::waitRetrace(m);
    // The frame under way keeps its lines and dots so far; the next ones are 451 lines long.
    EXPECT_EQ(t1 - t0, ceilTime(449u * 800u, 25'175'000));
    EXPECT_EQ(m.now() - t1, ceilTime(451u * 800u, 25'175'000));
}

TEST(Vga, DotClockAndCharacterWidthSetTheLineLength) {
    Machine m; // text mode: 28.322 MHz, 9-dot characters
    m.out8(0x21, 0xFF);
    m.out8(vgaio::kMiscOutput, 0x63); // the 25.175 MHz crystal
    EXPECT_EQ(m.vga().timing().dotClockHz, 25'175'000u);
    EXPECT_NEAR(m.vga().refreshHz(), 62.30, 0.005);
    // Getting to a retrace first means that the frame measured next runs entirely on the new
    // clock.
    vgaio::waitRetrace(m);
    pc::Time t0 = m.now();
    vgaio::waitRetrace(m);
    EXPECT_EQ(m.now() - t0, ceilTime(449u * 900u, 25'175'000));
    // The line stays 100 characters long, so its length drops from 900 dots to 800.
    vgaio::writeIndexed(m, vgaio::kSequencer, 0x01, 0x01); // 8-dot characters
    EXPECT_EQ(m.vga().timing().dotsPerLine, 800u);
    vgaio::waitRetrace(m);
    t0 = m.now();
    vgaio::waitRetrace(m);
    EXPECT_EQ(m.now() - t0, ceilTime(449u * 800u, 25'175'000));
}

TEST(Vga, AttributePaletteTakesWritesOnlyWhileTheDisplayIsOff) {
    Machine m;
    vgaio::setVideoMode(m, 0x12);
    FrameLog log(m);
    writeAttribute(m, 0x21, 0x3F); // index 01h with the display on: ignored
    EXPECT_EQ(m.vga().state().attr.reg[0x01], 0x01);
    // This index lacks bit 5, so the write also opens the palette for the next one.
    writeAttribute(m, 0x11, 0x04); // overscan is always writable; b5 clear turns the picture off
    writeAttribute(m, 0x01, 0x3F);
    EXPECT_EQ(m.vga().state().attr.reg[0x01], 0x3F);
    vgaio::waitRetrace(m);
    // Overscan value 04h picks DAC entry 4, red at 2Ah of 63, which scales to 170.
    EXPECT_EQ(pixel(log.last(), 320, 240), rgb8(170, 0, 0)) << "the border colour fills the screen";
    // Makes the next write an index; 20h on its own then turns the picture back on without
    // changing a register.
    m.in8(kStatus);
    m.out8(0x3C0, 0x20);
    vgaio::waitRetrace(m);
    EXPECT_EQ(pixel(log.last(), 320, 240), 0u);
    EXPECT_EQ(m.in8(0x3C0), 0x20);
}

TEST(Vga, Crtc11hBit7ProtectsRegisters0To7ButLineCompareBit8) {
    Machine m; // text mode: CRTC 11h = 8Eh
    // A reference to the live registers, so each check below sees the writes made before it.
    const auto& crtc = m.vga().state().crtc.reg;
    vgaio::writeIndexed(m, vgaio::kCrtc, 0x06, 0x55);
    vgaio::writeIndexed(m, vgaio::kCrtc, 0x00, 0x20);
    EXPECT_EQ(crtc[0x06], 0xBF);
    EXPECT_EQ(crtc[0x00], 0x5F);
    EXPECT_EQ(m.vga().timing().lines, 449u);
    vgaio::writeIndexed(m, vgaio::kCrtc, 0x07, 0x00);
    // The mode's 1Fh loses bit 4 alone, although zero was written to all of the register.
    EXPECT_EQ(crtc[0x07], 0x0F) << "only b4 (line compare b8) is written";
    vgaio::writeIndexed(m, vgaio::kCrtc, 0x13, 0x50);
    EXPECT_EQ(crtc[0x13], 0x50) << "registers from 08h are not protected";

    vgaio::writeIndexed(m, vgaio::kCrtc, 0x11, 0x0E);
    vgaio::writeIndexed(m, vgaio::kCrtc, 0x06, 0x55);
    EXPECT_EQ(crtc[0x06], 0x55);
    // 07h still supplies bit 8 of the total, since its protected bits survived: 55h + 100h + 2 =
    // 343 lines.
    EXPECT_EQ(m.vga().timing().lines, 0x055u + 0x100u + 2u);
}

// --- Memory ---

TEST(Vga, UnchainedModeKeepsPixelXInPlaneXMod4AndShowsItThere) {
    Machine m;
    vgaio::setUnchainedMode(m, 4);
    for (std::uint16_t offset : {0x0000, 0x4B00, 0xFFFF})
        EXPECT_EQ(planesAt(m, offset), (std::array<std::uint8_t, 4>{4, 4, 4, 4}));
    vgaio::setUnchainedMode(m, 0);
    FrameLog log(m);
    struct Dot {
        int x, y;
        std::uint8_t colour;
    };
    const Dot dots[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 0, 5}, {157, 101, 6}, {319, 239, 7}};
    for (const Dot& d : dots) {
        setMapMask(m, std::uint8_t(1 << (d.x % 4)));
        m.memory().write8(0xA000, std::uint16_t(d.y * 80 + d.x / 4), d.colour);
        setDac(m, d.colour, std::uint8_t(d.colour * 8), 63, 0);
    }
    for (const Dot& d : dots) {
        auto planes = planesAt(m, std::uint16_t(d.y * 80 + d.x / 4));
        for (int p = 0; p < 4; ++p) {
            if (p == d.x % 4) {
                EXPECT_EQ(planes[p], d.colour);
            } else if (d.x >= 4) {
                EXPECT_EQ(planes[p], 0);
            }
        }
    }
    // The first frame holds the lines the beam drew before the dots were written; the next, all.
    vgaio::waitRetrace(m);
    vgaio::waitRetrace(m);
    const pc::Frame& f = log.last();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    for (const Dot& d : dots) {
        std::uint32_t want = rgb8((d.colour * 8 * 255 + 31) / 63, 255, 0);
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(pixel(f, 2 * d.x + dx, 2 * d.y + dy), want) << d.x << "," << d.y;
    }
    EXPECT_EQ(pixel(f, 2 * 158, 2 * 101), 0u);
    EXPECT_EQ(pixel(f, 2 * 157, 2 * 102), 0u);
}

TEST(Vga, ChainFourPutsEachByteInPlaneAddressMod4) {
    Machine m;
    vgaio::setVideoMode(m, 0x13);
    FrameLog log(m);
    m.memory().write8(0xA000, 0, 0x28);             // pixel 0,0: red in the default palette
    m.memory().write8(0xA000, 199 * 320 + 7, 0x0F); // pixel 7,199: white
    EXPECT_EQ(m.vga().state().plane(0, 0), 0x28);
    EXPECT_EQ(m.vga().state().plane(3, std::uint16_t((199 * 320 + 7) & 0xFFFC)), 0x0F);
    EXPECT_EQ(m.memory().read8(0xA000, 199 * 320 + 7), 0x0F);
    vgaio::waitWholeFrame(m);
    const pc::Frame& f = log.last();
    EXPECT_EQ(pixel(f, 0, 0), rgb8(255, 0, 0));
    EXPECT_EQ(pixel(f, 1, 1), rgb8(255, 0, 0));
    EXPECT_EQ(pixel(f, 14, 398), rgb8(255, 255, 255));
    EXPECT_EQ(pixel(f, 15, 399), rgb8(255, 255, 255));
    EXPECT_EQ(pixel(f, 16, 398), 0u);
}

TEST(Vga, WriteMode1StoresTheLatchesOfTheLastRead) {
    Machine m;
    vgaio::setUnchainedMode(m, 0);
    putPlanes(m, 10, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(m.memory().read8(0xA000, 10), 0x11); // loads all four latches
    // Write mode 1, with the 256-colour bit kept. The CPU byte is ignored from here on, which is
    // why EEh never turns up in a plane.
    setGraphics(m, 0x05, 0x41);
    m.memory().write8(0xA000, 20, 0xEE);
    EXPECT_EQ(planesAt(m, 20), (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    // The map mask still applies to latch copies: planes 1 and 3 keep their zeros.
    setMapMask(m, 0x05);
    m.memory().write8(0xA000, 30, 0xEE);
    EXPECT_EQ(planesAt(m, 30), (std::array<std::uint8_t, 4>{0x11, 0x00, 0x33, 0x00}));
    m.memory().read8(0xA000, 40); // fresh latches: all zero
    setMapMask(m, 0x0F);
    m.memory().write8(0xA000, 20, 0xEE);
    EXPECT_EQ(planesAt(m, 20), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(Vga, ReadModesReturnOnePlaneOrTheColourCompare) {
    Machine m;
    vgaio::setVideoMode(m, 0x12);
    putPlanes(m, 100, {0xF0, 0xCC, 0xAA, 0x00});
    for (std::uint8_t p = 0; p < 4; ++p) {
        // In read mode 0 this register alone chooses the plane the CPU sees.
        setGraphics(m, 0x04, p);
        EXPECT_EQ(m.memory().read8(0xA000, 100), (std::array<std::uint8_t, 4>{0xF0, 0xCC, 0xAA, 0x00}[p]));
    }
    // Read mode 1 returns a bit for each pixel, set where the planes match the compare colour. For
    // colour 7, bit 7 reads 1,1,1,0 and matches; bit 6 reads 1,1,0,0 and does not.
    setGraphics(m, 0x05, 0x08);
    setGraphics(m, 0x02, 0x07);
    setGraphics(m, 0x07, 0x0F);
    EXPECT_EQ(m.memory().read8(0xA000, 100), 0x80) << "colour 7 only where planes read 1,1,1,0";
    setGraphics(m, 0x07, 0x01);
    EXPECT_EQ(m.memory().read8(0xA000, 100), 0xF0) << "only plane 0 is compared";
    // With no plane taking part, nothing can differ, so each pixel matches.
    setGraphics(m, 0x07, 0x00);
    EXPECT_EQ(m.memory().read8(0xA000, 100), 0xFF);
}

// Register values and the CPU byte for one write, with the byte each plane should then hold.
// rotateFunction packs the rotate count in bits 0-2 and the logic function in bits 3-4.
struct WriteCase {
    const char* what;
    std::uint8_t mode, setReset, enableSetReset, rotateFunction, bitMask, cpu;
    std::array<std::uint8_t, 4> expected; // latches hold F0h in every plane
};

TEST(Vga, WritePipelineCombinesCpuByteSetResetLatchesAndBitMask) {
    // Worked through: 12h rotated by 4 is 21h, and 21h xor F0h is D1h. Bit mask 0Fh takes 05h from
    // the CPU's 55h and F0h from the latches: F5h. In mode 2 the byte 06h is a colour, so planes 1
    // and 2 get ones under mask 3Ch and the rest from the latches: FCh. In mode 3 the CPU byte
    // serves as the mask, and set/reset 0Ah supplies ones for planes 1 and 3.
    const WriteCase cases[] = {
        {"mode 0 plain", 0x00, 0x00, 0x00, 0x00, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
        {"mode 0 set/reset", 0x00, 0x05, 0x0F, 0x00, 0xFF, 0xA5, {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 0 set/reset on planes 0-1 only", 0x00, 0x05, 0x03, 0x00, 0xFF, 0xA5, {0xFF, 0x00, 0xA5, 0xA5}},
        {"mode 0 bit mask", 0x00, 0x00, 0x00, 0x00, 0x0F, 0x55, {0xF5, 0xF5, 0xF5, 0xF5}},
        {"mode 0 rotate 4, xor", 0x00, 0x00, 0x00, 0x1C, 0xFF, 0x12, {0xD1, 0xD1, 0xD1, 0xD1}},
        {"mode 0 and", 0x00, 0x00, 0x00, 0x08, 0xFF, 0x3C, {0x30, 0x30, 0x30, 0x30}},
        {"mode 0 or", 0x00, 0x00, 0x00, 0x10, 0xFF, 0x0C, {0xFC, 0xFC, 0xFC, 0xFC}},
        {"mode 2", 0x02, 0x00, 0x00, 0x00, 0x3C, 0x06, {0xC0, 0xFC, 0xFC, 0xC0}},
        {"mode 3", 0x03, 0x0A, 0x00, 0x00, 0xFF, 0x0F, {0xF0, 0xFF, 0xF0, 0xFF}},
    };
    for (const WriteCase& c : cases) {
        // A fresh machine for each case keeps registers from one case out of the next.
        Machine m;
        vgaio::setVideoMode(m, 0x12);
        // Must come before the registers under test are set, because putPlanes needs a plain
        // write.
        putPlanes(m, 0, {0xF0, 0xF0, 0xF0, 0xF0});
        // Loads the latches with F0h in every plane. The write goes to offset 1, so its result is
        // not mixed up with this source byte.
        m.memory().read8(0xA000, 0);
        setGraphics(m, 0x00, c.setReset);
        setGraphics(m, 0x01, c.enableSetReset);
        setGraphics(m, 0x03, c.rotateFunction);
        setGraphics(m, 0x08, c.bitMask);
        setGraphics(m, 0x05, c.mode);
        m.memory().write8(0xA000, 1, c.cpu);
        EXPECT_EQ(planesAt(m, 1), c.expected) << c.what;
    }
}

// --- Display ---

TEST(Vga, ShowPageMovesTheDisplayedStartAtTheNextRetrace) {
    Machine m;
    vgaio::setUnchainedMode(m, 0);
    setDac(m, 2, 63, 63, 63);
    // 19,200 bytes are 240 rows of 80; with all planes enabled they fill the whole second page.
    for (std::uint16_t i = 0; i < 19200; ++i) m.memory().write8(vgaio::kPage1, i, 2);
    FrameLog log(m);
    vgaio::waitRetrace(m);
    // The retrace has already begun, so this frame's start address is taken and the new one has to
    // wait for the next.
    vgaio::showPage(m, vgaio::kPage1);
    EXPECT_EQ(m.vga().state().displayStart, 0) << "not before the retrace";
    EXPECT_EQ(pixel(log.last(), 0, 0), 0u);
    m.in8(kStatus);
    EXPECT_EQ(m.vga().state().displayStart, 0);
    // This retrace hands over the frame just scanned and latches the new start, so the second page
    // appears one frame later.
    vgaio::waitRetrace(m);
    EXPECT_EQ(m.vga().state().displayStart, 0x4B00);
    EXPECT_EQ(pixel(log.last(), 0, 0), 0u) << "this frame was scanned from the old start";
    vgaio::waitRetrace(m);
    EXPECT_EQ(pixel(log.last(), 0, 0), rgb8(255, 255, 255));
    EXPECT_EQ(pixel(log.last(), 639, 479), rgb8(255, 255, 255));
}

// The VGA repeats the last picture when nothing it is drawn from has changed; each kind of change
// must still reach the next frame.
// A change under the beam shows from the line the beam is on: the lines it has finished keep the
// old picture in that frame, and the next frame shows the new one whole.
TEST(Vga, AChangeMidFrameShowsFromTheLineTheBeamIsOn) {
    struct Case {
        const char* what;
        std::function<void(Machine&)> change;
    };
    const Case cases[] = {
        // Pixel 0 of rows 45 to 55 (lines 90 to 111), 11 writes of 500 ns.
        {"video memory",
         [](Machine& m) {
             for (int row = 45; row <= 55; ++row) m.memory().write8(0xA000, std::uint16_t(row * 320), 1);
         }},
        {"a DAC entry", [](Machine& m) { setDac(m, 0, 0, 0, 63); }},
    };
    for (const Case& c : cases) {
        Machine m;
        m.out8(0x21, 0xFF);
        vgaio::setVideoMode(m, 0x13);
        setDac(m, 1, 0, 0, 63);
        FrameLog log(m);
        vgaio::waitRetrace(m);
        // Mode 13h: line 0 of the next frame starts 449 - 412 = 37 lines of 800 dots after the
        // retrace; wait until line 100 plus half of its shown dots.
        const pc::Time line = ceilTime(800, 25'175'000);
        const pc::Time target = m.now() + 37 * line + 100 * line + line / 4;
        while (m.now() < target) m.in8(0x80);
        // Counted after the wait, so that exactly one frame is expected between the change and the
        // next retrace.
        const std::size_t frames = log.frames.size();
        c.change(m);
        vgaio::waitRetrace(m);
        ASSERT_EQ(log.frames.size(), frames + 1) << c.what;
        const pc::Frame& f = log.last();
        EXPECT_EQ(pixel(f, 0, 99), 0u) << c.what << ": a line the beam had finished";
        EXPECT_EQ(pixel(f, 0, 100), rgb8(0, 0, 255)) << c.what << ": the line the beam was on";
        EXPECT_EQ(pixel(f, 0, 110), rgb8(0, 0, 255)) << c.what;
        vgaio::waitRetrace(m);
        EXPECT_EQ(pixel(log.last(), 0, 90), rgb8(0, 0, 255)) << c.what << ": the next frame whole";
    }
}

TEST(Vga, AFrameWithNothingChangedRepeatsThePictureAndEveryChangeIsDrawn) {
    Machine m;
    vgaio::setUnchainedMode(m, 0);
    FrameLog log(m);
    vgaio::waitRetrace(m);
    vgaio::waitRetrace(m);
    std::uint64_t drawn = m.vga().framesDrawn();
    m.memory().write8(vgaio::kPage0, 0, 0); // the byte it already holds
    vgaio::waitRetrace(m);
    EXPECT_EQ(m.vga().framesDrawn(), drawn);
    EXPECT_EQ(log.frames.size(), 3u);
    EXPECT_EQ(log.last().index, log.frames[0].index + 2);
    EXPECT_EQ(log.last().rgb, log.frames[1].rgb);

    struct Change {
        const char* what;
        std::function<void()> make;
        std::uint32_t expected; // pixel (0, 0) after it
    };
    const Change changes[] = {
        {"DAC entry of a colour not shown", [&] { setDac(m, 7, 63, 0, 0); }, 0},
        {"video memory", [&] { m.memory().write8(vgaio::kPage0, 0, 7); }, rgb8(255, 0, 0)},
        {"DAC entry shown", [&] { setDac(m, 7, 0, 63, 0); }, rgb8(0, 255, 0)},
        {"DAC through the BIOS",
         [&] {
             pc::Regs r;
             r.ax = 0x1010;
             r.bx = 7;
             r.dx = 0x3F00; // red 63
             r.cx = 0x003F; // green 0, blue 63
             m.intr(0x10, r);
         },
         rgb8(255, 0, 255)},
        {"PEL mask", [&] { m.out8(0x3C6, 0x03); }, 0},
    };
    for (const Change& c : changes) {
        c.make();
        vgaio::waitRetrace(m);
        EXPECT_EQ(pixel(log.last(), 0, 0), c.expected) << c.what;
        EXPECT_EQ(pixel(log.last(), 1, 0), pixel(log.last(), 0, 0)) << c.what << ": each pixel is two dots";
    }
    m.out8(0x3C6, 0xFF);
    vgaio::waitRetrace(m);
    vgaio::showPage(m, vgaio::kPage1); // an empty page: black from the frame after next
    vgaio::waitRetrace(m);
    EXPECT_EQ(pixel(log.last(), 0, 0), rgb8(255, 0, 255)) << "scanned from the old start";
    vgaio::waitRetrace(m);
    EXPECT_EQ(pixel(log.last(), 0, 0), 0u) << "the start address latched at the last retrace";
}

// Lines of a frame that show what they showed are not drawn again: after any mix of changes, each
// frame handed over must equal the same picture drawn from scratch.
TEST(Vga, AFrameKeepingItsUnchangedLinesEqualsOneDrawnAfresh) {
    struct Mode {
        const char* name;
        std::function<void(Machine&)> enter;
    };
    const Mode modes[] = {
        {"mode 13h", [](Machine& m) { vgaio::setVideoMode(m, 0x13); }},
        {"unchained", [](Machine& m) { vgaio::setUnchainedMode(m, 0); }},
        {"mode 12h", [](Machine& m) { vgaio::setVideoMode(m, 0x12); }},
    };
    for (const Mode& mode : modes) {
        Machine m;
        mode.enter(m);
        // A picture whose every line differs from its neighbours and has no black edge.
        for (std::uint32_t offset = 0; offset < 0x10000; ++offset)
            m.memory().write8(0xA000, std::uint16_t(offset), std::uint8_t(offset * 7 + offset / 80 + 1));
        FrameLog log(m);
        std::uint32_t seed = 12345;
        auto next = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        const std::function<void()> changes[] = {
            [&] { // a few bytes anywhere in the window, on every plane
                for (int i = 0; i < 4; ++i)
                    m.memory().write8(0xA000, std::uint16_t(next(0x10000)), std::uint8_t(next(256)));
            },
            [&] { // a whole line's worth at one place
                std::uint16_t at = std::uint16_t(next(0x10000));
                for (std::uint16_t i = 0; i < 80; ++i)
                    m.memory().write8(0xA000, std::uint16_t(at + i), std::uint8_t(i));
            },
            [&] { setDac(m, std::uint8_t(next(256)), std::uint8_t(next(64)), 0, 63); },
            [&] { writeAttribute(m, 0x33, std::uint8_t(next(2) ? next(8) : 0)); }, // pixel panning, display on
            [&] { // line compare, often near the top, where the split's first row meets the page's
                vgaio::writeIndexed(m, vgaio::kCrtc, 0x18, std::uint8_t(next(2) ? next(4) : next(256)));
            },
            [&] { // the frame after the retrace that latches the new start shows it
                vgaio::showPage(m, next(2) ? vgaio::kPage1 : vgaio::kPage0);
                vgaio::waitRetrace(m);
            },
            [&] { // rows of one to three scan lines: lines that were drawn become copies, and back
                m.out8(vgaio::kCrtc, 0x09);
                const std::uint8_t r09 = m.in8(vgaio::kCrtc + 1);
                vgaio::writeIndexed(m, vgaio::kCrtc, 0x09, std::uint8_t((r09 & 0xE0) | next(3)));
            },
            [] {}, // nothing: the frame repeats
        };
        pc::Frame fresh;
        for (int frame = 0; frame < 120; ++frame) {
            const std::size_t change = next(std::size(changes));
            changes[change]();
            vgaio::waitWholeFrame(m);
            m.vga().drawCurrentPicture(fresh);
            ASSERT_EQ(log.last().rgb, fresh.rgb) << mode.name << ", frame " << frame << ", change " << change;
        }
        EXPECT_LT(m.vga().framesDrawn(), log.frames.size()) << mode.name << ": some frames repeat";
    }
}

TEST(Vga, Mode12hPixelsGoThroughTheAttributePaletteAndTheDac) {
    Machine m;
    vgaio::setVideoMode(m, 0x12);
    FrameLog log(m);
    // Pixel (10, 5) in colour 5: bit 5 of byte 5 x 80 + 1 in planes 0 and 2.
    setMapMask(m, 0x05);
    m.memory().write8(0xA000, 5 * 80 + 1, 0x20);
    vgaio::waitWholeFrame(m);
    EXPECT_EQ(pixel(log.last(), 10, 5), rgb8(170, 0, 170)) << "default palette 05h, DAC 05h magenta";
    EXPECT_EQ(pixel(log.last(), 11, 5), 0u);

    std::array<std::uint8_t, 17> table{};
    for (int i = 0; i < 16; ++i) table[i] = std::uint8_t(i);
    // The table maps each colour to itself except colour 5, which moves to DAC entry 1Ch; its last
    // byte sets the border.
    table[5] = 0x1C;
    table[16] = 0x01;
    m.memory().copyIn(0x7000, 0, table);
    // FarPtr takes the offset first, so this is 7000:0000.
    vgaio::setAttributePalette(m, pc::FarPtr{0, 0x7000});
    EXPECT_EQ(m.vga().state().attr.reg[0x05], 0x1C);
    EXPECT_EQ(m.vga().state().attr.reg[0x11], 0x01);
    EXPECT_EQ(m.vga().state().attr.index, 0x20);
    setDac(m, 0x1C, 63, 31, 0);
    vgaio::waitRetrace(m);
    // Green 31 scales to (31 x 255 + 31) / 63, cut to 125.
    EXPECT_EQ(pixel(log.last(), 10, 5), rgb8(255, 125, 0));

    // Index 12h with bit 5 set, so the picture stays on. 5 and 1 leaves 1, and palette entry 1
    // leads to blue.
    writeAttribute(m, 0x32, 0x01); // colour plane enable: plane 0 only, colour 5 becomes 1
    vgaio::waitRetrace(m);
    EXPECT_EQ(pixel(log.last(), 10, 5), rgb8(0, 0, 170));
    writeAttribute(m, 0x32, 0x0F);
    m.out8(0x3C6, 0x0F); // PEL mask: entry 1Ch is read as 0Ch
    vgaio::waitRetrace(m);
    // Entry 0Ch holds red 2Ah and blue 15h, which scale to 170 and 85.
    EXPECT_EQ(pixel(log.last(), 10, 5), rgb8(170, 0, 85));
}

TEST(Vga, DacReadsBackAndTheBiosLoadsEachModesDefaults) {
    Machine m;
    m.out8(0x3C8, 0x10);
    // Six bytes fill two entries, as the index moves on by itself. The DAC keeps six bits of each,
    // so FFh reads back as 3Fh.
    for (std::uint8_t v : {1, 2, 3, 61, 62, 0xFF}) m.out8(0x3C9, v);
    m.out8(0x3C7, 0x10);
    // The low two bits tell that the DAC was last set up for reading.
    EXPECT_EQ(m.in8(0x3C7), 0x03);
    std::vector<std::uint8_t> back;
    for (int i = 0; i < 6; ++i) back.push_back(m.in8(0x3C9));
    EXPECT_EQ(back, (std::vector<std::uint8_t>{1, 2, 3, 61, 62, 0x3F}));

    // Reads one entry through the BIOS, which returns red in DH, green in CH and blue in CL.
    auto dac = [&](std::uint8_t index) {
        pc::Regs r;
        r.ax = 0x1015;
        r.bx = index;
        m.intr(0x10, r);
        return std::array<std::uint8_t, 3>{r.dh(), r.ch(), r.cl()};
    };
    using Rgb = std::array<std::uint8_t, 3>;
    vgaio::setVideoMode(m, 0x12);
    EXPECT_EQ(dac(0x14), (Rgb{0x2A, 0x15, 0x00}));
    EXPECT_EQ(dac(0x38), (Rgb{0x15, 0x15, 0x15}));
    EXPECT_EQ(dac(0x3F), (Rgb{0x3F, 0x3F, 0x3F}));
    vgaio::setVideoMode(m, 0x13);
    // Brown is entry 06h here but 14h in mode 12h, where the palette registers lie between colour
    // number and DAC and the six index bits spell out the colour.
    EXPECT_EQ(dac(0x06), (Rgb{0x2A, 0x15, 0x00}));
    EXPECT_EQ(dac(0x0C), (Rgb{0x3F, 0x15, 0x15}));
    EXPECT_EQ(dac(0x17), (Rgb{0x18, 0x18, 0x18}));
    EXPECT_EQ(dac(0x20), (Rgb{0x00, 0x00, 0x3F}));
    EXPECT_EQ(dac(0x24), (Rgb{0x3F, 0x00, 0x3F}));
    EXPECT_EQ(dac(0x28), (Rgb{0x3F, 0x00, 0x00}));
    EXPECT_EQ(dac(0x37), (Rgb{0x00, 0x10, 0x3F}));
    EXPECT_EQ(dac(0x38), (Rgb{0x1F, 0x1F, 0x3F}));
    EXPECT_EQ(dac(0xF7), (Rgb{0x0B, 0x0C, 0x10}));
    EXPECT_EQ(dac(0xF8), (Rgb{0, 0, 0}));
}

TEST(Vga, ModeSetFillsTheDataAreaAndKeepsMemoryWhenAsked) {
    Machine m;
    pc::Memory& mem = m.memory();
    vgaio::setVideoMode(m, 0x12);
    EXPECT_EQ(mem.read8(0x40, 0x49), 0x12);
    // The data area holds the last row number: 480 lines over 16 make 30 rows, so 29.
    EXPECT_EQ(mem.read8(0x40, 0x84), 29);
    mem.write8(0xA000, 123, 0x5A);
    // Mode 12h with bit 7 set: the registers are loaded anew but memory is left alone. The BIOS
    // reports the bit back below.
    vgaio::setVideoMode(m, 0x92);
    EXPECT_EQ(mem.read8(0xA000, 123), 0x5A);
    pc::Regs r;
    r.ax = 0x0F00;
    m.intr(0x10, r);
    EXPECT_EQ(r.al(), 0x92);
    EXPECT_EQ(r.ah(), 80);
    vgaio::setVideoMode(m, 0x12);
    EXPECT_EQ(mem.read8(0xA000, 123), 0x00);
}

// The BIOS programs the adapter as a program would, so the trace shows the mode set: the
// sequencer held in reset around the registers, the CRTC unlocked before its first registers, the
// DAC loaded after the release; its registers are then the mode's.
TEST(Vga, TheBiosModeSetGoesThroughThePortsAndShowsInTheTrace) {
    Machine m;
    std::vector<pc::BusAccess> outs;
    m.setTraceSink([&](const pc::BusAccess& a) {
        if (a.direction == pc::Direction::Out) outs.push_back(a);
    });
    const pc::Time before = m.now();
    vgaio::setVideoMode(m, 0x13);
    m.setTraceSink({});
    ASSERT_GT(outs.size(), 800u);
    for (const auto& a : outs) ASSERT_TRUE(a.firmware) << std::hex << a.port;
    auto at = [&](std::uint16_t port, std::uint16_t value, std::size_t from = 0) {
        for (std::size_t i = from; i + 1 < outs.size(); ++i)
            if (outs[i].port == port && outs[i].value == value) return i;
        return outs.size();
    };
    EXPECT_EQ(outs[0].port, 0x3C4);
    EXPECT_EQ(outs[0].value, 0x00);
    EXPECT_EQ(outs[1].value, 0x01) << "synchronous reset";
    const std::size_t unlock = at(0x3D4, 0x11);
    ASSERT_LT(unlock, outs.size());
    EXPECT_EQ(outs[unlock + 1].value, 0x0E) << "8Eh without its protect bit";
    EXPECT_LT(unlock, at(0x3D4, 0x00)) << "unlocked before the registers it protects";
    std::size_t release = 0;
    for (std::size_t i = 0; i + 1 < outs.size(); ++i)
        if (outs[i].port == 0x3C4 && outs[i].value == 0x00 && outs[i + 1].value == 0x03) release = i;
    std::size_t dacWrites = 0, firstDac = outs.size();
    for (std::size_t i = 0; i < outs.size(); ++i)
        if (outs[i].port == 0x3C9) {
            ++dacWrites;
            firstDac = std::min(firstDac, i);
        }
    EXPECT_EQ(dacWrites, 768u);
    EXPECT_LT(release, firstDac);
    EXPECT_GT(m.now(), before);

    const pc::VgaState& s = m.vga().state();
    EXPECT_EQ(s.misc, 0x63);
    EXPECT_EQ(s.seq.reg, (std::array<std::uint8_t, 5>{0x03, 0x01, 0x0F, 0x00, 0x0E}));
    EXPECT_EQ(s.crtc.reg[0x11], 0x8E);
    EXPECT_EQ(s.crtc.reg[0x13], 0x28);
    EXPECT_EQ(s.gc.reg[0x05], 0x40);
    EXPECT_EQ(s.attr.reg[0x10], 0x41);
    EXPECT_EQ(s.attr.index, 0x20) << "display on";
    EXPECT_FALSE(s.attr.dataNext);
}

// The BIOS works with interrupts enabled, as a VGA BIOS does: with the timer at 500 Hz, its
// interrupts arrive every 2 ms through a mode set, at their own times, and each handler's time
// adds to the mode set's. The mode set takes 1 us for each port access, the handlers' included
// (the DAC's 768 entries and the registers), and 500 ns for each of the 32,768 words that clear
// the planes.
TEST(Vga, AModeSetKeepsTheTimersInterruptsAndTakesItsAccessesAndTheWordWideClear) {
    Machine m;
    vgaio::setVideoMode(m, 0x12);
    m.out8(0x43, 0x36);
    m.out8(0x40, 0x52);
    m.out8(0x40, 0x09);
    const pc::Time timerStart = m.now();
    const pc::Time period = pc::cyclesToTime(0x952, pc::Pit::kInputHz);
    std::vector<pc::Time> ticks;
    const pc::FarPtr bios = m.memory().readFar(0, 0x20);
    m.memory().writeFar(0, 0x20, m.installRoutine(0x5000, [&](pc::Regs& r) {
        ticks.push_back(m.now());
        m.farCall(bios, r); // the tick count, then the end of interrupt: one port access
    }));
    // Into the middle of a period, so that the mode set does not start on a tick.
    while (m.now() < timerStart + period / 2) m.in8(0x80);
    std::size_t accesses = 0, dacWrites = 0;
    m.setTraceSink([&](const pc::BusAccess& a) {
        ++accesses;
        dacWrites += a.port == 0x3C9;
    });
    const pc::Time start = m.now();
    vgaio::setVideoMode(m, 0x13);
    const pc::Time end = m.now();
    m.setTraceSink({});

    EXPECT_EQ(dacWrites, 768u);
    EXPECT_EQ(end - start, pc::Time(accesses) * pc::kMicrosecond + 32768 * 500 * pc::kNanosecond);
    // 17 ms: eight or nine ticks, every one of them during the mode set at its own time.
    ASSERT_GE(ticks.size(), 8u);
    for (std::size_t k = 0; k < ticks.size(); ++k)
        EXPECT_EQ(ticks[k], timerStart + pc::cyclesToTime((k + 1) * 0x952, pc::Pit::kInputHz)) << "tick " << k;
    EXPECT_LT(ticks.back(), end);
    EXPECT_GT(ticks.back() + period, end) << "no tick left waiting for the end of the mode set";
}

TEST(Vga, TheRasterStopsInASequencerResetAndStartsAFrameOnRelease) {
    Machine m;
    m.out8(0x21, 0xFF);
    vgaio::setVideoMode(m, 0x13);
    FrameLog log(m);
    vgaio::writeIndexed(m, vgaio::kSequencer, 0x00, 0x01);
    // About seven frames would have passed in this time had the raster been running.
    m.advanceTo(m.now() + 100 * pc::kMillisecond);
    EXPECT_TRUE(log.frames.empty());
    vgaio::writeIndexed(m, vgaio::kSequencer, 0x00, 0x03);
    const pc::Time release = m.now();
    vgaio::waitRetrace(m);
    ASSERT_EQ(log.frames.size(), 1u);
    // Mode 13h: retrace from line 19Ch of lines of 800 dots at 25.175 MHz.
    EXPECT_EQ(log.last().time - release, ceilTime(0x19Cu * 800u, 25'175'000));
}

// --- Text ---

TEST(Vga, TeletypeWritesControlsWrapsAndScrolls) {
    Machine m;
    pc::Memory& mem = m.memory();
    // Byte 1 is the attribute of the first cell; teletype output in text mode should change the
    // character alone.
    mem.write8(0xB800, 1, 0x1E);
    // After "World" the cursor is in column 5; two backspaces take it to 3 without erasing, and
    // "!" replaces the "l". It ends in column 4 of row 1, cell 84. The bell prints nothing.
    teletype(m, "Hello\r\nWorld\b\b!\a");
    EXPECT_EQ(m.vga().textRow(0), "Hello");
    EXPECT_EQ(m.vga().textRow(1), "Wor!d");
    EXPECT_EQ(mem.read8(0xB800, 1), 0x1E) << "the cell keeps its attribute";
    EXPECT_EQ(mem.read16(0x40, 0x50), 0x0104);
    EXPECT_EQ(m.vga().state().crtc.reg[0x0F], 84);
    teletype(m, "\r\b\b");
    EXPECT_EQ(mem.read16(0x40, 0x50), 0x0100) << "backspace stops at column 0";

    teletype(m, "\n");
    // The 81st character goes past column 79 and starts the next row.
    teletype(m, std::string(81, 'x'));
    EXPECT_EQ(m.vga().textRow(2), std::string(80, 'x'));
    EXPECT_EQ(m.vga().textRow(3), "x");
    EXPECT_EQ(mem.read16(0x40, 0x50), 0x0301);

    mem.write8(0xB800, 24 * 160 + 1, 0x4F); // attribute under the cursor when the scroll comes
    // From row 3, 21 line feeds reach row 24 without scrolling yet.
    for (int i = 0; i < 21; ++i) teletype(m, "\r\n");
    EXPECT_EQ(mem.read16(0x40, 0x50), 0x1800);
    // The line feed on the bottom row moves everything up by one: row 0 is lost and "last" ends on
    // row 23.
    teletype(m, "last\r\n");
    EXPECT_EQ(m.vga().textRow(0), "Wor!d");
    EXPECT_EQ(m.vga().textRow(23), "last");
    EXPECT_EQ(m.vga().textRow(24), "");
    EXPECT_EQ(mem.read8(0xB800, 24 * 160 + 1), 0x4F) << "the new row takes the attribute at the cursor";
    EXPECT_EQ(mem.read16(0x40, 0x50), 0x1800);
    std::uint16_t cursor = std::uint16_t(m.vga().state().crtc.reg[0x0E] << 8 | m.vga().state().crtc.reg[0x0F]);
    // Cell 1920 needs both cursor registers, 0Eh for the high byte and 0Fh for the low one.
    EXPECT_EQ(cursor, 24 * 80);
}

TEST(Vga, TeletypeDrawsGlyphsInGraphicsModesAndScrollsThem) {
    const auto& font = velquist::data::font8x16;
    auto teletypeIn = [](Machine& m, char c, std::uint8_t colour) {
        pc::Regs r;
        r.ax = std::uint16_t(0x0E00 | std::uint8_t(c));
        r.bx = colour;
        m.intr(0x10, r);
    };
    {
        Machine m;
        vgaio::setVideoMode(m, 0x12);
        FrameLog log(m);
        teletypeIn(m, ' ', 0x0E);
        teletypeIn(m, 'A', 0x0E); // row 0, column 1: dots 8-15
        vgaio::waitWholeFrame(m);
        // A glyph is 16 bytes, one per line, with the leftmost dot in the top bit.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pixel(log.last(), 8 + x, y), (font['A' * 16 + y] & (0x80 >> x)) ? rgb8(255, 255, 85) : 0u);
        EXPECT_EQ(m.memory().read16(0x40, 0x50), 0x0002);
        // 29 line feeds reach the last row and the 30th scrolls by one, which pushes the glyph off
        // the top. The column stays at 2, so the position reads 1D02h.
        for (int i = 0; i < 30; ++i) teletypeIn(m, '\n', 0);
        for (int y = 0; y < 16; ++y) EXPECT_EQ(planesAt(m, std::uint16_t(y * 80 + 1)), (std::array<std::uint8_t, 4>{}));
        EXPECT_EQ(m.memory().read16(0x40, 0x50), 0x1D02);
    }
    {
        Machine m;
        vgaio::setVideoMode(m, 0x13);
        FrameLog log(m);
        teletypeIn(m, 'A', 0x28);
        vgaio::waitWholeFrame(m);
        for (int y = 0; y < 8; ++y) {
            // Characters are 8 lines high in this mode; each line combines two lines of the
            // 16-line glyph.
            std::uint8_t bits = font['A' * 16 + 2 * y] | font['A' * 16 + 2 * y + 1];
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pixel(log.last(), 2 * x, 2 * y), (bits & (0x80 >> x)) ? rgb8(255, 0, 0) : 0u);
        }
    }
}

TEST(Vga, TextFramesDrawGlyphsInNineDotCellsWithABlinkingCursor) {
    Machine m;
    pc::Memory& mem = m.memory();
    mem.write16(0xB800, 0, 0x1E41); // 'A', yellow on blue
    mem.write16(0xB800, 2, 0x07C4); // a horizontal line: its 9th dot repeats the 8th
    mem.write16(0xB800, 4, 0x8F58); // 'X', blinking
    FrameLog log(m);
    for (int i = 0; i < 17; ++i) vgaio::waitRetrace(m);
    const auto& font = velquist::data::font8x16;
    const std::uint32_t yellow = rgb8(255, 255, 85), blue = rgb8(0, 0, 170), grey = rgb8(170, 170, 170);
    for (int frame : {0, 16}) {
        const pc::Frame& f = log.frames[std::size_t(frame)];
        ASSERT_EQ(f.width, 720);
        bool cursorOn = frame == 0;
        for (int row = 0; row < 16; ++row) {
            std::uint8_t bits = font['A' * 16 + row];
            if (cursorOn && (row == 13 || row == 14)) bits = 0xFF;
            for (int col = 0; col < 8; ++col)
                EXPECT_EQ(pixel(f, col, row), (bits & (0x80 >> col)) ? yellow : blue)
                    << frame << " " << row << " " << col;
            EXPECT_EQ(pixel(f, 8, row), blue);
            std::uint8_t line = font[0xC4 * 16 + row];
            EXPECT_EQ(pixel(f, 9 + 8, row), (line & 1) ? grey : 0u);
            bool xLit = false;
            for (int col = 0; col < 9; ++col) xLit |= pixel(f, 18 + col, row) != 0;
            if (font['X' * 16 + row]) { EXPECT_EQ(xLit, frame == 0) << "blinking text shows in the first 16 frames"; }
        }
    }
    pc::Frame now;
    m.vga().drawCurrentPicture(now);
    EXPECT_EQ(now.rgb, log.last().rgb) << "the screen as it stands, as the host shows it at the end";
    EXPECT_EQ(log.frames.size(), 17u);
}

} // namespace
