#include "gus/gf1.h"

namespace gus {

DetectResult Gf1Driver::gf1Detect(std::uint16_t, std::uint16_t) { return {}; }

} // namespace gus
