// Any bytes as a packed block, unpacked from an offset near the end of its segment to a
// destination the input's first bytes choose. The unpacker stays inside its two 64 KB windows:
// every byte of memory outside the destination window keeps its value.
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
    static std::vector<std::uint8_t> fill(0x10000, 0xA5);
    constexpr std::uint16_t kSourceSegment = 0x2000;
    constexpr std::uint16_t kDestinationSegment = 0x4000;
    std::uint16_t sourceOffset = std::uint16_t(data[0] << 8 | data[1]);
    std::uint16_t destinationOffset = std::uint16_t(data[2] << 8 | data[3]);
    std::span<const std::uint8_t> block(data + 4, std::min<std::size_t>(size - 4, 0x10000));
    // The block starts at sourceOffset and wraps within its segment, as the unpacker reads it.
    std::vector<std::uint8_t> window(0x10000, 0);
    for (std::size_t i = 0; i < block.size(); ++i) window[std::uint16_t(sourceOffset + i)] = block[i];
    memory.copyIn(kSourceSegment, 0, window);
    memory.copyIn(kDestinationSegment - 0x1000, 0, fill);
    memory.copyIn(kDestinationSegment + 0x1000, 0, fill);
    native::MemoryPlatform platform(memory);
    unpack::unpackLzw(platform, {sourceOffset, kSourceSegment}, {destinationOffset, kDestinationSegment});
    std::span<const std::uint8_t> ram = memory.ram();
    auto unchanged = [&](std::uint16_t segment, std::span<const std::uint8_t> expected) {
        return std::equal(expected.begin(), expected.end(), ram.begin() + pc::Memory::linear(segment, 0));
    };
    if (!unchanged(kDestinationSegment - 0x1000, fill) || !unchanged(kDestinationSegment + 0x1000, fill) ||
        !unchanged(kSourceSegment, window))
        std::abort();
    return 0;
}
