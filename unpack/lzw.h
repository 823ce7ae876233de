#pragma once
// The program's LZW unpacker: packed blocks of 9- to 12-bit codes in the virtual PC's memory.
#include "pc/cpu.h"
#include "pc/memory.h"

#include <cstdint>

namespace unpack {

// Unpacks the block at `source` to `destination`; both are 64 KB windows of `memory` that wrap
// within their segments.
void unpackLzw(pc::Memory& memory, pc::FarPtr source, pc::FarPtr destination);

} // namespace unpack
