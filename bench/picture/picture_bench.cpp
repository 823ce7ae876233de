// One frame drawn on the CPU in each look, at the window's and the video's sizes. The cost does
// not depend on what the frame shows, so a pattern stands for the show's pictures.
#include "host/picture/picture.h"

#include <benchmark/benchmark.h>

namespace {

pc::Frame patternFrame(int width, int height) {
    pc::Frame f;
    f.width = width;
    f.height = height;
    f.rgb.resize(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = std::uint8_t((i * 2654435761u) >> 24);
    return f;
}

void drawFrame(benchmark::State& state) {
    auto look = host::Look(state.range(0));
    int width = int(state.range(1)), height = int(state.range(2));
    pc::Frame frame = patternFrame(640, int(state.range(3)));
    host::PictureRenderer renderer;
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        renderer.renderFitted(frame, look, width, height, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(host::nameOf(look)) + " 640x" + std::to_string(state.range(3)) + " to " +
                   std::to_string(width) + "x" + std::to_string(height));
    state.counters["pixels/s"] =
        benchmark::Counter(double(width) * height, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(drawFrame)
    ->ArgsProduct({{int(host::Look::sharp), int(host::Look::smooth), int(host::Look::crt)}, {1440}, {1080}, {480, 400}})
    ->Args({int(host::Look::crt), 1280, 960, 480})
    ->Unit(benchmark::kMillisecond);

namespace {

// A look's picture for the video's encoder, at the video's default size.
void convertToYuv(benchmark::State& state) {
    pc::Frame picture = patternFrame(1440, 1080);
    std::vector<std::uint8_t> yuv;
    for (auto _ : state) {
        host::rgbToYuv420(picture.rgb.data(), 1440, 1080, yuv);
        benchmark::DoNotOptimize(yuv.data());
    }
    state.SetLabel("RGB to Y'CbCr 4:2:0, 1440x1080");
}

} // namespace

BENCHMARK(convertToYuv)->Unit(benchmark::kMillisecond);

namespace {

// A look's picture as the video's encoder takes it, drawn and converted in one pass.
void drawFrameForVideo(benchmark::State& state) {
    auto look = host::Look(state.range(0));
    int width = int(state.range(1)), height = int(state.range(2));
    pc::Frame frame = patternFrame(640, 480);
    host::PictureRenderer renderer;
    std::vector<std::uint8_t> yuv;
    for (auto _ : state) {
        renderer.renderFittedYuv420(frame, look, width, height, yuv);
        benchmark::DoNotOptimize(yuv.data());
    }
    state.SetLabel(std::string(host::nameOf(look)) + " 640x480 to Y'CbCr 4:2:0, " + std::to_string(width) + "x" +
                   std::to_string(height));
}

} // namespace

BENCHMARK(drawFrameForVideo)
    ->Args({int(host::Look::crt), 1440, 1080})
    ->Args({int(host::Look::crt), 1920, 1080})
    ->Args({int(host::Look::sharp), 1440, 1080})
    ->Unit(benchmark::kMillisecond);
