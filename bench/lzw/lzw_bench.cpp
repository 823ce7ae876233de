// How fast the title picture unpacks in the virtual PC's memory (the start-up's largest unpack),
// and how fast the packer packs it.
#include "native/memory_platform.h"
#include "pc/memory.h"
#include "tools/lzwpack/lzwpack.h"
#include "tools/titlepicture/titlepicture.h"
#include "unpack/lzw.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void unpackTitlePicture(benchmark::State& state) {
    std::vector<std::uint8_t> block = tools::lzwpack::pack(tools::titlepicture::buildTitlePicture());
    auto memory = std::make_unique<pc::Memory>();
    memory->copyIn(0x1000, 0, block);
    native::MemoryPlatform platform(*memory);
    auto unpacker = std::make_unique<unpack::Unpacker>(platform);
    for (auto _ : state) {
        unpacker->unpackLzw({0, 0x1000}, {0, 0x3000});
        benchmark::DoNotOptimize(memory->read8(0x3000, 0));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 33600);
}
BENCHMARK(unpackTitlePicture);

void packTitlePicture(benchmark::State& state) {
    std::vector<std::uint8_t> picture = tools::titlepicture::buildTitlePicture();
    for (auto _ : state) benchmark::DoNotOptimize(tools::lzwpack::pack(picture));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(picture.size()));
}
BENCHMARK(packTitlePicture);

} // namespace
