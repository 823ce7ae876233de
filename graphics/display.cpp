#include "graphics/display.h"

namespace graphics {

void waitRetrace(platform::Platform& p) {
    while (p.in8(kInputStatus1) & 0x08) {}
    while (!(p.in8(kInputStatus1) & 0x08)) {}
    p.note(kRetraceNote);
}

void loadDac(platform::Platform& p, std::uint8_t first, std::span<const std::uint8_t> rgb) {
    p.out8(kDacWriteIndex, first);
    for (std::uint8_t c : rgb) p.out8(kDacData, c);
}

void setVideoMode(platform::Platform& p, std::uint8_t mode) {
    platform::Regs r;
    r.ax = mode;
    p.intr(0x10, r);
}

void setAttributePalette(platform::Platform& p, platform::FarPtr table) {
    platform::Regs r;
    r.ax = 0x1002;
    r.es = table.segment;
    r.dx = table.offset;
    p.intr(0x10, r);
}

void setUnchainedMode(platform::Platform& p, std::uint8_t colour) {
    setVideoMode(p, 0x13);
    p.out8(kDacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) p.out8(kDacData, 0);
    writeIndexed(p, kSequencer, 0x04, 0x06);
    writeIndexed(p, kSequencer, 0x02, 0x0F);
    writeIndexed(p, kGraphics, 0x05, 0x40);
    writeIndexed(p, kGraphics, 0x06, 0x05);
    writeIndexed(p, kCrtc, 0x13, 0x28);
    writeIndexed(p, kCrtc, 0x14, 0x00);
    writeIndexed(p, kCrtc, 0x17, 0xE3);
    // 32768 words with the colour in both bytes: every byte of all four planes.
    p.storeWords({0, kPage0}, std::uint16_t(colour | colour << 8), 0x8000);
    p.out8(kMiscOutput, 0xE3);
    // CRTC 11h comes before 07h and 06h: its bit 7 write-protects registers 00h to 07h.
    writeIndexed(p, kCrtc, 0x16, 0x06);
    writeIndexed(p, kCrtc, 0x15, 0xE7);
    writeIndexed(p, kCrtc, 0x12, 0xDF);
    writeIndexed(p, kCrtc, 0x11, 0x2A);
    writeIndexed(p, kCrtc, 0x10, 0xEA);
    writeIndexed(p, kCrtc, 0x07, 0x3E);
    writeIndexed(p, kCrtc, 0x06, 0x0D);
}

void showPage(platform::Platform& p, std::uint16_t pageSegment) {
    std::uint16_t start = std::uint16_t(pageSegment << 4);
    writeIndexed(p, kCrtc, 0x0C, std::uint8_t(start >> 8));
    writeIndexed(p, kCrtc, 0x0D, std::uint8_t(start));
}

} // namespace graphics
