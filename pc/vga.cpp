// The VGA's ports, its memory window, its raster clock and the hand-over of frames.
#include "pc/vga.h"

#include "pc/machine.h"
#include "pc/vga_registers.h"

#include <algorithm>

namespace pc {

using namespace vga;

namespace {

// Misc output b2-3: the two crystals of the VGA. The other two selections are external clocks
// that a plain VGA does not have; they are taken as the 25 MHz one.
constexpr std::uint32_t kClock25 = 25'175'000;
constexpr std::uint32_t kClock28 = 28'322'000;

constexpr std::uint8_t rotateRight(std::uint8_t v, int n) { return std::uint8_t((v >> n) | (v << ((8 - n) & 7))); }

Time ceilTime(std::uint64_t dots, std::uint32_t hz) { return Time((dots * std::uint64_t(kSecond) + hz - 1) / hz); }

} // namespace

// Frames in each phase of the cursor and of blinking characters.
constexpr std::uint64_t kBlinkFrames = 16;

Vga::Vga(const Clock& clock) : clock_(clock) { reset(); }

Vga::~Vga() = default;

void Vga::reset() {
    s_ = {};
    framesHandedOver_ = 0;
    scanout_.coloursChanged();
    decodeWindow();
    setTiming(timingFromRegisters());
    holdRaster();
}

// --- Ports ---

std::uint8_t Vga::read(std::uint16_t port) {
    bool colour = crtcAtColourPorts();
    switch (port) {
    case kAttribute: return s_.attr.index;
    case kAttributeRead: {
        std::uint8_t i = s_.attr.index & kAttrIndexMask;
        return i < s_.attr.reg.size() ? s_.attr.reg[i] : 0x00;
    }
    case kInputStatus0: return 0x00; // no retrace interrupt pending
    case kVideoEnable: return 0x01;  // the adapter is enabled
    case kSeqIndex: return s_.seq.index;
    case kSeqData: return s_.seq.index < s_.seq.reg.size() ? s_.seq.reg[s_.seq.index] : 0x00;
    case kPelMask: return s_.dac.pelMask;
    case kDacReadIndex: return s_.dac.reading ? 0x03 : 0x00;
    case kDacWriteIndex: return s_.dac.writeIndex;
    case kDacData: return readDacData();
    case kFeatureRead: return s_.featureControl;
    case kMiscRead: return s_.misc;
    case kGcIndex: return s_.gc.index;
    case kGcData: return s_.gc.index < s_.gc.reg.size() ? s_.gc.reg[s_.gc.index] : 0x00;
    case kCrtcIndexMono:
    case kCrtcIndex:
        if (colour != (port == kCrtcIndex)) break;
        return s_.crtc.index;
    case kCrtcDataMono:
    case kCrtcData:
        if (colour != (port == kCrtcData)) break;
        return s_.crtc.index < s_.crtc.reg.size() ? s_.crtc.reg[s_.crtc.index] : 0x00;
    case kInputStatus1Mono:
    case kInputStatus1:
        if (colour != (port == kInputStatus1)) break;
        return readInputStatus1();
    default: break;
    }
    return 0xFF;
}

void Vga::write(std::uint16_t port, std::uint8_t value) {
    bool colour = crtcAtColourPorts();
    noteChange();
    switch (port) {
    case kAttribute: writeAttribute(value); return;
    case kMiscWrite:
        s_.misc = value;
        retime();
        return;
    case kSeqIndex: s_.seq.index = value & 0x07; return;
    case kSeqData: writeSequencer(value); return;
    case kPelMask:
        s_.dac.pelMask = value;
        scanout_.coloursChanged();
        return;
    case kDacReadIndex:
        s_.dac.readIndex = value;
        s_.dac.component = 0;
        s_.dac.reading = true;
        return;
    case kDacWriteIndex:
        s_.dac.writeIndex = value;
        s_.dac.component = 0;
        s_.dac.reading = false;
        return;
    case kDacData: writeDacData(value); return;
    case kGcIndex: s_.gc.index = value & 0x0F; return;
    case kGcData: writeGraphics(value); return;
    case kCrtcIndexMono:
    case kCrtcIndex:
        if (colour == (port == kCrtcIndex)) s_.crtc.index = value & 0x3F;
        return;
    case kCrtcDataMono:
    case kCrtcData:
        if (colour == (port == kCrtcData)) writeCrtc(value);
        return;
    case kInputStatus1Mono:
    case kInputStatus1:
        if (colour == (port == kInputStatus1)) s_.featureControl = value;
        return;
    default: Machine::notice("vga", "write to an unmodelled port"); return;
    }
}

void Vga::writeSequencer(std::uint8_t value) {
    std::uint8_t i = s_.seq.index;
    if (i >= s_.seq.reg.size()) return;
    const bool wasRunning = sequencerRunning();
    s_.seq.reg[i] = value;
    if (i == kSeqReset && sequencerRunning() != wasRunning) {
        if (wasRunning)
            holdRaster();
        else
            restartFrame();
    }
    if (i == kSeqClocking) retime();
    if (i == kSeqMapMask || i == kSeqMemoryMode) decodeWindow();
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
    if (i <= kCrtcOverflow && (s_.crtc.reg[kCrtcRetraceEnd] & kRetraceEndProtect)) {
        if (i == kCrtcOverflow) r = std::uint8_t((r & ~kOverflowLineCompare8) | (value & kOverflowLineCompare8));
        return;
    }
    r = value;
    switch (i) {
    case kCrtcHorizontalTotal:
    case kCrtcHorizontalDisplayEnd:
    case kCrtcVerticalTotal:
    case kCrtcOverflow:
    case kCrtcRetraceStart:
    case kCrtcRetraceEnd:
    case kCrtcDisplayEnd: retime(); break;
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
    std::uint8_t i = a.index & kAttrIndexMask;
    if (i >= a.reg.size()) return;
    if (i < kAttrModeControl) {
        if (a.index & kAttrDisplayOn) return;
        value &= kPaletteMask;
    }
    a.reg[i] = value;
    scanout_.coloursChanged();
}

void Vga::writeDacData(std::uint8_t value) {
    VgaState::Dac& d = s_.dac;
    d.rgb[d.writeIndex * 3u + d.component] = value & 0x3F;
    if (++d.component == 3) {
        d.component = 0;
        ++d.writeIndex;
    }
    scanout_.coloursChanged();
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
    const int map = (gc[kGcMisc] >> kMiscMapShift) & 3;
    window_.first = kFirst[map];
    window_.last = kLast[map];
    window_.chain4 = s_.seq.reg[kSeqMemoryMode] & kMemoryChain4;
    window_.oddEven = !(s_.seq.reg[kSeqMemoryMode] & kMemorySequential);
    window_.mapMask = s_.seq.reg[kSeqMapMask] & 0x0F;
    window_.plainWrite = (gc[kGcMode] & kModeWriteMask) == 0 && (gc[kGcEnableSetReset] & 0x0F) == 0 &&
                         gc[kGcRotate] == 0 && gc[kGcBitMask] == 0xFF;
}

// Every read loads the four latches. Read mode 0 returns one plane's byte; read mode 1 compares
// the planes that GC 07h keeps with the colour in GC 02h and returns 1 where all of them match.
std::uint8_t Vga::readMemory(std::uint32_t linear) {
    if (linear < window_.first || linear > window_.last) return 0xFF;
    waitCycles(1);
    return readPlanes((linear - window_.first) & 0xFFFF);
}

void Vga::readMemory(std::uint32_t linear, std::span<std::uint8_t> bytes) {
    if (linear >= window_.first && linear <= window_.last) waitCycles(bytes.size());
    for (std::uint8_t& b : bytes) {
        b = linear >= window_.first && linear <= window_.last ? readPlanes((linear - window_.first) & 0xFFFF) : 0xFF;
        ++linear;
    }
}

// The read of the byte at `a` in the window.
inline std::uint8_t Vga::readPlanes(std::uint32_t a) {
    const auto& gc = s_.gc.reg;
    std::uint32_t offset;
    int plane;
    if (window_.chain4) {
        offset = a & 0xFFFC;
        plane = int(a & 3);
    } else if (gc[kGcMode] & kModeOddEven) {
        offset = a & 0xFFFE;
        plane = (gc[kGcReadMap] & 2) | int(a & 1);
    } else {
        offset = a;
        plane = gc[kGcReadMap] & 3;
    }
    s_.latch = s_.planes[offset];
    if (!(gc[kGcMode] & kModeReadCompare)) return std::uint8_t(s_.latch >> (8 * plane));
    std::uint32_t care = kPlaneBytes[gc[kGcColourDontCare] & 0x0F];
    std::uint32_t differ = (s_.latch ^ kPlaneBytes[gc[kGcColourCompare] & 0x0F]) & care;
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
        if (written != cell) noteChange();
        cell = written;
        return;
    }

    const auto& gc = s_.gc.reg;
    const std::uint32_t latch = s_.latch;
    const std::uint32_t bitMask = allPlanes(gc[kGcBitMask]);
    const int rotation = gc[kGcRotate] & 7;
    const int writeMode = gc[kGcMode] & kModeWriteMask;
    std::uint32_t data;
    std::uint32_t mask = bitMask;
    switch (writeMode) {
    case 0: {
        std::uint32_t enable = kPlaneBytes[gc[kGcEnableSetReset] & 0x0F];
        data = (allPlanes(rotateRight(value, rotation)) & ~enable) | (kPlaneBytes[gc[kGcSetReset] & 0x0F] & enable);
        break;
    }
    case 1:
        data = latch;
        mask = 0xFFFFFFFF;
        break;
    case 2: data = kPlaneBytes[value & 0x0F]; break;
    default:
        data = kPlaneBytes[gc[kGcSetReset] & 0x0F];
        mask = allPlanes(rotateRight(value, rotation)) & bitMask;
        break;
    }
    if (writeMode != 1) {
        switch ((gc[kGcRotate] >> 3) & 3) {
        case 1: data &= latch; break;
        case 2: data |= latch; break;
        case 3: data ^= latch; break;
        default: break;
        }
    }
    std::uint32_t out = (data & mask) | (latch & ~mask);
    std::uint32_t written = (cell & ~planes) | (out & planes);
    if (written != cell) noteChange();
    cell = written;
}

void Vga::writeMemory(std::uint32_t linear, std::uint8_t value) {
    if (linear < window_.first || linear > window_.last) return;
    waitCycles(1);
    writePlanes((linear - window_.first) & 0xFFFF, value);
}

void Vga::writeMemory(std::uint32_t linear, std::span<const std::uint8_t> bytes) {
    if (linear >= window_.first && linear <= window_.last) waitCycles(bytes.size());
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
    t.dotClockHz = ((s_.misc >> kMiscClockShift) & 3) == 1 ? kClock28 : kClock25;
    const std::uint8_t clocking = s_.seq.reg[kSeqClocking];
    std::uint32_t dotsPerChar = (clocking & kClockingEightDots) ? 8 : 9;
    if (clocking & kClockingHalfClock) dotsPerChar *= 2;
    t.dotsPerLine = (c[kCrtcHorizontalTotal] + 5u) * dotsPerChar;
    t.activeDots = std::min(t.dotsPerLine, (c[kCrtcHorizontalDisplayEnd] + 1u) * dotsPerChar);
    // Bits 8 and 9 of the vertical registers come from the overflow register.
    const std::uint32_t o = c[kCrtcOverflow];
    auto vertical = [o](std::uint8_t low, std::uint8_t bit8, std::uint8_t bit9) {
        return low | ((o & bit8) ? 0x100u : 0u) | ((o & bit9) ? 0x200u : 0u);
    };
    std::uint32_t total = vertical(c[kCrtcVerticalTotal], kOverflowTotal8, kOverflowTotal9);
    std::uint32_t displayEnd = vertical(c[kCrtcDisplayEnd], kOverflowDisplayEnd8, kOverflowDisplayEnd9);
    t.retraceStart = vertical(c[kCrtcRetraceStart], kOverflowRetrace8, kOverflowRetrace9);
    t.retraceLines = ((c[kCrtcRetraceEnd] & kRetraceEndMask) - (t.retraceStart & 0x0Fu)) & 0x0Fu;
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
        r.blankStatus = retrace ? kStatusRetrace | kStatusDisplayOff : kStatusDisplayOff;
        r.shownStatus = line < t.activeLines ? std::uint8_t(r.blankStatus & ~kStatusDisplayOff) : r.blankStatus;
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
    s_.displayStart = std::uint16_t(s_.crtc.reg[kCrtcStartHigh] << 8 | s_.crtc.reg[kCrtcStartLow]);
    beginPicture(true);
}

void Vga::holdRaster() {
    nextRetrace_ = kNever;
    span_ = {};
    drawing_ = false;
    lineDue_ = kNever;
}

void Vga::retime() {
    VgaTiming t = timingFromRegisters();
    if (t == timing_) return;
    if (!sequencerRunning()) {
        setTiming(t); // the raster starts with these when the sequencer is released
        return;
    }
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
    if ((port != kInputStatus1 && port != kInputStatus1Mono) || crtcAtColourPorts() != (port == kInputStatus1))
        return 0;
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
    beginPicture(true);
}

// --- Scan-out ---
//
// The picture handed over at a retrace is made of the lines 0 .. activeLines-1 that the beam drew
// since the retrace before, each as video memory and the registers were when the beam finished
// its shown dots. Lines are drawn when something that changes the picture is about to happen (a
// port write, a write that changes video memory) and at the retrace, up to where the beam is. A
// frame in which nothing changed shows what the frame before it showed, which then still holds
// when no change came during that frame either: such frames are not drawn at all.

// Without drawing, the first change starts it.
void Vga::beginPicture(bool draw) {
    drawing_ = draw && sink_;
    lineDue_ = sink_ ? 0 : kNever;
    if (drawing_) scanout_.beginFrame(frame_, int(timing_.activeLines), blinkOn(), true);
}

void Vga::startDrawing() {
    if (!sink_ || nextRetrace_ == kNever) return;
    drawing_ = true;
    changedInFrame_ = true;
    scanout_.beginFrame(frame_, int(timing_.activeLines), blinkOn(), true);
}

// The lines the beam has finished since the last retrace, up to now. A raster between the retrace
// and the end of its frame has finished none of the next picture's lines.
void Vga::drawDueLines() {
    if (!drawing_) startDrawing();
    if (!drawing_) {
        lineDue_ = kNever;
        return;
    }
    RasterPosition p = positionAt(clock_.now);
    Time lineBase = frameStart_ + p.frame * timing_.frameTime;
    int done = 0;
    if (p.frame == 0 && p.line >= timing_.retraceStart)
        lineBase += timing_.frameTime;
    else
        done = int(p.line + (p.dot >= timing_.activeDots ? 1 : 0));
    scanout_.drawLinesUpTo(done);
    const int next = scanout_.linesDrawn();
    lineDue_ = std::size_t(next) < std::min<std::size_t>(timing_.activeLines, raster_.size())
                   ? lineBase + raster_[std::size_t(next)].shownEnd
                   : kNever;
}

void Vga::handOverFrame(Time at) {
    if (sink_) {
        frame_.index = framesHandedOver_;
        frame_.time = at;
        frame_.refreshHz = refreshHz();
        if (drawing_) {
            scanout_.drawLinesUpTo(int(timing_.activeLines));
            ++framesDrawn_;
        }
    }
    std::uint16_t start = std::uint16_t(s_.crtc.reg[kCrtcStartHigh] << 8 | s_.crtc.reg[kCrtcStartLow]);
    if (start != s_.displayStart) changedInFrame_ = true;
    s_.displayStart = start;
    ++framesHandedOver_;
    if (sink_) sink_(frame_);
    // The next picture is drawn when this one saw a change (its first lines may show the state
    // before it) or the blink phase turns.
    bool draw = changedInFrame_ || framesHandedOver_ % kBlinkFrames == 0;
    changedInFrame_ = false;
    beginPicture(draw);
    if (drawing_) lineDue_ = frameStart_ + timing_.frameTime + raster_[0].shownEnd;
}

// Cursor and blinking characters are on for the first half of each 2 x 16-frame cycle.
bool Vga::blinkOn() const { return (framesHandedOver_ / kBlinkFrames) % 2 == 0; }

void Vga::drawCurrentPicture(Frame& frame) {
    frame.refreshHz = refreshHz();
    VgaScanout fresh(s_);
    fresh.beginFrame(frame, int(timing_.activeLines), blinkOn(), false);
    fresh.drawLinesUpTo(int(timing_.activeLines));
}

std::string Vga::textRow(int row) const {
    if (s_.attr.reg[kAttrModeControl] & kAttrModeGraphics) return {};
    int columns = s_.crtc.reg[kCrtcHorizontalDisplayEnd] + 1;
    std::string s;
    for (int col = 0; col < columns; ++col) {
        std::uint32_t ma = std::uint32_t(s_.displayStart + row * columns + col);
        s.push_back(char(s_.planes[(ma << 1) & 0xFFFF] & 0xFF));
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

} // namespace pc
