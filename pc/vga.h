#pragma once
// The VGA: four 64 KB planes behind the A000h-BFFFFh window with the latches, the write and read
// modes, chain-4 and odd/even addressing; the sequencer, graphics controller, CRTC, attribute
// controller, DAC and miscellaneous output; input status 1 derived from the CRTC timing and the dot
// clock; the video BIOS (INT 10h); and the scan-out of one frame at the start of every retrace.
#include "pc/bus.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pc {

// One picture as the monitor shows it, 8-bit RGB, row after row.
struct Frame {
    std::uint64_t index = 0;   // 0 for the first retrace
    Time time = 0;             // start of the retrace that handed it over
    int width = 0;             // 640 or 720
    int height = 0;            // 400 or 480
    double refreshHz = 0;      // as the CRTC timing gives it
    std::vector<std::uint8_t> rgb;
};

using FrameSink = std::function<void(const Frame&)>;

// The adapter's registers and memory, as the ports and the window reach them.
struct VgaState {
    struct Sequencer {
        std::uint8_t index = 0;
        // 00 reset, 01 clocking mode (b0 8-dot characters, b3 half dot clock, b5 screen off),
        // 02 map mask, 03 character map select, 04 memory mode (b2 0 = odd/even, b3 chain-4)
        std::array<std::uint8_t, 5> reg{};
    } seq;
    struct Graphics {
        std::uint8_t index = 0;
        // 00 set/reset, 01 enable set/reset, 02 colour compare, 03 rotate and function,
        // 04 read map select, 05 mode, 06 miscellaneous (memory map), 07 colour don't care, 08 bit mask
        std::array<std::uint8_t, 9> reg{};
    } gc;
    struct Crtc {
        std::uint8_t index = 0;
        std::array<std::uint8_t, 0x19> reg{}; // 00 horizontal total .. 18 line compare
    } crtc;
    struct Attribute {
        std::uint8_t index = 0;      // b0-4 register, b5 palette address source (1 = display on)
        bool dataNext = false;       // the 3C0h flip-flop: the next write goes to the data register
        // 00-0F palette, 10 mode control, 11 overscan, 12 colour plane enable, 13 pixel panning,
        // 14 colour select
        std::array<std::uint8_t, 0x15> reg{};
    } attr;
    struct Dac {
        std::array<std::uint8_t, 0x300> rgb{}; // 6-bit red, green, blue of the 256 entries
        std::uint8_t writeIndex = 0;
        std::uint8_t readIndex = 0;
        std::uint8_t component = 0;  // 0 red, 1 green, 2 blue of the entry in progress
        bool reading = false;        // 3C7h was written more recently than 3C8h
        std::uint8_t pelMask = 0xFF;
    } dac;
    std::uint8_t misc = 0;           // b0 colour CRTC ports, b2-3 dot clock, b6-7 sync polarity
    std::uint8_t featureControl = 0;
    // Video memory: 64K addresses of 32 bits, plane p in bits 8p to 8p+7 of each.
    std::array<std::uint32_t, 0x10000> planes{};
    std::uint32_t latch = 0;         // the four plane bytes of the last CPU read, in the same order
    std::uint16_t displayStart = 0;  // the start address latched at the last retrace

    std::uint8_t plane(int p, std::uint16_t offset) const { return std::uint8_t(planes[offset] >> (8 * p)); }
};

// The raster as the CRTC registers and the dot clock give it.
struct VgaTiming {
    std::uint32_t dotClockHz = 0;
    std::uint32_t dotsPerLine = 0;
    std::uint32_t lines = 0;         // lines per frame: vertical total + 2
    std::uint32_t activeLines = 0;   // vertical display end + 1
    std::uint32_t activeDots = 0;    // horizontal display end + 1 characters, in dots
    std::uint32_t retraceStart = 0;  // the line where vertical retrace begins
    std::uint32_t retraceLines = 0;  // 1 to 16
    Time frameTime = 0;              // one whole frame, rounded up to the picosecond
    bool operator==(const VgaTiming&) const = default;
};

class Vga final : public IoDevice, public MemoryMappedDevice {
  public:
    using State = VgaState;
    using Timing = VgaTiming;

    Vga(const Clock& clock, Memory& memory);
    ~Vga() override;
    // Power-on: text mode 03h, cleared screen, cursor at 0,0; the raster starts now.
    void reset();

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;
    Time stableUntil(std::uint16_t port) const override;

    std::uint8_t readMemory(std::uint32_t linear) override;
    void writeMemory(std::uint32_t linear, std::uint8_t value) override;
    void writeMemory(std::uint32_t linear, std::span<const std::uint8_t> bytes) override;

    // The next event is the start of the next vertical retrace, where a frame is handed over.
    Time nextEvent() const { return nextRetrace_; }
    void runUntil(Time now);

    // INT 10h.
    void videoBios(Regs& regs);

    void setFrameSink(FrameSink sink);
    double refreshHz() const;
    const VgaTiming& timing() const { return timing_; }
    // Frames drawn afresh; the others showed what the frame before them showed.
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    const VgaState& state() const { return s_; }
    // The characters of one row of the text screen (mode 03h), trailing blanks removed.
    std::string textRow(int row) const;
    // The picture as the next frame would show it if memory and registers stayed as they are,
    // for a host that shows the screen once the program has ended. Index and time are left as
    // they are; nothing of the adapter changes.
    void drawCurrentPicture(Frame& frame);

  private:
    // A byte in all four planes of a 32-bit plane word; each set bit of a 4-bit plane mask (or
    // colour) as a whole byte of one.
    static constexpr std::uint32_t allPlanes(std::uint8_t b) { return b * 0x01010101u; }
    static constexpr std::array<std::uint32_t, 16> kPlaneBytes = [] {
        std::array<std::uint32_t, 16> t{};
        for (int m = 0; m < 16; ++m)
            for (int p = 0; p < 4; ++p)
                if (m & (1 << p)) t[std::size_t(m)] |= 0xFFu << (8 * p);
        return t;
    }();

    // Where the raster is: a line of the current frame and a dot of that line.
    struct RasterPosition {
        std::int64_t frame = 0;      // frames after the current frame's start
        std::uint32_t line = 0;
        std::uint32_t dot = 0;
    };

    // Ports.
    void writeSequencer(std::uint8_t value);
    void writeGraphics(std::uint8_t value);
    void writeCrtc(std::uint8_t value);
    void writeAttribute(std::uint8_t value);
    void writeDacData(std::uint8_t value);
    std::uint8_t readDacData();
    std::uint8_t readInputStatus1();
    bool crtcAtColourPorts() const { return s_.misc & 0x01; }

    // Memory window.
    void decodeWindow();
    void writePlanes(std::uint32_t offset, std::uint8_t value);

    // Raster clock.
    VgaTiming timingFromRegisters() const;
    void setTiming(const VgaTiming& t);
    void retime();                   // after a write that may change the timing
    void restartFrame();             // line 0, dot 0 from now on
    void anchor(std::uint32_t line, std::uint32_t dot);
    void startFrameAt(Time frameStart, std::uint32_t line);
    RasterPosition positionAt(Time t) const;
    Time timeOf(const RasterPosition& p) const;
    std::uint8_t statusAt(std::uint32_t line, std::uint32_t dot) const;
    bool moveToNextStatusChange(RasterPosition& p) const;
    void findStatusSpan(Time t);

    // Scan-out.
    void handOverFrame(Time at);
    // The settings every graphics line of a frame is drawn with, and the plane words each line
    // was drawn from.
    struct LinesDrawnFrom {
        struct Settings {
            int width = 0, height = 0, fetches = 0, pan = 0;
            bool colour256 = false;
            std::uint64_t coloursVersion = 0;
            bool operator==(const Settings&) const = default;
        } settings;                      // all 0 when the lines hold nothing known
        std::vector<std::uint32_t> words;
        std::vector<bool> copiesAbove;   // the line was a copy of the line above
    };
    void buildFrame(Frame& frame, LinesDrawnFrom* drawnFrom);
    std::uint8_t* drawGraphicsLine(const std::uint32_t* words, int fetches, bool colour256, std::uint8_t* out,
                                   bool direct) const;
    void updateColourTables();

    // Video BIOS.
    void setMode(std::uint8_t mode, bool keepMemory);
    void loadDefaultDac(std::uint8_t mode);
    void loadFont();
    void teletype(std::uint8_t ch, std::uint8_t colour);
    void drawGlyph(int row, int column, std::uint8_t ch, std::uint8_t colour);
    void scrollUp(int lines, std::uint8_t blank, int top, int left, int bottom, int right);
    void scrollGraphicsUp(int lines, std::uint8_t colour, int top, int bottom);
    void setCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column);
    void writeCursorRegisters();
    std::uint16_t textCellOffset(std::uint8_t page, int row, int column) const;
    void attributeBios(Regs& regs);
    std::uint8_t bdaByte(std::uint16_t offset) const;
    std::uint16_t bdaWord(std::uint16_t offset) const;
    void setBdaByte(std::uint16_t offset, std::uint8_t value);
    void setBdaWord(std::uint16_t offset, std::uint16_t value);

    const Clock& clock_;
    Memory& memory_;
    VgaState s_;
    VgaTiming timing_;
    // The frame line by line, from the timing: when each line starts and when its shown dots end,
    // from the start of the frame, and input status 1 over those dots and over the rest.
    struct RasterLine {
        Time start = 0;
        Time shownEnd = 0;
        std::uint8_t shownStatus = 0;
        std::uint8_t blankStatus = 0;
    };
    std::vector<RasterLine> raster_;

    // The memory window as the sequencer and graphics controller decode a CPU access, worked out
    // again whenever one of their registers changes: drawing repeats one way of writing for
    // thousands of bytes between register writes.
    struct WindowDecode {
        std::uint32_t first = 0xA0000;   // GC 06h b2-3: the addresses the planes answer at
        std::uint32_t last = 0xBFFFF;
        bool chain4 = false;             // seq 04h b3: A b1-0 select the plane
        bool oddEven = false;            // seq 04h b2 clear: A b0 selects planes 0/2 or 1/3
        std::uint8_t mapMask = 0;        // seq 02h
        // Write mode 0 with no set/reset, rotation, logical function or bit mask: the byte goes
        // into the enabled planes as it is, as most drawing does.
        bool plainWrite = false;
    } window_;

    Time frameStart_ = 0;            // time of line 0, dot 0 of the frame the raster is in
    // A stretch of time over which input status 1 keeps one value: from the read that found it to
    // the next change, where the raster is at `end`. A program polling the port reads the same
    // stretch again and again; it is worked out once. Empty when the raster has been re-timed.
    struct StatusSpan {
        Time from = 0;
        Time until = 0;
        RasterPosition end;
        std::uint8_t value = 0;
    } span_;
    Time nextRetrace_ = kNever;
    std::uint64_t framesHandedOver_ = 0;
    std::uint64_t framesDrawn_ = 0;

    FrameSink sink_;
    Frame frame_;
    LinesDrawnFrom drawnFrom_;           // of frame_
    // Something the picture is drawn from may have changed since frame_ was drawn: a port write,
    // a change of video memory, a BIOS call, a new start address latched, a new blink phase.
    bool pictureChanged_ = true;
    bool coloursDirty_ = true;
    std::uint64_t coloursVersion_ = 0;           // counts the times the tables below were worked out
    std::array<std::uint32_t, 256> dacRgb_{};   // each DAC entry as 8-bit R | G << 8 | B << 16
    std::array<std::uint32_t, 16> colour16_{};  // a 4-bit pixel through the attribute path
    // Two dots at once, as six bytes of RGB in the low bytes of a word: in 16 colours the pixels
    // (p >> 4, p & 0Fh) left to right; in 256 colours pixel p, which is two dots wide.
    std::array<std::uint64_t, 256> twoDots16_{};
    std::array<std::uint64_t, 256> twoDots256_{};
};

} // namespace pc
