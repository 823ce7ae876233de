// The mode tables are those of the three modes the BIOS offers; a mode set loads them in the
// order a VGA BIOS does: the sequencer held in reset with the miscellaneous output, the CRTC
// unlocked, the graphics controller and the attribute controller, then the sequencer released,
// which starts a frame; then the DAC, video memory and, in text modes, the font.
#include "pc/vga_bios.h"

#include "pc/machine.h"
#include "pc/rom_font.h"
#include "pc/vga_registers.h"

#include <span>

namespace pc {

using namespace vga;

namespace {

constexpr std::uint16_t kBda = 0x0040;
constexpr std::uint16_t kBdaMode = 0x49;
constexpr std::uint16_t kBdaColumns = 0x4A;
constexpr std::uint16_t kBdaPageSize = 0x4C;
constexpr std::uint16_t kBdaPageStart = 0x4E;
constexpr std::uint16_t kBdaCursor = 0x50; // eight words, one per page: column, row
constexpr std::uint16_t kBdaCursorShape = 0x60;
constexpr std::uint16_t kBdaActivePage = 0x62;
constexpr std::uint16_t kBdaCrtcPort = 0x63;
constexpr std::uint16_t kBdaRowsMinus1 = 0x84;
constexpr std::uint16_t kBdaCharHeight = 0x85;
constexpr std::uint16_t kBdaVideoControl = 0x87; // b7: the last mode set kept video memory

constexpr std::uint32_t kGraphicsWindow = 0xA0000;
constexpr std::uint32_t kTextWindow = 0xB8000;

// Sequencer 00h: both resets released; b1 clear is the synchronous reset.
constexpr std::uint8_t kSeqRunning = 0x03;
constexpr std::uint8_t kSeqSyncReset = 0x01;
// Memory mode for loading one plane: extended memory, sequential addressing.
constexpr std::uint8_t kMemoryPlaneAccess = 0x06;
// Graphics controller 06h for the planes at A0000h, 64 KB, graphics.
constexpr std::uint8_t kGcMiscA0000Graphics = 0x05;
constexpr std::uint8_t kGcMiscA0000 = 0x04;
constexpr std::uint8_t kLogicalXor = 0x18;

struct ModeTable {
    std::uint8_t mode;
    bool text;
    std::uint8_t columns, rows, charHeight;
    std::uint16_t pageSize;
    std::uint8_t misc;
    std::array<std::uint8_t, 5> seq;
    std::array<std::uint8_t, 0x19> crtc;
    std::array<std::uint8_t, 9> gc;
    std::array<std::uint8_t, 0x15> attr;
};

// clang-format off
constexpr std::array<ModeTable, 3> kModes = {{
    {0x03, true, 80, 25, 16, 0x1000, 0x67,
     {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
      0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x12, false, 80, 30, 16, 0xA000, 0xE3,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
      0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x13, false, 40, 25, 8, 0xFA00, 0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
      0x41, 0x00, 0x0F, 0x00, 0x00}},
}};

// Mode 13h's DAC above its 16 CGA colours: 16 greys, then nine blocks of 24 hues (three
// brightnesses at three saturations), each walking blue, magenta, red, yellow, green, cyan.
constexpr std::array<std::uint8_t, 16> kGreys = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                                 0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
constexpr std::array<std::array<std::uint8_t, 5>, 9> kHueLevels = {{
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
}};
// clang-format on

const ModeTable* findMode(std::uint8_t mode) {
    for (const ModeTable& m : kModes)
        if (m.mode == mode) return &m;
    return nullptr;
}

} // namespace

std::uint8_t VideoBios::in(std::uint16_t port) { return m_.firmwareIn8(port); }
void VideoBios::out(std::uint16_t port, std::uint8_t value) { m_.firmwareOut8(port, value); }

void VideoBios::outIndexed(std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    out(port, index);
    out(std::uint16_t(port + 1), value);
}

std::uint8_t VideoBios::inIndexed(std::uint16_t port, std::uint8_t index) {
    out(port, index);
    return in(std::uint16_t(port + 1));
}

// The attribute controller's flip-flop is set to index by a read of input status 1; an index
// with b5 clear turns the display off (the border colour) until attributeDisplayOn.
void VideoBios::writeAttribute(std::uint8_t index, std::uint8_t value) {
    in(kInputStatus1);
    out(kAttribute, index);
    out(kAttribute, value);
}

std::uint8_t VideoBios::readAttribute(std::uint8_t index) {
    in(kInputStatus1);
    out(kAttribute, index);
    return in(kAttributeRead);
}

void VideoBios::attributeDisplayOn() {
    in(kInputStatus1);
    out(kAttribute, kAttrDisplayOn);
    in(kInputStatus1);
}

std::uint8_t VideoBios::readVideo(std::uint32_t linear) { return m_.memory().read8(linear); }
void VideoBios::writeVideo(std::uint32_t linear, std::uint8_t value) { m_.memory().write8(linear, value); }
void VideoBios::writeVideoWord(std::uint32_t linear, std::uint16_t value) {
    m_.memory().write16(std::uint16_t(linear >> 4), std::uint16_t(linear & 0x0F), value);
}

std::uint8_t VideoBios::bdaByte(std::uint16_t offset) { return m_.memory().read8(kBda, offset); }
std::uint16_t VideoBios::bdaWord(std::uint16_t offset) { return m_.memory().read16(kBda, offset); }
void VideoBios::setBdaByte(std::uint16_t offset, std::uint8_t value) { m_.memory().write8(kBda, offset, value); }
void VideoBios::setBdaWord(std::uint16_t offset, std::uint16_t value) { m_.memory().write16(kBda, offset, value); }

bool VideoBios::graphicsMode() { return bdaByte(kBdaMode) != 0x03; }

void VideoBios::reset() { setMode(0x03, false); }

void VideoBios::loadDefaultDac(std::uint8_t mode) {
    std::array<std::uint8_t, 0x300> rgb{};
    auto set = [&](int i, int r, int g, int b) {
        rgb[i * 3] = std::uint8_t(r);
        rgb[i * 3 + 1] = std::uint8_t(g);
        rgb[i * 3 + 2] = std::uint8_t(b);
    };
    if (mode != 0x13) {
        // The 64 colours of the EGA: b2-0 the two-thirds of red, green, blue; b5-3 the thirds.
        for (int i = 0; i < 64; ++i)
            set(i, 0x2A * ((i >> 2) & 1) + 0x15 * ((i >> 5) & 1), 0x2A * ((i >> 1) & 1) + 0x15 * ((i >> 4) & 1),
                0x2A * (i & 1) + 0x15 * ((i >> 3) & 1));
    } else {
        for (int i = 0; i < 16; ++i) {
            int bright = (i & 8) ? 0x15 : 0;
            set(i, 0x2A * ((i >> 2) & 1) + bright, i == 6 ? 0x15 : 0x2A * ((i >> 1) & 1) + bright,
                0x2A * (i & 1) + bright);
        }
        for (int i = 0; i < 16; ++i) set(0x10 + i, kGreys[i], kGreys[i], kGreys[i]);
        int entry = 0x20;
        for (const auto& level : kHueLevels) {
            // One component moves a step at a time round the circle, starting from blue.
            int r = 0, g = 0, b = 4;
            auto emit = [&] { set(entry++, level[r], level[g], level[b]); };
            for (r = 0; r < 4; ++r) emit();
            for (b = 4; b > 0; --b) emit();
            for (g = 0; g < 4; ++g) emit();
            for (r = 4; r > 0; --r) emit();
            for (b = 0; b < 4; ++b) emit();
            for (g = 4; g > 0; --g) emit();
        }
    }
    out(kDacReadIndex, 0);
    out(kDacWriteIndex, 0);
    for (std::uint8_t c : rgb) out(kDacData, c);
}

// All four planes, every byte, through the window with sequential addressing: a word at a time, as
// a BIOS's `rep stosw` does, 32,768 cycles of the card.
void VideoBios::clearPlanes() {
    const std::uint8_t memoryMode = inIndexed(kSeqIndex, kSeqMemoryMode);
    const std::uint8_t gcMisc = inIndexed(kGcIndex, kGcMisc);
    outIndexed(kSeqIndex, kSeqMemoryMode, kMemoryPlaneAccess);
    outIndexed(kSeqIndex, kSeqMapMask, 0x0F);
    outIndexed(kGcIndex, kGcMisc, kGcMiscA0000Graphics);
    for (std::uint32_t a = 0; a < 0x10000; a += 2) writeVideoWord(kGraphicsWindow + a, 0);
    outIndexed(kSeqIndex, kSeqMemoryMode, memoryMode);
    outIndexed(kGcIndex, kGcMisc, gcMisc);
}

// The text font goes into plane 2, 32 bytes a character of which 16 are used, with the planes
// opened for plane access and closed again to the text mode's odd/even window.
void VideoBios::loadFont() {
    const auto& font = velquist::data::font8x16;
    const std::uint8_t mapMask = inIndexed(kSeqIndex, kSeqMapMask);
    const std::uint8_t memoryMode = inIndexed(kSeqIndex, kSeqMemoryMode);
    const std::uint8_t gcMode = inIndexed(kGcIndex, kGcMode);
    const std::uint8_t gcMisc = inIndexed(kGcIndex, kGcMisc);
    outIndexed(kSeqIndex, kSeqMapMask, 0x04);
    outIndexed(kSeqIndex, kSeqMemoryMode, kMemoryPlaneAccess);
    outIndexed(kGcIndex, kGcMode, 0x00);
    outIndexed(kGcIndex, kGcMisc, kGcMiscA0000);
    for (std::uint32_t code = 0; code < 256; ++code)
        for (std::uint32_t row = 0; row < 32; ++row) {
            std::uint8_t bits = row < 16 && code * 16 + row < font.size() ? font[code * 16 + row] : 0;
            writeVideo(kGraphicsWindow + code * 32 + row, bits);
        }
    outIndexed(kSeqIndex, kSeqMapMask, mapMask);
    outIndexed(kSeqIndex, kSeqMemoryMode, memoryMode);
    outIndexed(kGcIndex, kGcMode, gcMode);
    outIndexed(kGcIndex, kGcMisc, gcMisc);
}

void VideoBios::setMode(std::uint8_t mode, bool keepMemory) {
    const ModeTable* m = findMode(mode);
    if (!m) {
        Machine::notice("vga", "mode set to an unsupported mode; ignored");
        return;
    }
    outIndexed(kSeqIndex, kSeqReset, kSeqSyncReset);
    out(kMiscWrite, m->misc);
    for (std::uint8_t i = 1; i < m->seq.size(); ++i) outIndexed(kSeqIndex, i, m->seq[i]);
    outIndexed(kCrtcIndex, kCrtcRetraceEnd, m->crtc[kCrtcRetraceEnd] & ~kRetraceEndProtect);
    for (std::uint8_t i = 0; i < m->crtc.size(); ++i) outIndexed(kCrtcIndex, i, m->crtc[i]);
    for (std::uint8_t i = 0; i < m->gc.size(); ++i) outIndexed(kGcIndex, i, m->gc[i]);
    for (std::uint8_t i = 0; i < m->attr.size(); ++i) writeAttribute(i, m->attr[i]);
    attributeDisplayOn();
    outIndexed(kSeqIndex, kSeqReset, kSeqRunning);
    out(kPelMask, 0xFF);
    loadDefaultDac(mode);

    if (!keepMemory) {
        if (m->text) {
            // Blanks in light grey on black, a word a cell.
            for (std::uint32_t offset = 0; offset < 0x8000; offset += 2) writeVideoWord(kTextWindow + offset, 0x0720);
        } else {
            clearPlanes();
        }
    }
    if (m->text) loadFont();

    setBdaByte(kBdaMode, mode);
    setBdaWord(kBdaColumns, m->columns);
    setBdaWord(kBdaPageSize, m->pageSize);
    setBdaWord(kBdaPageStart, 0);
    for (std::uint16_t page = 0; page < 8; ++page) setBdaWord(std::uint16_t(kBdaCursor + 2 * page), 0);
    setBdaWord(kBdaCursorShape, 0x0607);
    setBdaByte(kBdaActivePage, 0);
    setBdaWord(kBdaCrtcPort, kCrtcIndex);
    setBdaByte(kBdaRowsMinus1, std::uint8_t(m->rows - 1));
    setBdaWord(kBdaCharHeight, m->charHeight);
    setBdaByte(kBdaVideoControl, std::uint8_t((bdaByte(kBdaVideoControl) & 0x7F) | (keepMemory ? 0x80 : 0)));
}

// --- Text screen ---

// The character byte of a cell in the text window; its attribute is the byte after it.
std::uint32_t VideoBios::textCell(std::uint8_t page, int row, int column) {
    return kTextWindow + ((page * bdaWord(kBdaPageSize) + (row * bdaWord(kBdaColumns) + column) * 2) & 0x7FFF);
}

void VideoBios::writeCursorRegisters() {
    std::uint8_t page = bdaByte(kBdaActivePage);
    std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * (page & 7)));
    std::uint16_t at = std::uint16_t(bdaWord(kBdaPageStart) / 2 + (pos >> 8) * bdaWord(kBdaColumns) + (pos & 0xFF));
    outIndexed(kCrtcIndex, kCrtcCursorHigh, std::uint8_t(at >> 8));
    outIndexed(kCrtcIndex, kCrtcCursorLow, std::uint8_t(at));
}

void VideoBios::setCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    page &= 7;
    setBdaWord(std::uint16_t(kBdaCursor + 2 * page), std::uint16_t(row << 8 | column));
    if (page == bdaByte(kBdaActivePage)) writeCursorRegisters();
}

// Moves the window's rows up by `lines` (0: clears it) and fills the rows left with blanks: spaces
// in the attribute `blank` in text modes, pixels of colour `blank` in graphics modes.
void VideoBios::scrollUp(int lines, std::uint8_t blank, int top, int left, int bottom, int right) {
    int height = bottom - top + 1;
    if (height <= 0) return;
    if (lines <= 0 || lines > height) lines = height;
    if (graphicsMode()) return scrollGraphicsUp(lines, blank, top, bottom);
    std::uint8_t page = bdaByte(kBdaActivePage);
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            std::uint32_t cell = textCell(page, row, col);
            std::uint8_t ch = 0x20, attribute = blank;
            if (row + lines <= bottom) {
                std::uint32_t from = textCell(page, row + lines, col);
                ch = readVideo(from);
                attribute = readVideo(from + 1);
            }
            writeVideo(cell, ch);
            writeVideo(cell + 1, attribute);
        }
}

// Graphics modes scroll whole pixel rows, the full width of the screen: 16 of 80 bytes a text row
// in mode 12h, copied in all planes at once through the latches (write mode 1) and filled by
// set/reset; 8 of 320 pixels in mode 13h, byte by byte.
void VideoBios::scrollGraphicsUp(int lines, std::uint8_t colour, int top, int bottom) {
    const bool planar = bdaByte(kBdaMode) == 0x12;
    const std::uint32_t rowBytes = planar ? 16 * 80 : 8 * 320;
    const std::uint8_t gcMode = inIndexed(kGcIndex, kGcMode);
    if (planar) {
        outIndexed(kSeqIndex, kSeqMapMask, 0x0F);
        outIndexed(kGcIndex, kGcSetReset, colour & 0x0F);
    }
    for (int row = top; row <= bottom; ++row) {
        const std::uint32_t dst = std::uint32_t(row) * rowBytes;
        const std::uint32_t src = std::uint32_t(row + lines) * rowBytes;
        const bool keep = row + lines <= bottom;
        if (planar) {
            outIndexed(kGcIndex, kGcMode, std::uint8_t((gcMode & ~kModeWriteMask) | (keep ? 1 : 0)));
            outIndexed(kGcIndex, kGcEnableSetReset, keep ? 0x00 : 0x0F);
        }
        for (std::uint32_t i = 0; i < rowBytes; ++i) {
            std::uint8_t v = keep ? readVideo(kGraphicsWindow + ((src + i) & 0xFFFF)) : colour;
            writeVideo(kGraphicsWindow + ((dst + i) & 0xFFFF), v);
        }
    }
    if (planar) {
        outIndexed(kGcIndex, kGcEnableSetReset, 0x00);
        outIndexed(kGcIndex, kGcSetReset, 0x00);
        outIndexed(kGcIndex, kGcMode, gcMode);
    }
}

// The BIOS draws characters in graphics modes itself: the glyph's dots in `colour` (b7: exclusive
// or with what is there), the rest in colour 0. Mode 12h has 8x16 cells, written to all planes at
// once with set/reset clearing the planes outside the colour; mode 13h 8x8 cells, each row the
// union of two rows of the 8x16 font.
void VideoBios::drawGlyph(int row, int column, std::uint8_t ch, std::uint8_t colour) {
    const auto& font = velquist::data::font8x16;
    if (font.size() < 256 * 16) return;
    const std::uint8_t* glyph = &font[std::size_t(ch) * 16];
    const bool exclusive = colour & 0x80;
    std::uint8_t mode = bdaByte(kBdaMode);
    if (mode == 0x12) {
        outIndexed(kSeqIndex, kSeqMapMask, 0x0F);
        outIndexed(kGcIndex, kGcSetReset, 0x00);
        outIndexed(kGcIndex, kGcEnableSetReset, std::uint8_t(~colour & 0x0F));
        if (exclusive) outIndexed(kGcIndex, kGcRotate, kLogicalXor);
        for (std::uint32_t y = 0; y < 16; ++y) {
            std::uint32_t offset = (std::uint32_t(row) * 16 + y) * 80 + std::uint32_t(column);
            std::uint32_t at = kGraphicsWindow + (offset & 0xFFFF);
            if (exclusive) readVideo(at); // the latches
            writeVideo(at, glyph[y]);
        }
        outIndexed(kGcIndex, kGcEnableSetReset, 0x00);
        if (exclusive) outIndexed(kGcIndex, kGcRotate, 0x00);
    } else if (mode == 0x13) {
        for (std::uint32_t y = 0; y < 8; ++y) {
            std::uint8_t bits = glyph[2 * y] | glyph[2 * y + 1];
            std::uint32_t line = kGraphicsWindow + (std::uint32_t(row) * 8 + y) * 320 + std::uint32_t(column) * 8;
            for (std::uint32_t x = 0; x < 8; ++x) {
                std::uint8_t v = (bits & (0x80 >> x)) ? colour & 0x7F : 0;
                if (exclusive) v ^= readVideo(line + x);
                writeVideo(line + x, v);
            }
        }
    }
}

// AH=0Eh: BEL sounds (no speaker here), BS steps back within the row, CR returns, LF goes down;
// any other byte is written at the cursor: keeping the cell's attribute in text modes, in colour
// BL in graphics modes. Past the last column the cursor wraps; past the last row the screen
// scrolls up, the new row blank in the attribute under the cursor (colour 0 in graphics modes).
void VideoBios::teletype(std::uint8_t ch, std::uint8_t colour) {
    std::uint8_t page = bdaByte(kBdaActivePage) & 7;
    std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * page));
    int column = pos & 0xFF;
    int row = pos >> 8;
    int columns = bdaWord(kBdaColumns);
    int rows = bdaByte(kBdaRowsMinus1) + 1;
    bool text = !graphicsMode();
    switch (ch) {
    case 0x07: return;
    case 0x08:
        if (column > 0) --column;
        break;
    case 0x0D: column = 0; break;
    case 0x0A: ++row; break;
    default:
        if (text)
            writeVideo(textCell(page, row, column), ch);
        else
            drawGlyph(row, column, ch, colour);
        if (++column >= columns) {
            column = 0;
            ++row;
        }
        break;
    }
    if (row >= rows) {
        row = rows - 1;
        std::uint8_t blank = text ? readVideo(textCell(page, row, column) + 1) : 0;
        scrollUp(1, blank, 0, 0, rows - 1, columns - 1);
    }
    setCursor(page, std::uint8_t(row), std::uint8_t(column));
}

// --- Palette and DAC (AH=10h) ---

void VideoBios::attributeServices(Regs& r) {
    Memory& mem = m_.memory();
    switch (r.al()) {
    case 0x00: writeAttribute(r.bl(), r.bh()); break;
    case 0x01: writeAttribute(kAttrOverscan, r.bh()); break;
    case 0x02:
        for (std::uint16_t i = 0; i < 16; ++i)
            writeAttribute(std::uint8_t(i), mem.read8(r.es, std::uint16_t(r.dx + i)));
        writeAttribute(kAttrOverscan, mem.read8(r.es, std::uint16_t(r.dx + 16)));
        break;
    case 0x03: {
        std::uint8_t control = readAttribute(kAttrModeControl);
        writeAttribute(kAttrModeControl, std::uint8_t((control & ~kAttrModeBlink) | (r.bl() & 1) << 3));
        break;
    }
    case 0x07: r.setBh(readAttribute(r.bl())); break;
    case 0x08: r.setBh(readAttribute(kAttrOverscan)); break;
    case 0x09:
        for (std::uint16_t i = 0; i < 16; ++i)
            mem.write8(r.es, std::uint16_t(r.dx + i), readAttribute(std::uint8_t(i)));
        mem.write8(r.es, std::uint16_t(r.dx + 16), readAttribute(kAttrOverscan));
        break;
    case 0x10:
        out(kDacWriteIndex, r.bl());
        out(kDacData, r.dh());
        out(kDacData, r.ch());
        out(kDacData, r.cl());
        break;
    case 0x12:
        out(kDacWriteIndex, r.bl());
        for (std::uint32_t n = 0; n < r.cx * 3u; ++n) out(kDacData, mem.read8(r.es, std::uint16_t(r.dx + n)));
        break;
    case 0x15:
        out(kDacReadIndex, r.bl());
        r.setDh(in(kDacData));
        r.cx = std::uint16_t(in(kDacData) << 8);
        r.cx = std::uint16_t(r.cx | in(kDacData));
        return;
    case 0x17:
        out(kDacReadIndex, r.bl());
        for (std::uint32_t n = 0; n < r.cx * 3u; ++n) mem.write8(r.es, std::uint16_t(r.dx + n), in(kDacData));
        return;
    default: Machine::notice("vga", "INT 10h AH=10h subfunction not modelled"); return;
    }
    // Reading or loading the attribute registers turned the display off: on again.
    attributeDisplayOn();
}

// --- INT 10h ---

// A video BIOS enables interrupts on entry (`sti`, then its work): the timer goes on ticking
// through a mode set, and the flags the caller's INT saved come back with its IRET.
void VideoBios::interrupt(Regs& r) {
    m_.sti();
    switch (r.ah()) {
    case 0x00: setMode(r.al() & 0x7F, r.al() & 0x80); break;
    case 0x01: setCursorShape(r.cx); break;
    case 0x02: setCursor(r.bh(), r.dh(), r.dl()); break;
    case 0x03:
        r.dx = bdaWord(std::uint16_t(kBdaCursor + 2 * (r.bh() & 7)));
        r.cx = bdaWord(kBdaCursorShape);
        break;
    case 0x05: selectPage(r.al() & 7); break;
    case 0x06: scrollUp(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl()); break;
    case 0x08: readCharacter(r); break;
    case 0x09:
    case 0x0A: writeCharacters(r); break;
    case 0x0E: teletype(r.al(), r.bl()); break;
    case 0x0F:
        r.setAl(std::uint8_t(bdaByte(kBdaMode) | (bdaByte(kBdaVideoControl) & 0x80)));
        r.setAh(std::uint8_t(bdaWord(kBdaColumns)));
        r.setBh(bdaByte(kBdaActivePage) & 7);
        break;
    case 0x10: attributeServices(r); break;
    case 0x12:
    case 0x1A: adapterServices(r); break;
    default: Machine::notice("vga", "INT 10h function not modelled"); break;
    }
}

// AH=01h: the cursor's first and last scan line (CH, CL).
void VideoBios::setCursorShape(std::uint16_t shape) {
    setBdaWord(kBdaCursorShape, shape);
    outIndexed(kCrtcIndex, kCrtcCursorStart, std::uint8_t(shape >> 8) & 0x3F);
    outIndexed(kCrtcIndex, kCrtcCursorEnd, std::uint8_t(shape) & kCursorLineMask);
}

// AH=05h: the page shown, from the CRTC's start address; text pages count in character cells.
void VideoBios::selectPage(std::uint8_t page) {
    std::uint16_t start = std::uint16_t(page * bdaWord(kBdaPageSize));
    setBdaByte(kBdaActivePage, page);
    setBdaWord(kBdaPageStart, start);
    std::uint16_t ma = graphicsMode() ? start : std::uint16_t(start / 2);
    outIndexed(kCrtcIndex, kCrtcStartHigh, std::uint8_t(ma >> 8));
    outIndexed(kCrtcIndex, kCrtcStartLow, std::uint8_t(ma));
    writeCursorRegisters();
}

// AH=08h: the character and attribute at page BH's cursor (text modes).
void VideoBios::readCharacter(Regs& r) {
    if (graphicsMode()) return;
    std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * (r.bh() & 7)));
    std::uint32_t cell = textCell(r.bh() & 7, pos >> 8, pos & 0xFF);
    r.ax = std::uint16_t(readVideo(cell) | readVideo(cell + 1) << 8);
}

// AH=09h: CX copies of AL in attribute BL from page BH's cursor on; AH=0Ah keeps the attributes.
// The cursor stays where it is (text modes).
void VideoBios::writeCharacters(const Regs& r) {
    if (graphicsMode()) return;
    std::uint8_t p = r.bh() & 7;
    std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * p));
    for (std::uint32_t n = 0; n < r.cx; ++n) {
        std::uint32_t cell = textCell(p, pos >> 8, (pos & 0xFF) + int(n));
        writeVideo(cell, r.al());
        if (r.ah() == 0x09) writeVideo(cell + 1, r.bl());
    }
}

// AH=12h BL=10h (EGA information) and AH=1Ah AL=00h (display combination): what a program asks
// to find a VGA.
void VideoBios::adapterServices(Regs& r) {
    if (r.ah() == 0x12 && r.bl() == 0x10) { // colour, 256 KB
        r.bx = 0x0003;
        r.cx = 0x0000;
    } else if (r.ah() == 0x1A && r.al() == 0x00) { // a VGA with a colour monitor
        r.setAl(0x1A);
        r.bx = 0x0008;
    }
}

} // namespace pc
