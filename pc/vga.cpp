// Placeholder until the VGA model lands: a fixed 70 Hz retrace and no picture.
#include "pc/vga.h"

namespace pc {

namespace {
constexpr Time kFrame = kSecond / 70;
constexpr Time kRetrace = 64 * kMicrosecond;
const Clock* gClock = nullptr;
FrameSink gSink;
std::uint64_t gFrames = 0;
Time gNext = kFrame;
} // namespace

Vga::Vga(const Clock& clock, Memory&) { gClock = &clock; reset(); }
Vga::~Vga() = default;
void Vga::reset() { gFrames = 0; gNext = kFrame; }
std::uint8_t Vga::read(std::uint16_t port) {
    if (port != 0x3DA) return 0xFF;
    Time t = gClock->now;
    Time last = gNext - kFrame;
    return (t >= last && t < last + kRetrace && gFrames > 0) ? 0x09 : 0x00;
}
void Vga::write(std::uint16_t, std::uint8_t) {}
Time Vga::stableUntil(std::uint16_t port) const {
    if (port != 0x3DA) return 0;
    Time t = gClock->now;
    Time last = gNext - kFrame;
    if (gFrames > 0 && t >= last && t < last + kRetrace) return last + kRetrace;
    return gNext;
}
std::uint8_t Vga::readMemory(std::uint32_t) { return 0; }
void Vga::writeMemory(std::uint32_t, std::uint8_t) {}
Time Vga::nextEvent() const { return gNext; }
void Vga::runUntil(Time now) {
    while (gNext <= now) {
        Frame f;
        f.index = gFrames++;
        f.time = gNext;
        gNext += kFrame;
        if (gSink) gSink(f);
    }
}
void Vga::videoBios(Regs&) {}
void Vga::setFrameSink(FrameSink sink) { gSink = std::move(sink); }
double Vga::refreshHz() const { return 70.0; }
std::string Vga::textRow(int) const { return {}; }

} // namespace pc
