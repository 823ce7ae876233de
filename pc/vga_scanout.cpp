// The VGA's scan-out: at the start of each vertical retrace the whole frame is drawn from video
// memory as the CRTC addresses it, through the attribute controller and the DAC.
//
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
#include "pc/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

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
constexpr std::array<std::uint32_t, 8> kCharMapBase = {0x0000, 0x4000, 0x8000, 0xC000,
                                                       0x2000, 0x6000, 0xA000, 0xE000};

// Frames in each phase of the cursor and of blinking characters.
constexpr std::uint64_t kBlinkFrames = 16;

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

enum class Addressing { Byte, Word13, Word15, Doubleword };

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

void fetchWords(const std::array<std::uint32_t, 0x10000>& planes, std::uint32_t rowStart, int count,
                Addressing mode, std::uint32_t* words) {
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
void Vga::updateColourTables() {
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
        std::uint8_t v = a[p & a[0x12] & 0x0F];
        if (a[0x10] & 0x80) v = std::uint8_t((v & 0x0F) | (a[0x14] & 0x03) << 4);
        v = std::uint8_t((v & 0x3F) | (a[0x14] & 0x0C) << 4);
        colour16_[p] = dacRgb_[v & mask];
    }
    for (int p = 0; p < 256; ++p) {
        std::uint8_t v = std::uint8_t((a[p >> 4] & 0x0F) << 4 | (a[p & 0x0F] & 0x0F));
        twoDots256_[p] = twoDots(dacRgb_[v & mask], dacRgb_[v & mask]);
        twoDots16_[p] = twoDots(colour16_[p >> 4], colour16_[p & 0x0F]);
    }
}

// A frame drawn from the same registers and memory as the one before is that frame again.
void Vga::handOverFrame(Time at) {
    if (framesHandedOver_ % kBlinkFrames == 0) pictureChanged_ = true;
    if (sink_) {
        frame_.index = framesHandedOver_;
        frame_.time = at;
        frame_.refreshHz = refreshHz();
        if (pictureChanged_) {
            buildFrame(frame_, &drawnFrom_);
            ++framesDrawn_;
        }
        pictureChanged_ = false;
    }
    std::uint16_t start = std::uint16_t(s_.crtc.reg[0x0C] << 8 | s_.crtc.reg[0x0D]);
    if (start != s_.displayStart) pictureChanged_ = true;
    s_.displayStart = start;
    ++framesHandedOver_;
    if (sink_) sink_(frame_);
}

void Vga::drawCurrentPicture(Frame& frame) {
    frame.refreshHz = refreshHz();
    buildFrame(frame, nullptr);
}

// `drawnFrom`, when given, says what each line of `f` already shows: a graphics line whose plane
// words and settings are those it was drawn from is left as it is.
void Vga::buildFrame(Frame& f, LinesDrawnFrom* drawnFrom) {
    updateColourTables();
    const auto& c = s_.crtc.reg;
    const auto& a = s_.attr.reg;
    const bool text = !(a[0x10] & 0x01);
    const bool colour256 = !text && (s_.gc.reg[0x05] & 0x40);
    const int chars = c[0x01] + 1;
    const int dotsPerChar = text && !(s_.seq.reg[0x01] & 0x01) ? 9 : 8;
    f.width = chars * dotsPerChar;
    f.height = int(timing_.activeLines);
    f.rgb.resize(std::size_t(f.width) * std::size_t(f.height) * 3);
    std::uint8_t* out = f.rgb.data();

    // Blanked screen: black; palette being loaded (attribute index b5 clear): the border colour.
    if ((s_.seq.reg[0x01] & 0x20) || !(s_.attr.index & 0x20)) {
        if (drawnFrom) drawnFrom->settings = {};
        std::uint32_t rgb = (s_.seq.reg[0x01] & 0x20) ? 0 : dacRgb_[a[0x11] & s_.dac.pelMask];
        for (int i = 0; i < f.width * f.height; ++i) put(out, rgb);
        return;
    }

    Addressing mode = (c[0x14] & 0x40)   ? Addressing::Doubleword
                      : (c[0x17] & 0x40) ? Addressing::Byte
                      : (c[0x17] & 0x20) ? Addressing::Word15
                                         : Addressing::Word13;
    const std::uint32_t rowStep = 2u * c[0x13];
    const std::uint32_t maxScan = c[0x09] & 0x1F;
    const bool doubleScan = c[0x09] & 0x80;
    const std::uint32_t lineCompare = c[0x18] | (c[0x07] & 0x10u) << 4 | (c[0x09] & 0x40u) << 3;

    // A line is drawn straight into the frame, its stores running up to two bytes into the next
    // line, which is drawn after it. The last line, and every line when pixel panning shifts the
    // picture left by whole dots (the line is then one character wider), is drawn into a scratch
    // line and copied out from the first shown dot.
    int pan = 0;
    if (text && dotsPerChar == 9)
        pan = a[0x13] >= 8 ? 0 : a[0x13] + 1;
    else if (colour256)
        pan = ((a[0x13] >> 1) & 3) * 2;
    else
        pan = a[0x13] & 7;
    const int fetches = pan ? chars + 1 : chars;
    std::array<std::uint8_t, 257 * 9 * 3 + 8> scratch; // 256 characters and one for panning

    // What each graphics line of `f` shows, when it is known. Text lines also depend on the font,
    // the cursor and the blink phase: they are always drawn.
    const LinesDrawnFrom::Settings settings{f.width, f.height, fetches, pan, colour256, coloursVersion_};
    LinesDrawnFrom* known = text ? nullptr : drawnFrom;
    if (drawnFrom && (text || drawnFrom->settings != settings)) {
        drawnFrom->settings = {};
        drawnFrom->words.assign(std::size_t(fetches) * std::size_t(f.height), 0);
        drawnFrom->copiesAbove.assign(std::size_t(f.height), false);
    }
    const bool linesKnown = known && known->settings == settings;
    std::array<std::uint32_t, 257> gathered; // 256 character clocks and one for panning

    // Text: cursor and blinking characters are on for the first half of each 2 x 16-frame cycle.
    const bool blinkOn = (framesHandedOver_ / kBlinkFrames) % 2 == 0;
    const bool blinkAttr = a[0x10] & 0x08;
    const bool lineGraphics = a[0x10] & 0x04;
    const std::uint32_t cursorAt = std::uint32_t(c[0x0E] << 8 | c[0x0F]);
    const std::uint32_t cursorFirst = c[0x0A] & 0x1F;
    const std::uint32_t cursorLast = c[0x0B] & 0x1F;
    const bool cursorShown = blinkOn && !(c[0x0A] & 0x20);
    const std::uint8_t charMaps = s_.seq.reg[0x03];
    const std::uint32_t mapA = kCharMapBase[((charMaps >> 2) & 3) | ((charMaps >> 3) & 4)];
    const std::uint32_t mapB = kCharMapBase[(charMaps & 3) | ((charMaps >> 2) & 4)];

    std::uint32_t rowStart = std::uint16_t(s_.displayStart + ((c[0x08] >> 5) & 3));
    std::uint32_t rowScan = c[0x08] & 0x1F;
    bool secondOfPair = false;
    std::uint32_t previousRow = 0;
    const auto& planes = s_.planes;

    bool aboveUnchanged = false;
    for (int y = 0; y < f.height; ++y) {
        if (std::uint32_t(y) == lineCompare) {
            rowStart = 0;
            rowScan = 0;
            secondOfPair = false;
        }
        const bool direct = pan == 0 && y + 1 < f.height;
        std::uint8_t* const line = direct ? out : scratch.data();
        std::uint8_t* o = line;
        if (text) {
            for (int n = 0; n < fetches; ++n) {
                std::uint32_t ma = rowStart + std::uint32_t(n);
                std::uint32_t w = planes[memoryAddress(ma, mode)];
                std::uint8_t code = std::uint8_t(w);
                std::uint8_t at = std::uint8_t(w >> 8);
                std::uint32_t glyphAt = ((at & 0x08) ? mapA : mapB) + code * 32u + rowScan;
                std::uint8_t bits = std::uint8_t(planes[glyphAt & 0xFFFF] >> 16);
                std::uint8_t bg = at >> 4;
                if (blinkAttr) {
                    bg &= 0x07;
                    if ((at & 0x80) && !blinkOn) bits = 0;
                }
                if (cursorShown && (ma & 0xFFFF) == cursorAt && rowScan >= cursorFirst && rowScan <= cursorLast)
                    bits = 0xFF;
                const std::uint32_t pair[2] = {colour16_[bg], colour16_[at & 0x0F]};
                for (int i = 7; i >= 0; --i) putDot(o, pair[(bits >> i) & 1]);
                if (dotsPerChar == 9) putDot(o, pair[lineGraphics && (code & 0xE0) == 0xC0 ? bits & 1 : 0]);
            }
        } else if (y > 0 && rowStart == previousRow) {
            // A graphics line only depends on its row's address: a repeated row is a copy, and
            // unchanged when the line above is and it was a copy before.
            const bool unchanged = linesKnown && aboveUnchanged && known->copiesAbove[std::size_t(y)];
            if (!unchanged) std::memcpy(out, out - std::size_t(f.width) * 3, std::size_t(f.width) * 3);
            if (known) known->copiesAbove[std::size_t(y)] = true;
            aboveUnchanged = unchanged;
        } else {
            // In byte mode a line's words are consecutive in the planes; otherwise they are
            // gathered first.
            const std::uint32_t* words = gathered.data();
            if (mode == Addressing::Byte && rowStart + std::uint32_t(fetches) <= planes.size())
                words = &planes[rowStart];
            else
                fetchWords(planes, rowStart, fetches, mode, gathered.data());
            std::uint32_t* drawn = known ? &known->words[std::size_t(y) * std::size_t(fetches)] : nullptr;
            const bool unchanged = linesKnown && !known->copiesAbove[std::size_t(y)] &&
                                   std::equal(words, words + fetches, drawn);
            if (!unchanged) o = drawGraphicsLine(words, fetches, colour256, o, direct);
            if (known) {
                if (!unchanged) std::copy(words, words + fetches, drawn);
                known->copiesAbove[std::size_t(y)] = false;
            }
            aboveUnchanged = unchanged;
        }
        if (!direct && o != line) std::memcpy(out, line + std::size_t(pan) * 3, std::size_t(f.width) * 3);
        out += std::size_t(f.width) * 3;
        previousRow = rowStart;

        if (doubleScan && !secondOfPair) {
            secondOfPair = true;
            continue;
        }
        secondOfPair = false;
        if (++rowScan > maxScan) {
            rowScan = 0;
            rowStart = (rowStart + rowStep) & 0xFFFF;
        }
    }
    if (known) known->settings = settings;
}

// The dots of one graphics line from its plane words, at `out`. A line drawn in place (`direct`)
// is followed in the frame by the next line, into whose first dots its wide stores run: those
// dots are put back, as the next line may be one that is not drawn again.
std::uint8_t* Vga::drawGraphicsLine(const std::uint32_t* words, int fetches, bool colour256, std::uint8_t* out,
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
