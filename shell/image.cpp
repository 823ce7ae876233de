/*
 * Lays blocks out in one byte vector, so that a block's offset in it fixes its segment.
 */
#include "shell/image.h"

namespace shell {

pc::FarPtr ImageBuilder::place(std::span<const std::uint8_t> bytes, std::size_t reserve) {
    // Rounds up to a paragraph: after 20 bytes the next block starts at 32, segment loadSegment_ +
    // 2.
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

} // namespace shell
