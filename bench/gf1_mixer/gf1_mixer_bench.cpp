// How many voice-samples a second the GF1 mixer renders: every active voice looping over its own
// sample, 8-bit, at its own pitch, volume and pan, for one second of output per iteration.
#include "pc/gf1.h"
#include "pc/pic.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::uint16_t kBase = 0x220;

struct Card {
    pc::Clock clock;
    pc::Pic pic;
    pc::Gf1 gf1{clock, pic, {kBase, 1024, 5}};
    std::int64_t checksum = 0;

    void reg8(std::uint8_t index, std::uint8_t v) {
        gf1.write(kBase + 0x103, index);
        gf1.write(kBase + 0x105, v);
    }
    void reg16(std::uint8_t index, std::uint16_t v) {
        gf1.write(kBase + 0x103, index);
        gf1.write16(kBase + 0x104, v);
    }
    void address(std::uint8_t highIndex, std::uint32_t a) {
        reg16(highIndex, std::uint16_t((a >> 7) & 0x1FFF));
        reg16(std::uint8_t(highIndex + 1), std::uint16_t((a & 0x7F) << 9));
    }

    explicit Card(int voices) {
        gf1.setAudioSink([this](std::span<const std::int16_t> s, std::uint32_t) {
            for (std::int16_t x : s) checksum += x;
        });
        reg8(0x4C, 0x07);
        gf1.write(kBase, 0x00);
        reg8(0x0E, std::uint8_t(voices));
        for (int v = 0; v < voices; ++v) {
            std::uint32_t start = std::uint32_t(v) * 0x4000;
            reg16(0x43, std::uint16_t(start));
            for (std::uint32_t i = 0; i < 0x1000; ++i) {
                reg16(0x43, std::uint16_t(start + i));
                reg8(0x44, std::uint8_t((start + i) >> 16));
                gf1.write(kBase + 0x107, std::uint8_t((i * (v + 3)) ^ (i >> 3)));
            }
            gf1.write(kBase + 0x102, std::uint8_t(v));
            reg8(0x00, 0x0A);
            reg16(0x01, std::uint16_t(0x0300 + v * 0x53));
            reg16(0x09, std::uint16_t(0xE000 + v * 0x100));
            reg8(0x0C, std::uint8_t(v % 16));
            address(0x02, start + 0x100);
            address(0x04, start + 0xFFF);
            address(0x0A, start);
            reg8(0x00, 0x08);
        }
    }
};

void mixOneSecond(benchmark::State& state) {
    int voices = int(state.range(0));
    Card card(voices);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        card.clock.now += pc::kSecond;
        card.gf1.renderUpTo(card.clock.now);
        frames += pc::Gf1::kCrystalHz / std::uint64_t(voices);
    }
    benchmark::DoNotOptimize(card.checksum);
    state.SetItemsProcessed(std::int64_t(frames) * voices);
    state.counters["voice_samples_per_s"] = benchmark::Counter(double(frames) * voices, benchmark::Counter::kIsRate);
}

BENCHMARK(mixOneSecond)->Arg(14)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace
