#pragma once
// The VGA: four 64 KB planes behind the A000h-BFFFFh window with the latches, the write and read
// modes, chain-4 and odd/even addressing; the sequencer, graphics controller, CRTC, attribute
// controller, DAC and miscellaneous output; input status 1 derived from the CRTC timing and the dot
// clock; the picture drawn line by line as the beam passes and handed to the host at the start of
// every retrace (vga_scanout.h draws the lines). The video BIOS is a program of its own that
// drives these ports (vga_bios.h).
#include "pc/bus.h"
#include "pc/memory.h"
#include "pc/time.h"
#include "pc/vga_registers.h"
#include "pc/vga_scanout.h"
#include "pc/vga_state.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pc {

class Vga final : public IoDevice, public MemoryMappedDevice {
  public:
    using State = VgaState;
    using Timing = VgaTiming;

    explicit Vga(const Clock& clock);
    ~Vga() override;
    // Power-on: every register 0, the planes cleared, the sequencer in reset and so the raster
    // stopped until the BIOS's mode set releases it.
    void reset();

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;
    Time stableUntil(std::uint16_t port) const override;

    std::uint8_t readMemory(std::uint32_t linear) override;
    void readMemory(std::uint32_t linear, std::span<std::uint8_t> bytes) override;
    void writeMemory(std::uint32_t linear, std::uint8_t value) override;
    void writeMemory(std::uint32_t linear, std::span<const std::uint8_t> bytes) override;

    // The next event is the start of the next vertical retrace, where a frame is handed over.
    Time nextEvent() const { return nextRetrace_; }
    void runUntil(Time now);

    // Each access to video memory, read or write, takes `cycle` per byte or word (two for a
    // doubleword): the card's 16-bit cycles.
    void setMemoryCycle(BusWait wait, Time cycle) {
        busWait_ = wait;
        memoryCycle_ = cycle;
    }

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
        std::int64_t frame = 0; // frames after the current frame's start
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
    bool crtcAtColourPorts() const { return s_.misc & vga::kMiscColourPorts; }
    // Sequencer 00h: both resets released. In a reset the character clock stops and the raster
    // with it; on release a frame starts at line 0.
    bool sequencerRunning() const { return (s_.seq.reg[vga::kSeqReset] & 0x03) == 0x03; }

    // Memory window.
    void decodeWindow();
    std::uint8_t readPlanes(std::uint32_t offset);
    void writePlanes(std::uint32_t offset, std::uint8_t value);

    // Raster clock.
    VgaTiming timingFromRegisters() const;
    void setTiming(const VgaTiming& t);
    void retime();       // after a write that may change the timing
    void restartFrame(); // line 0, dot 0 from now on
    void holdRaster();   // no retraces until the sequencer runs
    void anchor(std::uint32_t line, std::uint32_t dot);
    void startFrameAt(Time frameStart, std::uint32_t line);
    RasterPosition positionAt(Time t) const;
    Time timeOf(const RasterPosition& p) const;
    std::uint8_t statusAt(std::uint32_t line, std::uint32_t dot) const;
    bool moveToNextStatusChange(RasterPosition& p) const;
    void findStatusSpan(Time t);

    // Scan-out.
    // Before anything that changes the picture: the lines the beam has finished are drawn first.
    void noteChange() {
        changedInFrame_ = true;
        if (clock_.now >= lineDue_) drawDueLines();
    }
    void drawDueLines();
    void startDrawing();
    void beginPicture(bool draw);
    void handOverFrame(Time at);
    bool blinkOn() const;

    void waitCycles(std::size_t bytes) {
        if (busWait_.wait) busWait_(Time((bytes + 1) / 2) * memoryCycle_);
    }

    const Clock& clock_;
    BusWait busWait_;
    Time memoryCycle_ = 0;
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
        std::uint32_t first = 0xA0000; // GC 06h b2-3: the addresses the planes answer at
        std::uint32_t last = 0xBFFFF;
        bool chain4 = false;      // seq 04h b3: A b1-0 select the plane
        bool oddEven = false;     // seq 04h b2 clear: A b0 selects planes 0/2 or 1/3
        std::uint8_t mapMask = 0; // seq 02h
        // Write mode 0 with no set/reset, rotation, logical function or bit mask: the byte goes
        // into the enabled planes as it is, as most drawing does.
        bool plainWrite = false;
    } window_;

    Time frameStart_ = 0; // time of line 0, dot 0 of the frame the raster is in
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
    VgaScanout scanout_{s_};
    bool drawing_ = false;       // this frame's lines are being drawn
    bool changedInFrame_ = true; // a change came since the last retrace
    Time lineDue_ = kNever;      // when the next line is finished; 0 when drawing is to start
};

} // namespace pc
