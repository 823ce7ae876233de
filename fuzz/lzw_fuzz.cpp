// Any bytes as a packed block, unpacked from an offset near the end of its segment to a
// destination the input's first bytes choose, its length limited to 8 KB. The unpacker stays inside its two 64 KB
// windows: every byte of memory outside the destination window keeps its value.
#include "native/memory_platform.h"
#include "pc/memory.h"
#include "unpack/lzw.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static pc::Memory memory;
    constexpr std::uint16_t kSourceSegment = 0x2000;
    constexpr std::uint16_t kDestinationSegment = 0x4000;
    constexpr std::uint8_t kFill = 0xA5;
    std::uint16_t sourceOffset = std::uint16_t(data[0] << 8 | data[1]);
    std::uint16_t destinationOffset = std::uint16_t(data[2] << 8 | data[3]);
    std::span<const std::uint8_t> block(data + 4, std::min<std::size_t>(size - 4, 0x10000));
    // Set up in RAM directly: the source window holds the block from sourceOffset on, wrapping
    // within its segment as the unpacker reads it, and the windows either side of the
    // destination's hold a fill that must survive.
    std::uint8_t* ram = memory.ramData();
    std::uint8_t* source = ram + pc::Memory::linear(kSourceSegment, 0);
    std::fill_n(source, 0x10000, 0);
    for (std::size_t i = 0; i < block.size(); ++i) source[std::uint16_t(sourceOffset + i)] = block[i];
    // The block's length word is the work it asks for: at most 8 KB unpacked, which still wraps
    // the destination's window from an offset near its end.
    source[std::uint16_t(sourceOffset + 1)] &= 0x1F;
    std::fill_n(ram + pc::Memory::linear(kDestinationSegment - 0x1000, 0), 0x10000, kFill);
    std::fill_n(ram + pc::Memory::linear(kDestinationSegment + 0x1000, 0), 0x10000, kFill);
    static std::vector<std::uint8_t> window(0x10000);
    std::copy_n(source, 0x10000, window.begin());

    native::MemoryPlatform platform(memory);
    unpack::unpackLzw(platform, {sourceOffset, kSourceSegment}, {destinationOffset, kDestinationSegment});

    auto filled = [&](std::uint16_t segment) {
        const std::uint8_t* p = ram + pc::Memory::linear(segment, 0);
        return std::all_of(p, p + 0x10000, [](std::uint8_t b) { return b == kFill; });
    };
    if (!filled(kDestinationSegment - 0x1000) || !filled(kDestinationSegment + 0x1000) ||
        !std::equal(window.begin(), window.end(), source))
        std::abort();
    return 0;
}
