// The VGA's ports, its memory window and its raster clock. The video BIOS is in vga_bios.cpp, the
// scan-out of a frame in vga_scanout.cpp.
#include "pc/vga.h"

#include "pc/machine.h"

#include <algorithm>

namespace pc {

namespace {

// Misc output b2-3: the two crystals of the VGA. The other two selections are external clocks
// that a plain VGA does not have; they are taken as the 25 MHz one.
constexpr std::uint32_t kClock25 = 25'175'000;
constexpr std::uint32_t kClock28 = 28'322'000;

constexpr std::uint8_t rotateRight(std::uint8_t v, int n) {
    return std::uint8_t((v >> n) | (v << ((8 - n) & 7)));
}

Time ceilTime(std::uint64_t dots, std::uint32_t hz) {
    return Time((dots * std::uint64_t(kSecond) + hz - 1) / hz);
}

} // namespace

Vga::Vga(const Clock& clock, Memory& memory) : clock_(clock), memory_(memory) { reset(); }

Vga::~Vga() = default;

void Vga::reset() {
    s_ = {};
    framesHandedOver_ = 0;
    coloursDirty_ = true;
    pictureChanged_ = true;
    setMode(0x03, false);
}

// --- Ports ---

std::uint8_t Vga::read(std::uint16_t port) {
    bool colour = crtcAtColourPorts();
    switch (port) {
    case 0x3C0: return s_.attr.index;
    case 0x3C1: {
        std::uint8_t i = s_.attr.index & 0x1F;
        return i < s_.attr.reg.size() ? s_.attr.reg[i] : 0x00;
    }
    case 0x3C2: return 0x00; // input status 0: no retrace interrupt pending
    case 0x3C3: return 0x01; // the adapter is enabled
    case 0x3C4: return s_.seq.index;
    case 0x3C5: return s_.seq.index < s_.seq.reg.size() ? s_.seq.reg[s_.seq.index] : 0x00;
    case 0x3C6: return s_.dac.pelMask;
    case 0x3C7: return s_.dac.reading ? 0x03 : 0x00;
    case 0x3C8: return s_.dac.writeIndex;
    case 0x3C9: return readDacData();
    case 0x3CA: return s_.featureControl;
    case 0x3CC: return s_.misc;
    case 0x3CE: return s_.gc.index;
    case 0x3CF: return s_.gc.index < s_.gc.reg.size() ? s_.gc.reg[s_.gc.index] : 0x00;
    case 0x3B4:
    case 0x3D4:
        if (colour != (port == 0x3D4)) break;
        return s_.crtc.index;
    case 0x3B5:
    case 0x3D5:
        if (colour != (port == 0x3D5)) break;
        return s_.crtc.index < s_.crtc.reg.size() ? s_.crtc.reg[s_.crtc.index] : 0x00;
    case 0x3BA:
    case 0x3DA:
        if (colour != (port == 0x3DA)) break;
        return readInputStatus1();
    default: break;
    }
    return 0xFF;
}

void Vga::write(std::uint16_t port, std::uint8_t value) {
    bool colour = crtcAtColourPorts();
    pictureChanged_ = true;
    switch (port) {
    case 0x3C0: writeAttribute(value); return;
    case 0x3C2:
        s_.misc = value;
        retime();
        return;
    case 0x3C4: s_.seq.index = value & 0x07; return;
    case 0x3C5: writeSequencer(value); return;
    case 0x3C6:
        s_.dac.pelMask = value;
        coloursDirty_ = true;
        return;
    case 0x3C7:
        s_.dac.readIndex = value;
        s_.dac.component = 0;
        s_.dac.reading = true;
        return;
    case 0x3C8:
        s_.dac.writeIndex = value;
        s_.dac.component = 0;
        s_.dac.reading = false;
        return;
    case 0x3C9: writeDacData(value); return;
    case 0x3CE: s_.gc.index = value & 0x0F; return;
    case 0x3CF: writeGraphics(value); return;
    case 0x3B4:
    case 0x3D4:
        if (colour == (port == 0x3D4)) s_.crtc.index = value & 0x3F;
        return;
    case 0x3B5:
    case 0x3D5:
        if (colour == (port == 0x3D5)) writeCrtc(value);
        return;
    case 0x3BA:
    case 0x3DA:
        if (colour == (port == 0x3DA)) s_.featureControl = value;
        return;
    default: Machine::notice("vga", "write to an unmodelled port"); return;
    }
}

void Vga::writeSequencer(std::uint8_t value) {
    std::uint8_t i = s_.seq.index;
    if (i >= s_.seq.reg.size()) return;
    s_.seq.reg[i] = value;
    if (i == 0x01) retime();
    if (i == 0x02 || i == 0x04) decodeWindow();
}

void Vga::writeGraphics(std::uint8_t value) {
    if (s_.gc.index >= s_.gc.reg.size()) return;
    s_.gc.reg[s_.gc.index] = value;
    decodeWindow();
}

// CRTC 11h b7 write-protects 00h-07h, all but the line compare bit 8 in 07h b4.
void Vga::writeCrtc(std::uint8_t value) {
    std::uint8_t i = s_.crtc.index;
    if (i >= s_.crtc.reg.size()) return;
    std::uint8_t& r = s_.crtc.reg[i];
    if (i <= 0x07 && (s_.crtc.reg[0x11] & 0x80)) {
        if (i == 0x07) r = std::uint8_t((r & ~0x10) | (value & 0x10));
        return;
    }
    r = value;
    switch (i) {
    case 0x00: case 0x01: case 0x06: case 0x07: case 0x10: case 0x11: case 0x12: retime(); break;
    default: break;
    }
}

// 3C0h takes an index and a data byte in turn; a read of input status 1 makes the next write an
// index again. Palette registers 00h-0Fh take writes only while the index's b5 has the display off.
void Vga::writeAttribute(std::uint8_t value) {
    VgaState::Attribute& a = s_.attr;
    if (!a.dataNext) {
        a.index = value & 0x3F;
        a.dataNext = true;
        return;
    }
    a.dataNext = false;
    std::uint8_t i = a.index & 0x1F;
    if (i >= a.reg.size()) return;
    if (i < 0x10) {
        if (a.index & 0x20) return;
        value &= 0x3F;
    }
    a.reg[i] = value;
    coloursDirty_ = true;
}

void Vga::writeDacData(std::uint8_t value) {
    VgaState::Dac& d = s_.dac;
    d.rgb[d.writeIndex * 3u + d.component] = value & 0x3F;
    if (++d.component == 3) {
        d.component = 0;
        ++d.writeIndex;
    }
    coloursDirty_ = true;
}

std::uint8_t Vga::readDacData() {
    VgaState::Dac& d = s_.dac;
    std::uint8_t v = d.rgb[d.readIndex * 3u + d.component];
    if (++d.component == 3) {
        d.component = 0;
        ++d.readIndex;
    }
    return v;
}

std::uint8_t Vga::readInputStatus1() {
    s_.attr.dataNext = false;
    if (clock_.now < span_.from || clock_.now >= span_.until) findStatusSpan(clock_.now);
    return span_.value;
}

// --- Memory window ---

// GC 06h b2-3 map the planes at A0000h (128 KB), A0000h, B0000h or B8000h (32 KB); a 128 KB
// window repeats the planes' 64 KB twice.
void Vga::decodeWindow() {
    static constexpr std::uint32_t kFirst[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static constexpr std::uint32_t kLast[4] = {0xBFFFF, 0xAFFFF, 0xB7FFF, 0xBFFFF};
    const auto& gc = s_.gc.reg;
    const int map = (gc[0x06] >> 2) & 3;
    window_.first = kFirst[map];
    window_.last = kLast[map];
    window_.chain4 = s_.seq.reg[0x04] & 0x08;
    window_.oddEven = !(s_.seq.reg[0x04] & 0x04);
    window_.mapMask = s_.seq.reg[0x02] & 0x0F;
    window_.plainWrite = (gc[0x05] & 3) == 0 && (gc[0x01] & 0x0F) == 0 && gc[0x03] == 0 && gc[0x08] == 0xFF;
}

// Every read loads the four latches. Read mode 0 returns one plane's byte; read mode 1 compares
// the planes that GC 07h keeps with the colour in GC 02h and returns 1 where all of them match.
std::uint8_t Vga::readMemory(std::uint32_t linear) {
    if (linear < window_.first || linear > window_.last) return 0xFF;
    const std::uint32_t a = (linear - window_.first) & 0xFFFF;
    const auto& gc = s_.gc.reg;
    std::uint32_t offset;
    int plane;
    if (window_.chain4) {
        offset = a & 0xFFFC;
        plane = int(a & 3);
    } else if (gc[0x05] & 0x10) {
        offset = a & 0xFFFE;
        plane = (gc[0x04] & 2) | int(a & 1);
    } else {
        offset = a;
        plane = gc[0x04] & 3;
    }
    s_.latch = s_.planes[offset];
    if (!(gc[0x05] & 0x08)) return std::uint8_t(s_.latch >> (8 * plane));
    std::uint32_t care = kPlaneBytes[gc[0x07] & 0x0F];
    std::uint32_t differ = (s_.latch ^ kPlaneBytes[gc[0x02] & 0x0F]) & care;
    return std::uint8_t(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
}

// The write pipeline of the graphics controller, on all four planes at once, for the byte at
// `a` in the window.
inline void Vga::writePlanes(std::uint32_t a, std::uint8_t value) {
    std::uint8_t mapMask = window_.mapMask;
    std::uint32_t offset;
    if (window_.chain4) {
        offset = a & 0xFFFC;
        mapMask &= std::uint8_t(1u << (a & 3));
    } else if (window_.oddEven) {
        offset = a & 0xFFFE;
        mapMask &= (a & 1) ? 0x0A : 0x05;
    } else {
        offset = a;
    }
    if (!mapMask) return;

    std::uint32_t& cell = s_.planes[offset];
    const std::uint32_t planes = kPlaneBytes[mapMask];
    if (window_.plainWrite) {
        std::uint32_t written = (cell & ~planes) | (allPlanes(value) & planes);
        if (written != cell) pictureChanged_ = true;
        cell = written;
        return;
    }

    const auto& gc = s_.gc.reg;
    const std::uint32_t latch = s_.latch;
    const std::uint32_t bitMask = allPlanes(gc[0x08]);
    std::uint32_t data;
    std::uint32_t mask = bitMask;
    switch (gc[0x05] & 3) {
    case 0: {
        std::uint32_t enable = kPlaneBytes[gc[0x01] & 0x0F];
        data = (allPlanes(rotateRight(value, gc[0x03] & 7)) & ~enable) | (kPlaneBytes[gc[0x00] & 0x0F] & enable);
        break;
    }
    case 1: data = latch; mask = 0xFFFFFFFF; break;
    case 2: data = kPlaneBytes[value & 0x0F]; break;
    default:
        data = kPlaneBytes[gc[0x00] & 0x0F];
        mask = allPlanes(rotateRight(value, gc[0x03] & 7)) & bitMask;
        break;
    }
    if ((gc[0x05] & 3) != 1) {
        switch ((gc[0x03] >> 3) & 3) {
        case 1: data &= latch; break;
        case 2: data |= latch; break;
        case 3: data ^= latch; break;
        default: break;
        }
    }
    std::uint32_t out = (data & mask) | (latch & ~mask);
    std::uint32_t written = (cell & ~planes) | (out & planes);
    if (written != cell) pictureChanged_ = true;
    cell = written;
}

void Vga::writeMemory(std::uint32_t linear, std::uint8_t value) {
    if (linear < window_.first || linear > window_.last) return;
    writePlanes((linear - window_.first) & 0xFFFF, value);
}

void Vga::writeMemory(std::uint32_t linear, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        if (linear >= window_.first && linear <= window_.last) writePlanes((linear - window_.first) & 0xFFFF, b);
        ++linear;
    }
}

// --- Raster clock ---
//
// A frame is `lines` lines of `dotsPerLine` dots of the dot clock, each character of the CRTC
// being 8 or 9 dots (seq 01h b0), twice as many with the half clock (b3):
//
//   line 0 ............ activeLines-1 | activeLines ... retraceStart ... retraceStart+n ... lines-1
//   dots 0..activeDots-1 shown        | blank          vertical retrace (input status 1 b3)
//
// Input status 1 b0 is set outside the shown dots of each line and on every line from
// activeLines on; b3 from the start of line retraceStart for retraceLines lines. Line and dot
// follow from the time since frameStart_; frames are all equally long, so the retrace comes at
// the same offset in each. A change of the timing keeps the raster at its line and dot.

VgaTiming Vga::timingFromRegisters() const {
    const auto& c = s_.crtc.reg;
    VgaTiming t;
    t.dotClockHz = ((s_.misc >> 2) & 3) == 1 ? kClock28 : kClock25;
    std::uint32_t dotsPerChar = (s_.seq.reg[0x01] & 0x01) ? 8 : 9;
    if (s_.seq.reg[0x01] & 0x08) dotsPerChar *= 2;
    t.dotsPerLine = (c[0x00] + 5u) * dotsPerChar;
    t.activeDots = std::min(t.dotsPerLine, (c[0x01] + 1u) * dotsPerChar);
    std::uint32_t total = c[0x06] | (c[0x07] & 0x01u) << 8 | (c[0x07] & 0x20u) << 4;
    std::uint32_t displayEnd = c[0x12] | (c[0x07] & 0x02u) << 7 | (c[0x07] & 0x40u) << 3;
    t.retraceStart = c[0x10] | (c[0x07] & 0x04u) << 6 | (c[0x07] & 0x80u) << 2;
    t.retraceLines = ((c[0x11] & 0x0Fu) - (t.retraceStart & 0x0Fu)) & 0x0Fu;
    if (t.retraceLines == 0) t.retraceLines = 16;
    t.lines = total + 2;
    t.activeLines = std::min(t.lines, displayEnd + 1);
    t.frameTime = ceilTime(std::uint64_t(t.lines) * t.dotsPerLine, t.dotClockHz);
    return t;
}

Vga::RasterPosition Vga::positionAt(Time t) const {
    RasterPosition p;
    Time elapsed = std::max<Time>(0, t - frameStart_);
    if (elapsed >= timing_.frameTime) { // the raster has gone on to later frames
        p.frame = elapsed / timing_.frameTime;
        elapsed -= p.frame * timing_.frameTime;
    }
    // Under a frame in dots: fits in 32 bits.
    auto dot = std::uint32_t(std::uint64_t(elapsed) * timing_.dotClockHz / std::uint64_t(kSecond));
    p.line = dot / timing_.dotsPerLine;
    p.dot = dot - p.line * timing_.dotsPerLine;
    return p;
}

void Vga::setTiming(const VgaTiming& t) {
    timing_ = t;
    raster_.resize(t.lines);
    for (std::uint32_t line = 0; line < t.lines; ++line) {
        RasterLine& r = raster_[line];
        std::uint64_t first = std::uint64_t(line) * t.dotsPerLine;
        r.start = ceilTime(first, t.dotClockHz);
        r.shownEnd = ceilTime(first + t.activeDots, t.dotClockHz);
        bool retrace = t.retraceStart < t.lines && (line + t.lines - t.retraceStart) % t.lines < t.retraceLines;
        r.blankStatus = retrace ? 0x09 : 0x01;
        r.shownStatus = line < t.activeLines ? std::uint8_t(r.blankStatus & ~0x01) : r.blankStatus;
    }
}

Time Vga::timeOf(const RasterPosition& p) const {
    Time frame = frameStart_ + p.frame * timing_.frameTime;
    if (p.line < raster_.size() && p.dot == 0) return frame + raster_[p.line].start;
    if (p.line < raster_.size() && p.dot == timing_.activeDots) return frame + raster_[p.line].shownEnd;
    std::uint64_t dot = std::uint64_t(p.line) * timing_.dotsPerLine + p.dot;
    return frame + ceilTime(dot, timing_.dotClockHz);
}

std::uint8_t Vga::statusAt(std::uint32_t line, std::uint32_t dot) const {
    const RasterLine& r = raster_[line];
    return dot < timing_.activeDots ? r.shownStatus : r.blankStatus;
}

// The raster is at `line`, `dot` now.
void Vga::anchor(std::uint32_t line, std::uint32_t dot) {
    startFrameAt(clock_.now - ceilTime(std::uint64_t(line) * timing_.dotsPerLine + dot, timing_.dotClockHz), line);
}

void Vga::startFrameAt(Time frameStart, std::uint32_t line) {
    frameStart_ = frameStart;
    span_ = {};
    if (timing_.retraceStart >= timing_.lines) {
        nextRetrace_ = kNever; // the line counter never reaches it: no retrace, no frames
        return;
    }
    RasterPosition r{line < timing_.retraceStart ? 0 : 1, timing_.retraceStart, 0};
    nextRetrace_ = timeOf(r);
}

void Vga::restartFrame() {
    setTiming(timingFromRegisters());
    anchor(0, 0);
}

void Vga::retime() {
    VgaTiming t = timingFromRegisters();
    if (t == timing_) return;
    RasterPosition p = positionAt(clock_.now);
    bool sameLines = t.dotClockHz == timing_.dotClockHz && t.dotsPerLine == timing_.dotsPerLine;
    Time frameStart = frameStart_ + p.frame * timing_.frameTime;
    setTiming(t);
    if (p.line >= t.lines) {
        anchor(0, 0);
    } else if (sameLines) {
        startFrameAt(frameStart, p.line); // lines as long as before: the frame goes on unchanged
    } else {
        anchor(p.line, std::min(p.dot, t.dotsPerLine - 1));
    }
}

double Vga::refreshHz() const {
    return double(timing_.dotClockHz) / (double(timing_.dotsPerLine) * double(timing_.lines));
}

// The next change of input status 1 after raster position `p`, walking the frame's lines: each
// line's shown dots, then the rest of it. Moves `p` there; false when the status never changes.
bool Vga::moveToNextStatusChange(RasterPosition& p) const {
    const VgaTiming& t = timing_;
    const std::uint8_t now = statusAt(p.line, p.dot);
    for (std::uint32_t step = 0; step < 2 * t.lines; ++step) {
        if (p.dot < t.activeDots) {
            p.dot = t.activeDots;
        } else {
            p.dot = 0;
            if (++p.line == t.lines) {
                p.line = 0;
                ++p.frame;
            }
        }
        if (p.dot < t.dotsPerLine && statusAt(p.line, p.dot) != now) return true;
    }
    return false;
}

// The span of input status 1 that time `t` falls in. At the end of the previous span, the common
// case of a poll that has been fast-forwarded, the raster position is already known.
void Vga::findStatusSpan(Time t) {
    RasterPosition p = t == span_.until ? span_.end : positionAt(t);
    span_.from = t;
    span_.value = statusAt(p.line, p.dot);
    span_.until = moveToNextStatusChange(p) ? timeOf(p) : kNever;
    span_.end = p;
}

Time Vga::stableUntil(std::uint16_t port) const {
    if ((port != 0x3DA && port != 0x3BA) || crtcAtColourPorts() != (port == 0x3DA)) return 0;
    if (clock_.now >= span_.from && clock_.now < span_.until) return span_.until;
    RasterPosition p = positionAt(clock_.now);
    return moveToNextStatusChange(p) ? timeOf(p) : kNever;
}

void Vga::runUntil(Time now) {
    while (nextRetrace_ <= now) {
        Time at = nextRetrace_;
        // Keep frameStart_ at the start of the frame the retrace belongs to.
        RasterPosition p = positionAt(at);
        frameStart_ += p.frame * timing_.frameTime;
        span_.end.frame -= p.frame; // the same place of the raster, counted from the new frame start
        nextRetrace_ = at + timing_.frameTime;
        handOverFrame(at);
    }
}

void Vga::setFrameSink(FrameSink sink) {
    sink_ = std::move(sink);
    pictureChanged_ = true;
}

} // namespace pc
