#pragma once
// The VGA's scan-out: the shown lines of a frame drawn from video memory as the CRTC addresses it,
// through the attribute controller and the DAC, line after line in the order the beam takes them.
#include "pc/vga_state.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

class VgaScanout {
  public:
    explicit VgaScanout(const VgaState& state) : s_(state) {}

    // An attribute, pel mask or DAC change: the colour tables are worked out again before the
    // next line is drawn.
    void coloursChanged() { coloursDirty_ = true; }

    // Starts a frame of `lines` shown lines in `frame`, its rows counted from the start address
    // latched at the last retrace. With `keep`, `frame` is the frame this scan-out drew last, and
    // a graphics line whose plane words and settings are those it was drawn from is left as it is.
    void beginFrame(Frame& frame, int lines, bool blinkOn, bool keep);
    // Draws the frame's lines up to (not including) `line` as the registers and memory are now.
    void drawLinesUpTo(int line);
    int linesDrawn() const { return next_; }

    // How the CRTC turns its memory address counter into a plane address.
    enum class Addressing { Byte, Word13, Word15, Doubleword };

  private:
    // What a line is drawn with, from the registers.
    struct Settings {
        int width = 0, height = 0, fetches = 0, pan = 0, dotsPerChar = 8;
        bool text = false, colour256 = false;
        bool blanked = false; // screen off or palette being loaded: one colour
        std::uint32_t blankRgb = 0;
        Addressing addressing = Addressing::Byte;
        std::uint32_t rowStep = 0, maxScan = 0, lineCompare = 0;
        bool doubleScan = false;
        std::uint64_t coloursVersion = 0;
        bool operator==(const Settings&) const = default;
    };
    // The CRTC's row address and row scan counters as the beam goes down the frame.
    struct RowCounter {
        std::uint32_t rowStart = 0;
        std::uint32_t rowScan = 0;
        bool secondOfPair = false;
    };
    // What each line of the frame was last drawn from.
    enum class Kept : std::uint8_t { Unknown, Words, CopyOfAbove };

    Settings settingsNow() const;
    void updateColourTables();
    void drawTextLine(const Settings& st, std::uint8_t* out) const;
    void drawGraphicsLine(const Settings& st, int y, std::uint8_t* out);
    std::uint8_t* drawGraphicsDots(const std::uint32_t* words, int fetches, bool colour256, std::uint8_t* out,
                                   bool direct) const;
    void advanceRow(const Settings& st);

    const VgaState& s_;
    Frame* frame_ = nullptr;
    int next_ = 0; // the next line to draw
    bool keep_ = false;
    bool blinkOn_ = true;
    RowCounter row_;
    std::uint32_t previousRow_ = 0;
    bool aboveUnchanged_ = false;

    // The lines of the frame last drawn, for `keep`.
    Settings keptSettings_;
    std::vector<std::uint32_t> keptWords_;
    std::vector<Kept> kept_;

    bool coloursDirty_ = true;
    std::uint64_t coloursVersion_ = 0;         // counts the times the tables below were worked out
    std::array<std::uint32_t, 256> dacRgb_{};  // each DAC entry as 8-bit R | G << 8 | B << 16
    std::array<std::uint32_t, 16> colour16_{}; // a 4-bit pixel through the attribute path
    // Two dots at once, as six bytes of RGB in the low bytes of a word: in 16 colours the pixels
    // (p >> 4, p & 0Fh) left to right; in 256 colours pixel p, which is two dots wide.
    std::array<std::uint64_t, 256> twoDots16_{};
    std::array<std::uint64_t, 256> twoDots256_{};
    std::array<std::uint8_t, 257 * 9 * 3 + 8> scratch_{}; // 256 characters and one for panning
    std::array<std::uint32_t, 257> gathered_{};
};

} // namespace pc
