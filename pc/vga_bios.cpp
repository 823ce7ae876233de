// The video BIOS (INT 10h): mode sets for 03h, 12h and 13h with their register tables, default
// palettes and the text font; the cursor, the teletype, scrolling; the palette and DAC services.
// Its own register loads go straight to the registers, not over the bus.
#include "pc/vga.h"

#include "pc/machine.h"

#include <algorithm>

namespace velquist::data {
extern const std::span<const std::uint8_t> font8x16;
}

namespace pc {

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

std::uint8_t Vga::bdaByte(std::uint16_t offset) const { return memory_.read8(kBda, offset); }
std::uint16_t Vga::bdaWord(std::uint16_t offset) const { return memory_.read16(kBda, offset); }
void Vga::setBdaByte(std::uint16_t offset, std::uint8_t value) { memory_.write8(kBda, offset, value); }
void Vga::setBdaWord(std::uint16_t offset, std::uint16_t value) { memory_.write16(kBda, offset, value); }

void Vga::loadDefaultDac(std::uint8_t mode) {
    auto& rgb = s_.dac.rgb;
    rgb.fill(0);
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
        return;
    }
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

// The text font lives in plane 2, 32 bytes a character of which 16 are used.
void Vga::loadFont() {
    const auto& font = velquist::data::font8x16;
    for (std::uint32_t code = 0; code < 256; ++code)
        for (std::uint32_t row = 0; row < 32; ++row) {
            std::uint8_t bits = row < 16 && code * 16 + row < font.size() ? font[code * 16 + row] : 0;
            std::uint32_t& cell = s_.planes[code * 32 + row];
            cell = (cell & ~0x00FF0000u) | std::uint32_t(bits) << 16;
        }
}

void Vga::setMode(std::uint8_t mode, bool keepMemory) {
    const ModeTable* m = findMode(mode);
    if (!m) {
        Machine::notice("vga", "mode set to an unsupported mode; ignored");
        return;
    }
    s_.misc = m->misc;
    s_.seq.reg = m->seq;
    s_.crtc.reg = m->crtc;
    s_.gc.reg = m->gc;
    decodeWindow();
    s_.attr.reg = m->attr;
    s_.attr.index = 0x20;
    s_.attr.dataNext = false;
    s_.dac.pelMask = 0xFF;
    s_.dac.writeIndex = s_.dac.readIndex = s_.dac.component = 0;
    s_.dac.reading = false;
    loadDefaultDac(mode);
    coloursDirty_ = true;

    if (!keepMemory) {
        if (m->text) {
            for (std::uint32_t offset = 0; offset < 0x8000; offset += 2) {
                std::uint32_t& cell = s_.planes[offset];
                cell = (cell & 0xFFFF0000u) | 0x0720;
            }
        } else {
            s_.planes.fill(0);
        }
    }
    if (m->text) loadFont();
    s_.latch = 0;
    s_.displayStart = 0;

    setBdaByte(kBdaMode, mode);
    setBdaWord(kBdaColumns, m->columns);
    setBdaWord(kBdaPageSize, m->pageSize);
    setBdaWord(kBdaPageStart, 0);
    for (std::uint16_t page = 0; page < 8; ++page) setBdaWord(std::uint16_t(kBdaCursor + 2 * page), 0);
    setBdaWord(kBdaCursorShape, 0x0607);
    setBdaByte(kBdaActivePage, 0);
    setBdaWord(kBdaCrtcPort, 0x3D4);
    setBdaByte(kBdaRowsMinus1, std::uint8_t(m->rows - 1));
    setBdaWord(kBdaCharHeight, m->charHeight);
    setBdaByte(kBdaVideoControl, std::uint8_t((bdaByte(kBdaVideoControl) & 0x7F) | (keepMemory ? 0x80 : 0)));

    restartFrame();
}

// --- Text screen ---

std::uint16_t Vga::textCellOffset(std::uint8_t page, int row, int column) const {
    return std::uint16_t(page * bdaWord(kBdaPageSize) + (row * bdaWord(kBdaColumns) + column) * 2);
}

void Vga::writeCursorRegisters() {
    std::uint8_t page = bdaByte(kBdaActivePage);
    std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * (page & 7)));
    std::uint16_t at = std::uint16_t(bdaWord(kBdaPageStart) / 2 + (pos >> 8) * bdaWord(kBdaColumns) + (pos & 0xFF));
    s_.crtc.reg[0x0E] = std::uint8_t(at >> 8);
    s_.crtc.reg[0x0F] = std::uint8_t(at);
}

void Vga::setCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    page &= 7;
    setBdaWord(std::uint16_t(kBdaCursor + 2 * page), std::uint16_t(row << 8 | column));
    if (page == bdaByte(kBdaActivePage)) writeCursorRegisters();
}

// Moves the window's rows up by `lines` (0: clears it) and fills the rows left with blanks: spaces
// in the attribute `blank` in text modes, pixels of colour `blank` in graphics modes.
void Vga::scrollUp(int lines, std::uint8_t blank, int top, int left, int bottom, int right) {
    int height = bottom - top + 1;
    if (height <= 0) return;
    if (lines <= 0 || lines > height) lines = height;
    if (s_.attr.reg[0x10] & 0x01) return scrollGraphicsUp(lines, blank, top, bottom);
    std::uint8_t page = bdaByte(kBdaActivePage);
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            std::uint32_t& cell = s_.planes[textCellOffset(page, row, col)];
            std::uint32_t value = 0x0020u | std::uint32_t(blank) << 8;
            if (row + lines <= bottom) value = s_.planes[textCellOffset(page, row + lines, col)] & 0xFFFF;
            cell = (cell & 0xFFFF0000u) | value;
        }
}

// Graphics modes scroll whole pixel rows, the full width of the screen: 16 of 80 bytes in each
// plane a text row in mode 12h; 8 of 320 pixels in mode 13h, whose pixel A lives in the plane word
// at A & FFFCh.
void Vga::scrollGraphicsUp(int lines, std::uint8_t colour, int top, int bottom) {
    std::uint8_t mode = bdaByte(kBdaMode);
    if (mode != 0x12 && mode != 0x13) return;
    const bool planar = mode == 0x12;
    const std::uint32_t rowBytes = planar ? 16 * 80 : 8 * 320;
    const std::uint32_t step = planar ? 1 : 4;
    const std::uint32_t fill = planar ? kPlaneBytes[colour & 0x0F] : allPlanes(colour);
    for (int row = top; row <= bottom; ++row) {
        std::uint32_t dst = std::uint32_t(row) * rowBytes;
        std::uint32_t src = std::uint32_t(row + lines) * rowBytes;
        bool keep = row + lines <= bottom;
        for (std::uint32_t i = 0; i < rowBytes; i += step)
            s_.planes[(dst + i) & 0xFFFF] = keep ? s_.planes[(src + i) & 0xFFFF] : fill;
    }
}

// The BIOS draws characters in graphics modes itself: the glyph's dots in `colour` (b7: exclusive
// or with what is there), the rest in colour 0. Mode 12h has 8x16 cells in the planes; mode 13h
// 8x8 cells, written through the CPU window as the BIOS does, each of its rows the union of two
// rows of the 8x16 font.
void Vga::drawGlyph(int row, int column, std::uint8_t ch, std::uint8_t colour) {
    const auto& font = velquist::data::font8x16;
    if (font.size() < 256 * 16) return;
    const std::uint8_t* glyph = &font[std::size_t(ch) * 16];
    const bool exclusive = colour & 0x80;
    std::uint8_t mode = bdaByte(kBdaMode);
    if (mode == 0x12) {
        for (std::uint32_t y = 0; y < 16; ++y) {
            std::uint32_t dots = allPlanes(glyph[y]) & kPlaneBytes[colour & 0x0F];
            std::uint32_t& cell = s_.planes[((std::uint32_t(row) * 16 + y) * 80 + std::uint32_t(column)) & 0xFFFF];
            cell = exclusive ? cell ^ dots : dots;
        }
    } else if (mode == 0x13) {
        for (std::uint32_t y = 0; y < 8; ++y) {
            std::uint8_t bits = glyph[2 * y] | glyph[2 * y + 1];
            std::uint32_t line = 0xA0000 + (std::uint32_t(row) * 8 + y) * 320 + std::uint32_t(column) * 8;
            for (std::uint32_t x = 0; x < 8; ++x) {
                std::uint8_t v = (bits & (0x80 >> x)) ? colour & 0x7F : 0;
                if (exclusive) v ^= readMemory(line + x);
                writeMemory(line + x, v);
            }
        }
    }
}

// AH=0Eh: BEL sounds (no speaker here), BS steps back within the row, CR returns, LF goes down;
// any other byte is written at the cursor: keeping the cell's attribute in text modes, in colour
// BL in graphics modes. Past the last column the cursor wraps; past the last row the screen
// scrolls up, the new row blank in the attribute under the cursor (colour 0 in graphics modes).
void Vga::teletype(std::uint8_t ch, std::uint8_t colour) {
    std::uint8_t page = bdaByte(kBdaActivePage) & 7;
    std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * page));
    int column = pos & 0xFF;
    int row = pos >> 8;
    int columns = bdaWord(kBdaColumns);
    int rows = bdaByte(kBdaRowsMinus1) + 1;
    bool text = !(s_.attr.reg[0x10] & 0x01);
    switch (ch) {
    case 0x07: return;
    case 0x08:
        if (column > 0) --column;
        break;
    case 0x0D: column = 0; break;
    case 0x0A: ++row; break;
    default:
        if (text) {
            std::uint32_t& cell = s_.planes[textCellOffset(page, row, column)];
            cell = (cell & ~0xFFu) | ch;
        } else {
            drawGlyph(row, column, ch, colour);
        }
        if (++column >= columns) {
            column = 0;
            ++row;
        }
        break;
    }
    if (row >= rows) {
        row = rows - 1;
        std::uint8_t blank = text ? std::uint8_t(s_.planes[textCellOffset(page, row, column)] >> 8) : 0;
        scrollUp(1, blank, 0, 0, rows - 1, columns - 1);
    }
    setCursor(page, std::uint8_t(row), std::uint8_t(column));
}

std::string Vga::textRow(int row) const {
    if (s_.attr.reg[0x10] & 0x01) return {};
    int columns = s_.crtc.reg[0x01] + 1;
    std::string s;
    for (int col = 0; col < columns; ++col) {
        std::uint32_t ma = std::uint32_t(s_.displayStart + row * columns + col);
        s.push_back(char(s_.planes[(ma << 1) & 0xFFFF] & 0xFF));
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// --- Palette and DAC (AH=10h) ---

void Vga::attributeBios(Regs& r) {
    auto& a = s_.attr;
    auto& dac = s_.dac.rgb;
    switch (r.al()) {
    case 0x00:
        if (r.bl() < a.reg.size()) a.reg[r.bl()] = r.bl() < 0x10 ? r.bh() & 0x3F : r.bh();
        break;
    case 0x01: a.reg[0x11] = r.bh(); break;
    case 0x02:
        for (std::uint16_t i = 0; i < 16; ++i) a.reg[i] = memory_.read8(r.es, std::uint16_t(r.dx + i)) & 0x3F;
        a.reg[0x11] = memory_.read8(r.es, std::uint16_t(r.dx + 16));
        break;
    case 0x03: a.reg[0x10] = std::uint8_t((a.reg[0x10] & ~0x08) | (r.bl() & 1) << 3); break;
    case 0x07:
        if (r.bl() < a.reg.size()) r.setBh(a.reg[r.bl()]);
        return;
    case 0x08: r.setBh(a.reg[0x11]); return;
    case 0x09:
        for (std::uint16_t i = 0; i < 16; ++i) memory_.write8(r.es, std::uint16_t(r.dx + i), a.reg[i]);
        memory_.write8(r.es, std::uint16_t(r.dx + 16), a.reg[0x11]);
        return;
    case 0x10: {
        std::size_t i = (r.bx & 0xFF) * 3u;
        dac[i] = r.dh() & 0x3F;
        dac[i + 1] = r.ch() & 0x3F;
        dac[i + 2] = r.cl() & 0x3F;
        break;
    }
    case 0x12:
        for (std::uint32_t n = 0; n < r.cx; ++n) {
            std::size_t i = ((r.bx + n) & 0xFF) * 3u;
            for (std::uint32_t k = 0; k < 3; ++k)
                dac[i + k] = memory_.read8(r.es, std::uint16_t(r.dx + n * 3 + k)) & 0x3F;
        }
        break;
    case 0x15: {
        std::size_t i = (r.bx & 0xFF) * 3u;
        r.setDh(dac[i]);
        r.cx = std::uint16_t(dac[i + 1] << 8 | dac[i + 2]);
        return;
    }
    case 0x17:
        for (std::uint32_t n = 0; n < r.cx; ++n) {
            std::size_t i = ((r.bx + n) & 0xFF) * 3u;
            for (std::uint32_t k = 0; k < 3; ++k) memory_.write8(r.es, std::uint16_t(r.dx + n * 3 + k), dac[i + k]);
        }
        return;
    default: Machine::notice("vga", "INT 10h AH=10h subfunction not modelled"); return;
    }
    // As the BIOS does it: reset the flip-flop, load the registers, turn the display on again.
    a.index = 0x20;
    a.dataNext = false;
    coloursDirty_ = true;
}

// --- INT 10h ---

void Vga::videoBios(Regs& r) {
    pictureChanged_ = true;
    std::uint8_t page = bdaByte(kBdaActivePage) & 7;
    switch (r.ah()) {
    case 0x00: setMode(r.al() & 0x7F, r.al() & 0x80); break;
    case 0x01:
        setBdaWord(kBdaCursorShape, r.cx);
        s_.crtc.reg[0x0A] = r.ch() & 0x3F;
        s_.crtc.reg[0x0B] = r.cl() & 0x1F;
        break;
    case 0x02: setCursor(r.bh(), r.dh(), r.dl()); break;
    case 0x03:
        r.dx = bdaWord(std::uint16_t(kBdaCursor + 2 * (r.bh() & 7)));
        r.cx = bdaWord(kBdaCursorShape);
        break;
    case 0x05: {
        std::uint8_t p = r.al() & 7;
        std::uint16_t start = std::uint16_t(p * bdaWord(kBdaPageSize));
        setBdaByte(kBdaActivePage, p);
        setBdaWord(kBdaPageStart, start);
        std::uint16_t ma = (s_.attr.reg[0x10] & 0x01) ? start : std::uint16_t(start / 2);
        s_.crtc.reg[0x0C] = std::uint8_t(ma >> 8);
        s_.crtc.reg[0x0D] = std::uint8_t(ma);
        writeCursorRegisters();
        break;
    }
    case 0x06: scrollUp(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl()); break;
    case 0x08: {
        if (s_.attr.reg[0x10] & 0x01) break;
        std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * (r.bh() & 7)));
        r.ax = std::uint16_t(s_.planes[textCellOffset(r.bh() & 7, pos >> 8, pos & 0xFF)] & 0xFFFF);
        break;
    }
    case 0x09:
    case 0x0A: {
        if (s_.attr.reg[0x10] & 0x01) break;
        std::uint8_t p = r.bh() & 7;
        std::uint16_t pos = bdaWord(std::uint16_t(kBdaCursor + 2 * p));
        std::uint16_t first = textCellOffset(p, pos >> 8, pos & 0xFF);
        for (std::uint32_t n = 0; n < r.cx; ++n) {
            std::uint32_t& cell = s_.planes[std::uint16_t(first + 2 * n)];
            std::uint32_t keep = r.ah() == 0x09 ? 0xFFFF0000u : 0xFFFFFF00u;
            std::uint32_t value = r.al() | (r.ah() == 0x09 ? std::uint32_t(r.bl()) << 8 : 0);
            cell = (cell & keep) | value;
        }
        break;
    }
    case 0x0E: teletype(r.al(), r.bl()); break;
    case 0x0F:
        r.setAl(std::uint8_t(bdaByte(kBdaMode) | (bdaByte(kBdaVideoControl) & 0x80)));
        r.setAh(std::uint8_t(bdaWord(kBdaColumns)));
        r.setBh(page);
        break;
    case 0x10: attributeBios(r); break;
    case 0x12:
        if (r.bl() == 0x10) { // EGA information: colour, 256 KB
            r.bx = 0x0003;
            r.cx = 0x0000;
        }
        break;
    case 0x1A:
        if (r.al() == 0x00) { // display combination: VGA with a colour monitor
            r.setAl(0x1A);
            r.bx = 0x0008;
        }
        break;
    default: Machine::notice("vga", "INT 10h function not modelled"); break;
    }
}

} // namespace pc
