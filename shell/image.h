#pragma once
// The program's image as the loader places it: data blocks one after another on paragraph
// boundaries, followed by the stack. Modules place their blocks while the program is built and
// keep the far addresses; DOS then loads the image at exactly the segment it was laid out for.
#include "pc/cpu.h"
#include "pc/dos.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace shell {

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

} // namespace shell
