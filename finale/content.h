#pragma once
// The finale's built-in content, made by the generators in tools/ and committed under data/.
#include <cstdint>
#include <span>

namespace velquist::data {
// The credits, 325 characters and a 0 byte.
extern const std::span<const std::uint8_t> scrollText;
// 64 DAC entries of 6-bit red, green, blue.
extern const std::span<const std::uint8_t> finalePalette;
// Four plane blocks each, plane 3 first: 88 rows of 25 bytes, 132 rows of 26 bytes.
extern const std::span<const std::uint8_t> upperPicture;
extern const std::span<const std::uint8_t> lowerPicture;
} // namespace velquist::data
