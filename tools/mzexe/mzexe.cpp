#include "tools/mzexe/mzexe.h"

#include <algorithm>
#include <stdexcept>

namespace mzexe {

namespace {

constexpr std::uint32_t kMagic = 0x5A4D5156; // "VQMZ"
constexpr std::size_t kHeaderBytes = 32;     // two paragraphs: the fixed fields, no relocations
constexpr std::uint32_t kPageBytes = 512;
constexpr std::uint32_t kConventionalBytes = 640 * 1024;

std::uint32_t word32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}

std::uint32_t paragraphsFor(std::uint32_t bytes) { return (bytes + 15) / 16; }

} // namespace

ImageLayout readLayoutRecord(std::span<const std::uint8_t> record, std::uint32_t& imageBytes) {
    if (record.size() < 32 || word32(record, 0) != kMagic)
        throw std::runtime_error("not a layout record (no VQMZ magic)");
    ImageLayout l;
    l.codeOffset = word32(record, 4);
    l.entry = std::uint16_t(word32(record, 8));
    l.stackOffset = word32(record, 12);
    l.stackTop = std::uint16_t(word32(record, 16));
    l.memoryBytes = word32(record, 20);
    imageBytes = word32(record, 24);
    return l;
}

std::vector<std::uint8_t> buildExe(const ImageLayout& l, std::span<const std::uint8_t> image) {
    if (l.codeOffset % 16 || l.stackOffset % 16) throw std::runtime_error("segment not on a paragraph");
    if (l.codeOffset >= image.size()) throw std::runtime_error("code segment past the end of the image");
    if (l.memoryBytes < image.size()) throw std::runtime_error("memory size below the image size");
    // The stack may lie in the zeroed memory after the file, but within the program.
    if (l.stackOffset + l.stackTop > l.memoryBytes) throw std::runtime_error("stack past the end of the program");
    // The relative segments are 16-bit fields, and the whole program must fit below A000h.
    if (l.memoryBytes > kConventionalBytes) throw std::runtime_error("program larger than conventional memory");

    std::uint32_t fileBytes = std::uint32_t(kHeaderBytes + image.size());
    std::vector<std::uint8_t> out(fileBytes, 0);
    out[0] = 'M';
    out[1] = 'Z';
    put16(out, 0x02, fileBytes % kPageBytes);                    // bytes used in the last page
    put16(out, 0x04, (fileBytes + kPageBytes - 1) / kPageBytes); // pages, the last one partial
    put16(out, 0x06, 0);                                         // relocations
    put16(out, 0x08, kHeaderBytes / 16);                         // header paragraphs
    // Zeroed data and stack beyond the file; the program trims its block itself, so it asks for
    // as much as DOS has at most.
    put16(out, 0x0A, paragraphsFor(l.memoryBytes) - paragraphsFor(std::uint32_t(image.size())));
    put16(out, 0x0C, 0xFFFF);
    put16(out, 0x0E, l.stackOffset / 16);
    put16(out, 0x10, l.stackTop);
    put16(out, 0x12, 0); // checksum: no loader checks it
    put16(out, 0x14, l.entry);
    put16(out, 0x16, l.codeOffset / 16);
    put16(out, 0x18, 0x1C); // relocation table offset: empty, right after the fixed fields
    put16(out, 0x1A, 0);    // overlay number
    std::copy(image.begin(), image.end(), out.begin() + kHeaderBytes);
    return out;
}

} // namespace mzexe
