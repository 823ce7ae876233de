#pragma once
// The program's image as DOS loads it on the virtual PC: data blocks one after another on
// paragraph boundaries, then the stack. The program finds its blocks at the paragraphs the
// generated layout gives (data/layout.h); the image built here puts their bytes there.
#include "data/layout.h"
#include "pc/cpu.h"
#include "pc/dos.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace native {

// One block of the program's image with its bytes (cmake/image.cmake writes the table).
struct ImageBlock {
    const layout::Block* layout;
    const std::span<const std::uint8_t>* bytes;
};
extern const std::span<const ImageBlock> kImageBlocks;

// The program's own image, every block at its paragraph.
pc::ProgramImage programImage(std::uint16_t stackBytes = 2048);

// An image laid out block by block, for programs made of a few modules (tests).
class ImageBuilder {
  public:
    explicit ImageBuilder(std::uint16_t loadSegment) : loadSegment_(loadSegment) {}

    // Places `bytes` at the next paragraph, followed by `reserve` zero bytes of work space, and
    // returns the block's address as segment:0000.
    pc::FarPtr place(std::span<const std::uint8_t> bytes, std::size_t reserve = 0);
    std::uint16_t loadSegment() const { return loadSegment_; }
    pc::ProgramImage finish(std::uint16_t stackBytes = 2048) const;

  private:
    std::uint16_t loadSegment_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace native
