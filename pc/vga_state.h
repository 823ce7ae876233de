#pragma once
// The VGA's state as its ports and window leave it, the raster its CRTC registers give, and the
// picture it hands over.
#include "pc/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

// One picture as the monitor shows it, 8-bit RGB, row after row.
struct Frame {
    std::uint64_t index = 0; // 0 for the first retrace
    Time time = 0;           // start of the retrace that handed it over
    int width = 0;           // 640 or 720
    int height = 0;          // 400 or 480
    double refreshHz = 0;    // as the CRTC timing gives it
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
        std::uint8_t index = 0; // b0-4 register, b5 palette address source (1 = display on)
        bool dataNext = false;  // the 3C0h flip-flop: the next write goes to the data register
        // 00-0F palette, 10 mode control, 11 overscan, 12 colour plane enable, 13 pixel panning,
        // 14 colour select
        std::array<std::uint8_t, 0x15> reg{};
    } attr;
    struct Dac {
        std::array<std::uint8_t, 0x300> rgb{}; // 6-bit red, green, blue of the 256 entries
        std::uint8_t writeIndex = 0;
        std::uint8_t readIndex = 0;
        std::uint8_t component = 0; // 0 red, 1 green, 2 blue of the entry in progress
        bool reading = false;       // 3C7h was written more recently than 3C8h
        std::uint8_t pelMask = 0xFF;
    } dac;
    std::uint8_t misc = 0; // b0 colour CRTC ports, b2-3 dot clock, b6-7 sync polarity
    std::uint8_t featureControl = 0;
    // Video memory: 64K addresses of 32 bits, plane p in bits 8p to 8p+7 of each.
    std::array<std::uint32_t, 0x10000> planes{};
    std::uint32_t latch = 0;        // the four plane bytes of the last CPU read, in the same order
    std::uint16_t displayStart = 0; // the start address latched at the last retrace

    std::uint8_t plane(int p, std::uint16_t offset) const { return std::uint8_t(planes[offset] >> (8 * p)); }
};

// The raster as the CRTC registers and the dot clock give it.
struct VgaTiming {
    std::uint32_t dotClockHz = 0;
    std::uint32_t dotsPerLine = 0;
    std::uint32_t lines = 0;        // lines per frame: vertical total + 2
    std::uint32_t activeLines = 0;  // vertical display end + 1
    std::uint32_t activeDots = 0;   // horizontal display end + 1 characters, in dots
    std::uint32_t retraceStart = 0; // the line where vertical retrace begins
    std::uint32_t retraceLines = 0; // 1 to 16
    Time frameTime = 0;             // one whole frame, rounded up to the picosecond
    bool operator==(const VgaTiming&) const = default;
};

} // namespace pc
