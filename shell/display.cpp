/*
 * Drives the VGA through its ports and the BIOS video interrupt. setUnchainedMode builds a 320 by
 * 240 planar screen in 256 colours and leaves the DAC black, so nothing shows until loadDac has
 * set a palette. showPage then picks the part of display memory on view.
 */
#include "shell/display.h"

namespace shell {

void waitRetrace(pc::Machine& m) {
    // Waiting out a retrace already under way makes the return fall at the start of one, with its
    // full length ahead.
    while (m.in8(kInputStatus1) & 0x08) {
    }
    while (!(m.in8(kInputStatus1) & 0x08)) {
    }
}

void loadDac(pc::Machine& m, std::uint8_t first, std::span<const std::uint8_t> rgb) {
    m.out8(kDacWriteIndex, first);
    for (std::uint8_t c : rgb) m.out8(kDacData, c);
}

void writeIndexed(pc::Machine& m, std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    m.out8(port, index);
    m.out8(std::uint16_t(port + 1), value);
}

void setVideoMode(pc::Machine& m, std::uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    m.intr(0x10, r);
}

void setAttributePalette(pc::Machine& m, pc::FarPtr table) {
    pc::Regs r;
    r.ax = 0x1002;
    r.es = table.segment;
    r.dx = table.offset;
    m.intr(0x10, r);
}

void setUnchainedMode(pc::Machine& m, std::uint8_t colour) {
    setVideoMode(m, 0x13);
    m.out8(kDacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) m.out8(kDacData, 0);
    // Chain-4 goes off: each address now holds four pixels, one per plane, and 80 bytes make a
    // row.
    writeIndexed(m, kSequencer, 0x04, 0x06);
    writeIndexed(m, kSequencer, 0x02, 0x0F);
    writeIndexed(m, kGraphics, 0x05, 0x40);
    writeIndexed(m, kGraphics, 0x06, 0x05);
    writeIndexed(m, kCrtc, 0x13, 0x28);
    writeIndexed(m, kCrtc, 0x14, 0x00);
    writeIndexed(m, kCrtc, 0x17, 0xE3);
    // 32768 words with the colour in both bytes: every byte of all four planes.
    pc::Memory& mem = m.memory();
    std::uint16_t word = std::uint16_t(colour | colour << 8);
    for (std::uint32_t i = 0; i < 0x8000; ++i) mem.write16(kPage0, std::uint16_t(i * 2), word);
    m.out8(kMiscOutput, 0xE3);
    // CRTC 11h comes before 07h and 06h: its bit 7 write-protects registers 00h to 07h.
    writeIndexed(m, kCrtc, 0x16, 0x06);
    writeIndexed(m, kCrtc, 0x15, 0xE7);
    // DFh with bit 8 from register 07h gives 1DFh, 479: 480 scan lines, shown as 240 doubled rows.
    writeIndexed(m, kCrtc, 0x12, 0xDF);
    writeIndexed(m, kCrtc, 0x11, 0x2A);
    writeIndexed(m, kCrtc, 0x10, 0xEA);
    writeIndexed(m, kCrtc, 0x07, 0x3E);
    writeIndexed(m, kCrtc, 0x06, 0x0D);
}

void showPage(pc::Machine& m, std::uint16_t pageSegment) {
    // The shift drops the A0000h base: segment A4B0h gives 4B00h.
    std::uint16_t start = std::uint16_t(pageSegment << 4);
    writeIndexed(m, kCrtc, 0x0C, std::uint8_t(start >> 8));
    writeIndexed(m, kCrtc, 0x0D, std::uint8_t(start));
}

} // namespace shell
