// Address generation, per scan line of the shown area:
//   row start = start address + byte pan at line 0, and 0 at the line compare line;
//   each character clock fetches the 32-bit plane word at address(MA), MA = row start + n;
//   address(MA) = MA << 2 (doubleword), MA (byte), MA << 1 | MA b13 or b15 (word); the
//   hardware also rotates MA b13-12 into a doubleword address, as its chain-4 writes put CPU
//   address b15-14 into b1-0 of the plane address; this model keeps chain-4 writes at A & FFFCh,
//   and so leaves out both;
//   the row scan counter starts at the preset row scan, counts each line (each second line
//   with double scan), and past the maximum scan line wraps to 0 and adds 2 x offset to the row.
// Each fetch gives 8 dots of four planes (16 colours), four 2-dot pixels of one byte each
// (256 colours), or one character cell: code in plane 0, attribute in plane 1, font in plane 2.
#include "pc/vga_scanout.h"

#include "pc/vga_registers.h"

#include <algorithm>
#include <cstring>

namespace pc {

using namespace vga;

namespace {

// One plane's byte as its share of four pairs of 4-bit pixels, leftmost pair first: byte k of
// kPairBits[b] holds bit 7-2k of b in bit 4 (the left pixel) and bit 6-2k in bit 0 (the right).
// Shifted left by the plane's number, the four planes' shares add up to the pairs' values.
constexpr std::array<std::uint32_t, 256> kPairBits = [] {
    std::array<std::uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 4; ++k)
            t[b] |= std::uint32_t(((b >> (7 - 2 * k)) & 1) << 4 | ((b >> (6 - 2 * k)) & 1)) << (8 * k);
    return t;
}();

// Plane 2 offsets of the eight character maps that sequencer 03h selects.
constexpr std::array<std::uint32_t, 8> kCharMapBase = {0x0000, 0x4000, 0x8000, 0xC000, 0x2000, 0x6000, 0xA000, 0xE000};

std::uint8_t dacTo8Bit(std::uint8_t c) { return std::uint8_t((c * 255u + 31u) / 63u); }

inline void put(std::uint8_t*& out, std::uint32_t rgb) {
    out[0] = std::uint8_t(rgb);
    out[1] = std::uint8_t(rgb >> 8);
    out[2] = std::uint8_t(rgb >> 16);
    out += 3;
}

// One dot into a line buffer with a byte to spare: a 4-byte store, the next dot overwrites the 4th.
inline void putDot(std::uint8_t*& out, std::uint32_t rgb) {
    std::memcpy(out, &rgb, 4);
    out += 3;
}

// Two dots into a line buffer with two bytes to spare: an 8-byte store of six bytes of RGB.
inline void putTwoDots(std::uint8_t*& out, std::uint64_t rgbRgb) {
    std::memcpy(out, &rgbRgb, 8);
    out += 6;
}

std::uint64_t twoDots(std::uint32_t left, std::uint32_t right) { return left | std::uint64_t(right) << 24; }

using Addressing = VgaScanout::Addressing;

inline std::uint16_t memoryAddress(std::uint32_t ma, Addressing mode) {
    switch (mode) {
    case Addressing::Byte: return std::uint16_t(ma);
    case Addressing::Word13: return std::uint16_t(ma << 1 | ((ma >> 13) & 1));
    case Addressing::Word15: return std::uint16_t(ma << 1 | ((ma >> 15) & 1));
    default: return std::uint16_t(ma << 2);
    }
}

// The plane words of `count` character clocks from `rowStart`, as the addressing mode gives their
// addresses, into `words`. The mode is chosen once a line.
template <Addressing mode>
void fetchWordsIn(const std::array<std::uint32_t, 0x10000>& planes, std::uint32_t rowStart, int count,
                  std::uint32_t* words) {
    for (int n = 0; n < count; ++n) words[n] = planes[memoryAddress(rowStart + std::uint32_t(n), mode)];
}

void fetchWords(const std::array<std::uint32_t, 0x10000>& planes, std::uint32_t rowStart, int count, Addressing mode,
                std::uint32_t* words) {
    switch (mode) {
    case Addressing::Byte: return fetchWordsIn<Addressing::Byte>(planes, rowStart, count, words);
    case Addressing::Word13: return fetchWordsIn<Addressing::Word13>(planes, rowStart, count, words);
    case Addressing::Word15: return fetchWordsIn<Addressing::Word15>(planes, rowStart, count, words);
    default: return fetchWordsIn<Addressing::Doubleword>(planes, rowStart, count, words);
    }
}

} // namespace

// The DAC entries as 8-bit RGB, and the attribute controller's path from a pixel value to an entry:
// 16 colours: p & plane enable, palette register, b5-4 from colour select when mode b7, b7-6 from
// colour select b3-2; 256 colours: each nibble through its palette register's low four bits.
void VgaScanout::updateColourTables() {
    if (!coloursDirty_) return;
    coloursDirty_ = false;
    ++coloursVersion_;
    const auto& d = s_.dac.rgb;
    for (int i = 0; i < 256; ++i)
        dacRgb_[i] = dacTo8Bit(d[i * 3]) | std::uint32_t(dacTo8Bit(d[i * 3 + 1])) << 8 |
                     std::uint32_t(dacTo8Bit(d[i * 3 + 2])) << 16;
    const auto& a = s_.attr.reg;
    const std::uint8_t mask = s_.dac.pelMask;
    for (int p = 0; p < 16; ++p) {
        std::uint8_t v = a[p & a[kAttrPlaneEnable] & 0x0F];
        if (a[kAttrModeControl] & kAttrModeP54Select) v = std::uint8_t((v & 0x0F) | (a[kAttrColourSelect] & 0x03) << 4);
        v = std::uint8_t((v & 0x3F) | (a[kAttrColourSelect] & 0x0C) << 4);
        colour16_[p] = dacRgb_[v & mask];
    }
    for (int p = 0; p < 256; ++p) {
        std::uint8_t v = std::uint8_t((a[p >> 4] & 0x0F) << 4 | (a[p & 0x0F] & 0x0F));
        twoDots256_[p] = twoDots(dacRgb_[v & mask], dacRgb_[v & mask]);
        twoDots16_[p] = twoDots(colour16_[p >> 4], colour16_[p & 0x0F]);
    }
}

VgaScanout::Settings VgaScanout::settingsNow() const {
    const auto& c = s_.crtc.reg;
    const auto& a = s_.attr.reg;
    Settings st;
    st.text = !(a[kAttrModeControl] & kAttrModeGraphics);
    st.colour256 = !st.text && (s_.gc.reg[kGcMode] & kModeColour256);
    const int chars = c[kCrtcHorizontalDisplayEnd] + 1;
    st.dotsPerChar = st.text && !(s_.seq.reg[kSeqClocking] & kClockingEightDots) ? 9 : 8;
    st.width = chars * st.dotsPerChar;
    st.height = frame_ ? frame_->height : 0;
    // Blanked screen: black; palette being loaded (attribute index b5 clear): the border colour.
    const bool screenOff = s_.seq.reg[kSeqClocking] & kClockingScreenOff;
    st.blanked = screenOff || !(s_.attr.index & kAttrDisplayOn);
    if (st.blanked) st.blankRgb = screenOff ? 0 : dacRgb_[a[kAttrOverscan] & s_.dac.pelMask];

    st.addressing = (c[kCrtcUnderline] & kUnderlineDoubleword)   ? Addressing::Doubleword
                    : (c[kCrtcModeControl] & kModeControlByte)   ? Addressing::Byte
                    : (c[kCrtcModeControl] & kModeControlWrap15) ? Addressing::Word15
                                                                 : Addressing::Word13;
    st.rowStep = 2u * c[kCrtcOffset];
    st.maxScan = c[kCrtcMaxScanLine] & kMaxScanMask;
    st.doubleScan = c[kCrtcMaxScanLine] & kMaxScanDouble;
    st.lineCompare = c[kCrtcLineCompare] | (c[kCrtcOverflow] & kOverflowLineCompare8) << 4 |
                     (c[kCrtcMaxScanLine] & kMaxScanLineCompare9) << 3;

    // Pixel panning shifts the picture left by whole dots; the line is then one character wider.
    const std::uint8_t panning = a[kAttrPanning];
    if (st.text && st.dotsPerChar == 9)
        st.pan = panning >= 8 ? 0 : panning + 1;
    else if (st.colour256)
        st.pan = ((panning >> 1) & 3) * 2;
    else
        st.pan = panning & 7;
    st.fetches = st.pan ? chars + 1 : chars;
    st.coloursVersion = coloursVersion_;
    return st;
}

void VgaScanout::beginFrame(Frame& frame, int lines, bool blinkOn, bool keep) {
    updateColourTables();
    frame_ = &frame;
    frame.height = lines;
    frame.width = settingsNow().width;
    frame.rgb.resize(std::size_t(frame.width) * std::size_t(frame.height) * 3);
    next_ = 0;
    keep_ = keep;
    blinkOn_ = blinkOn;
    const auto& c = s_.crtc.reg;
    row_ = {std::uint16_t(s_.displayStart + ((c[kCrtcPresetRowScan] >> kPresetBytePanShift) & 3)),
            std::uint32_t(c[kCrtcPresetRowScan] & kPresetScanMask), false};
    previousRow_ = 0;
    aboveUnchanged_ = false;
    if (!keep) std::fill(kept_.begin(), kept_.end(), Kept::Unknown);
}

void VgaScanout::drawLinesUpTo(int line) {
    Frame& f = *frame_;
    line = std::min(line, f.height);
    if (next_ >= line) return;
    updateColourTables();
    const Settings st = settingsNow();
    // What the kept lines were drawn with no longer holds.
    if (st != keptSettings_ || kept_.size() != std::size_t(f.height)) {
        keptSettings_ = st;
        kept_.assign(std::size_t(f.height), Kept::Unknown);
        keptWords_.assign(std::size_t(st.fetches) * std::size_t(f.height), 0);
    }
    const std::size_t lineBytes = std::size_t(f.width) * 3;
    for (int y = next_; y < line; ++y) {
        std::uint8_t* out = f.rgb.data() + std::size_t(y) * lineBytes;
        if (std::uint32_t(y) == st.lineCompare) row_ = {};
        if (st.blanked || st.width != f.width) {
            // A picture the frame's size cannot hold (the mode changed under the beam) shows as
            // blank until the next frame takes the new size.
            const std::uint32_t rgb = st.blanked ? st.blankRgb : 0;
            for (int x = 0; x < f.width; ++x) put(out, rgb);
            kept_[std::size_t(y)] = Kept::Unknown;
            aboveUnchanged_ = false;
        } else if (st.text) {
            const bool direct = st.pan == 0 && y + 1 < f.height;
            std::uint8_t* dots = direct ? out : scratch_.data();
            drawTextLine(st, dots);
            if (!direct) std::memcpy(out, dots + std::size_t(st.pan) * 3, lineBytes);
            kept_[std::size_t(y)] = Kept::Unknown;
            aboveUnchanged_ = false;
        } else {
            drawGraphicsLine(st, y, out);
        }
        previousRow_ = row_.rowStart;
        advanceRow(st);
    }
    next_ = line;
}

void VgaScanout::advanceRow(const Settings& st) {
    if (st.doubleScan && !row_.secondOfPair) {
        row_.secondOfPair = true;
        return;
    }
    row_.secondOfPair = false;
    if (++row_.rowScan > st.maxScan) {
        row_.rowScan = 0;
        row_.rowStart = (row_.rowStart + st.rowStep) & 0xFFFF;
    }
}

// A text line: the cursor and blinking characters show in the first half of each blink cycle.
void VgaScanout::drawTextLine(const Settings& st, std::uint8_t* o) const {
    const auto& c = s_.crtc.reg;
    const auto& a = s_.attr.reg;
    const auto& planes = s_.planes;
    const bool blinkAttr = a[kAttrModeControl] & kAttrModeBlink;
    const bool lineGraphics = a[kAttrModeControl] & kAttrModeLineGraphics;
    const std::uint32_t cursorAt = std::uint32_t(c[kCrtcCursorHigh] << 8 | c[kCrtcCursorLow]);
    const std::uint32_t cursorFirst = c[kCrtcCursorStart] & kCursorLineMask;
    const std::uint32_t cursorLast = c[kCrtcCursorEnd] & kCursorLineMask;
    const bool cursorShown = blinkOn_ && !(c[kCrtcCursorStart] & kCursorOff);
    const std::uint8_t charMaps = s_.seq.reg[kSeqCharMap];
    const std::uint32_t mapA = kCharMapBase[((charMaps >> 2) & 3) | ((charMaps >> 3) & 4)];
    const std::uint32_t mapB = kCharMapBase[(charMaps & 3) | ((charMaps >> 2) & 4)];
    const std::uint32_t rowScan = row_.rowScan;
    for (int n = 0; n < st.fetches; ++n) {
        std::uint32_t ma = row_.rowStart + std::uint32_t(n);
        std::uint32_t w = planes[memoryAddress(ma, st.addressing)];
        std::uint8_t code = std::uint8_t(w);
        std::uint8_t at = std::uint8_t(w >> 8);
        std::uint32_t glyphAt = ((at & 0x08) ? mapA : mapB) + code * 32u + rowScan;
        std::uint8_t bits = std::uint8_t(planes[glyphAt & 0xFFFF] >> 16);
        std::uint8_t bg = at >> 4;
        if (blinkAttr) {
            bg &= 0x07;
            if ((at & 0x80) && !blinkOn_) bits = 0;
        }
        if (cursorShown && (ma & 0xFFFF) == cursorAt && rowScan >= cursorFirst && rowScan <= cursorLast) bits = 0xFF;
        const std::uint32_t pair[2] = {colour16_[bg], colour16_[at & 0x0F]};
        for (int i = 7; i >= 0; --i) putDot(o, pair[(bits >> i) & 1]);
        if (st.dotsPerChar == 9) putDot(o, pair[lineGraphics && (code & 0xE0) == 0xC0 ? bits & 1 : 0]);
    }
}

// A graphics line only depends on its row's address and the settings: a repeated row is a copy
// of the line above, and a line drawn from the same plane words as before is left as it is.
void VgaScanout::drawGraphicsLine(const Settings& st, int y, std::uint8_t* out) {
    Frame& f = *frame_;
    const std::size_t lineBytes = std::size_t(f.width) * 3;
    const auto line = std::size_t(y);
    if (y > 0 && row_.rowStart == previousRow_) {
        const bool unchanged = keep_ && aboveUnchanged_ && kept_[line] == Kept::CopyOfAbove;
        if (!unchanged) std::memcpy(out, out - lineBytes, lineBytes);
        kept_[line] = Kept::CopyOfAbove;
        aboveUnchanged_ = unchanged;
        return;
    }
    // In byte mode a line's words are consecutive in the planes; otherwise they are gathered first.
    const auto& planes = s_.planes;
    const std::uint32_t* words = gathered_.data();
    if (st.addressing == Addressing::Byte && row_.rowStart + std::uint32_t(st.fetches) <= planes.size())
        words = &planes[row_.rowStart];
    else
        fetchWords(planes, row_.rowStart, st.fetches, st.addressing, gathered_.data());
    std::uint32_t* drawn = &keptWords_[line * std::size_t(st.fetches)];
    const bool unchanged = keep_ && kept_[line] == Kept::Words && std::equal(words, words + st.fetches, drawn);
    if (!unchanged) {
        // Drawn straight into the frame, its stores running up to two bytes into the next line;
        // the last line, and every line when pixel panning shifts the picture, through a scratch
        // line copied out from the first shown dot.
        const bool direct = st.pan == 0 && y + 1 < f.height;
        std::uint8_t* dots = direct ? out : scratch_.data();
        drawGraphicsDots(words, st.fetches, st.colour256, dots, direct);
        if (!direct) std::memcpy(out, dots + std::size_t(st.pan) * 3, lineBytes);
        std::copy(words, words + st.fetches, drawn);
    }
    kept_[line] = Kept::Words;
    aboveUnchanged_ = unchanged;
}

// The dots of one graphics line from its plane words, at `out`. A line drawn in place (`direct`)
// is followed in the frame by the next line, into whose first dots its wide stores run: those
// dots are put back, as the next line may be one that is not drawn again.
std::uint8_t* VgaScanout::drawGraphicsDots(const std::uint32_t* words, int fetches, bool colour256, std::uint8_t* out,
                                           bool direct) const {
    std::uint8_t* const end = out + std::size_t(fetches) * 8 * 3;
    std::uint64_t next = 0;
    if (direct) std::memcpy(&next, end, sizeof next);
    if (colour256) {
        for (int n = 0; n < fetches; ++n)
            for (int p = 0; p < 4; ++p) putTwoDots(out, twoDots256_[(words[n] >> (8 * p)) & 0xFF]);
    } else {
        for (int n = 0; n < fetches; ++n) {
            const std::uint32_t w = words[n];
            std::uint32_t pairs = kPairBits[w & 0xFF] | kPairBits[(w >> 8) & 0xFF] << 1 |
                                  kPairBits[(w >> 16) & 0xFF] << 2 | kPairBits[w >> 24] << 3;
            for (int k = 0; k < 4; ++k) putTwoDots(out, twoDots16_[(pairs >> (8 * k)) & 0xFF]);
        }
    }
    if (direct) std::memcpy(end, &next, sizeof next);
    return out;
}

} // namespace pc
