#include "native/image.h"

#include <stdexcept>
#include <string>

namespace native {

pc::FarPtr ImageBuilder::place(std::span<const std::uint8_t> bytes, std::size_t reserve) {
    bytes_.resize((bytes_.size() + 15) & ~std::size_t(15));
    pc::FarPtr at{0, std::uint16_t(loadSegment_ + bytes_.size() / 16)};
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bytes_.resize(bytes_.size() + reserve);
    return at;
}

pc::ProgramImage ImageBuilder::finish(std::uint16_t stackBytes) const {
    pc::ProgramImage image{bytes_, stackBytes};
    image.bytes.resize((image.bytes.size() + 15) & ~std::size_t(15));
    return image;
}

pc::ProgramImage programImage(std::uint16_t stackBytes) {
    ImageBuilder image(0);
    for (const ImageBlock& block : kImageBlocks) {
        pc::FarPtr at = image.place(*block.bytes, block.layout->reserve);
        if (at.segment != block.layout->paragraph || block.bytes->size() != block.layout->size)
            throw std::logic_error("the program's image does not match its layout at paragraph " +
                                   std::to_string(block.layout->paragraph));
    }
    return image.finish(stackBytes);
}

} // namespace native
