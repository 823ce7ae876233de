#include "unpack/lzw.h"

namespace unpack {

void unpackLzw(pc::Memory&, pc::FarPtr, pc::FarPtr) {}

} // namespace unpack
