#pragma once
// The DOS executable (MZ) form of a real-mode program image that needs no relocations: a header
// of two paragraphs, then the image exactly as it lies in memory from the load segment up. The
// loader adds the load segment to the initial CS and SS, so segments here are counted in
// paragraphs from the start of the image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mzexe {

// Where the linker put things, in bytes from the start of the image.
struct ImageLayout {
    std::uint32_t codeOffset = 0;  // the code segment, on a paragraph
    std::uint16_t entry = 0;       // the start-up code's offset in the code segment
    std::uint32_t stackOffset = 0; // the stack segment DOS enters with, on a paragraph
    std::uint16_t stackTop = 0;    // initial SP in that segment
    std::uint32_t memoryBytes = 0; // the whole program in memory: image, zeroed data and stack
};

// The layout record the linker script writes into its own section: eight little-endian 32-bit
// words, the first the magic "VQMZ", then the fields of ImageLayout in order and the size of the
// image. Throws std::runtime_error when the record is not one.
ImageLayout readLayoutRecord(std::span<const std::uint8_t> record, std::uint32_t& imageBytes);

// The executable: header and image. Throws std::runtime_error when the layout does not fit the
// form (code past the image, a stack past the program, a program larger than conventional
// memory).
std::vector<std::uint8_t> buildExe(const ImageLayout& layout, std::span<const std::uint8_t> image);

} // namespace mzexe
