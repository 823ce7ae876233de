#pragma once
// Writes a score as a 4-channel "M.K." tracker module: a 20-byte title, 31 sample headers of 30 bytes
// (length, loop start and loop length in big-endian words), the song length, the 128-entry order
// table, the tag at 1080, the patterns (64 rows of four 4-byte cells each), then the sample data.
#include "tools/modulegen/score.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tools::modulegen {

inline constexpr std::size_t kHeaderBytes = 1084;
inline constexpr std::size_t kPatternBytes = kRows * kChannels * 4;
inline constexpr std::size_t kModuleBufferBytes = 8192;

class ModuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A score that names a sample nobody defined, leaves patterns unplayed, or does not fit the
// 8192-byte module buffer is a ModuleError.
std::vector<std::uint8_t> buildModule(const Score& score);

// The 4 bytes of a cell: sample bits 7-4 and period bits 11-8; period bits 7-0; sample bits 3-0 and
// the command; the parameter.
std::array<std::uint8_t, 4> encodeCell(const Cell& cell);

} // namespace tools::modulegen
