#pragma once
// The wave tables: the sine table shared by the rotating effects (1280 signed words, 128 x the sine
// of i/1024 of a turn, so that entry a + 256 is the cosine of a), and the bands' row wave (1024
// words, the byte offset 80 x (50 + 49 x sine) of a picture row from 1 to 99). Little-endian words.
#include <cstdint>
#include <vector>

namespace tools::sinetable {

inline constexpr int kSineEntries = 1280;
inline constexpr int kRowWaveEntries = 1024;

std::vector<std::uint8_t> buildSineTable();
std::vector<std::uint8_t> buildRowWave();

} // namespace tools::sinetable
