// How fast the VGA hands over frames: the scan-out of one frame in each mode, drawn whole or where
// one byte changed, and a retrace wait (input status 1 polled through the machine) without a picture.
#include "pc/machine.h"

#include <benchmark/benchmark.h>

namespace {

void setMode(pc::Machine& m, std::uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    m.intr(0x10, r);
}

void writeIndexed(pc::Machine& m, std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    m.out8(port, index);
    m.out8(std::uint16_t(port + 1), value);
}

// 320x240 with four linear planes, as a program sets it up from mode 13h.
void setUnchained(pc::Machine& m) {
    setMode(m, 0x13);
    writeIndexed(m, 0x3C4, 0x04, 0x06);
    writeIndexed(m, 0x3CE, 0x05, 0x40);
    writeIndexed(m, 0x3D4, 0x14, 0x00);
    writeIndexed(m, 0x3D4, 0x17, 0xE3);
    m.out8(0x3C2, 0xE3);
    writeIndexed(m, 0x3D4, 0x12, 0xDF);
    writeIndexed(m, 0x3D4, 0x11, 0x2A);
    writeIndexed(m, 0x3D4, 0x10, 0xEA);
    writeIndexed(m, 0x3D4, 0x07, 0x3E);
    writeIndexed(m, 0x3D4, 0x06, 0x0D);
}

// A frame is drawn again only where what its lines show has changed: `everyLine` changes a DAC
// entry between frames, so that every line is drawn; otherwise one byte of video memory changes,
// and only the lines that fetch it are.
void scanOut(benchmark::State& state, void (*enter)(pc::Machine&), bool everyLine) {
    pc::Machine m;
    m.out8(0x21, 0xFF);
    enter(m);
    // Something other than one colour in every byte the CRTC can fetch.
    for (std::uint32_t i = 0; i < 0x10000; ++i) m.memory().write8(0xA0000 + i, std::uint8_t(i * 7 + (i >> 8)));
    std::uint64_t sum = 0;
    m.vga().setFrameSink([&](const pc::Frame& f) { sum += f.rgb[f.rgb.size() / 2]; });
    std::uint8_t touch = 0;
    for (auto _ : state) {
        ++touch;
        if (everyLine) {
            m.out8(0x3C8, 0x07);
            for (int i = 0; i < 3; ++i) m.out8(0x3C9, touch & 0x3F);
        } else {
            m.memory().write8(0xA0000, touch); // graphics modes
            m.memory().write8(0xB8000, touch); // text mode
        }
        m.advanceTo(m.vga().nextEvent());
    }
    if (m.vga().framesDrawn() < std::uint64_t(state.iterations())) state.SkipWithError("frames were repeated");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void text(pc::Machine&) {}
void mode12h(pc::Machine& m) { setMode(m, 0x12); }
void mode13h(pc::Machine& m) { setMode(m, 0x13); }
BENCHMARK_CAPTURE(scanOut, Text, text, true);
BENCHMARK_CAPTURE(scanOut, Mode12h, mode12h, true);
BENCHMARK_CAPTURE(scanOut, Mode13h, mode13h, true);
BENCHMARK_CAPTURE(scanOut, Unchained, setUnchained, true);
BENCHMARK_CAPTURE(scanOut, Mode12hOneByte, mode12h, false);
BENCHMARK_CAPTURE(scanOut, Mode13hOneByte, mode13h, false);
BENCHMARK_CAPTURE(scanOut, UnchainedOneByte, setUnchained, false);

// One retrace wait: about a thousand changes of the display-enable bit a frame to poll through.
void BM_WaitRetraceWithoutPicture(benchmark::State& state) {
    pc::Machine m;
    m.out8(0x21, 0xFF);
    setUnchained(m);
    for (auto _ : state) {
        while (m.in8(0x3DA) & 0x08) {}
        while (!(m.in8(0x3DA) & 0x08)) {}
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_WaitRetraceWithoutPicture);

} // namespace
