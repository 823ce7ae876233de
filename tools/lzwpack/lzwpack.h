#pragma once
// The packer for the program's LZW blocks: a 16-bit little-endian length, then 9- to 12-bit codes
// most significant bit first, widened by escapes (see unpack/lzw.h).
//
// It is the greedy LZW encoder run beside a copy of the unpacker's state: the width and the last
// dictionary index. An entry is defined only when the unpacker would define it (after the escapes
// of the code that follows), at the index the unpacker's add rule gives, and the codes widen only
// when they must: before a code that needs the next width, or when the dictionary has grown so far
// that the next entry would land on the escape of the next width.
#include <cstdint>
#include <span>
#include <vector>

namespace tools::lzwpack {

inline constexpr std::size_t kMaxLength = 0xFFFF;

// The unpacker reads a block within one 64 KB segment, its length word included.
inline constexpr std::size_t kMaxBlockSize = 0x10000;

// Packs 1 to 65535 bytes; throws std::invalid_argument for other sizes and std::length_error when
// the block would not fit in 64 KB (only input that hardly repeats, beyond some 43,000 bytes).
std::vector<std::uint8_t> pack(std::span<const std::uint8_t> bytes);

} // namespace tools::lzwpack
