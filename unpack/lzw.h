#pragma once
// The program's LZW unpacker: packed blocks of 9- to 12-bit codes in the virtual PC's memory.
//
// A block (LzwBlock) is a 16-bit little-endian length, the number of bytes it unpacks to, followed
// by codes written most significant bit first. A code of width w is a byte (00h-FFh), a dictionary
// entry (100h up to 2^w - 2), or the escape 2^w - 1, which widens the codes by one bit. The
// dictionary holds 4096 entries and is never reset within a block; the index 2^w - 1 of the
// current width is never stored, so 1FFh, 3FFh and 7FFh stay empty and the dictionary is full at
// FFEh.
#include "platform/platform.h"

#include <array>
#include <cstdint>

namespace unpack {

inline constexpr std::uint16_t kDictionarySize = 0x1000;
inline constexpr std::uint16_t kLastDictionaryIndex = 0xFFF;
inline constexpr std::uint16_t kFirstEntry = 0x100;
inline constexpr std::uint8_t kFirstWidth = 9;
inline constexpr std::uint8_t kLastWidth = 12;
// Longest string a 4096-entry dictionary can define.
inline constexpr std::size_t kStringBufferSize = 3840;

// One dictionary entry (3 bytes in the program's data): the string of `prefix` followed by
// `character`. Entries 0-FFh stand for their own byte.
struct LzwEntry {
    std::uint16_t prefix = 0;
    std::uint8_t character = 0;
};

// The unpacker's data block, in the order the program keeps it.
struct LzwWorkArea {
    std::array<LzwEntry, kDictionarySize> dictionary{};
    std::uint8_t heldBits = 0;  // the unread low bits of the last byte fetched, right-aligned
    std::uint8_t heldCount = 0; // 0-8
    std::uint8_t width = kFirstWidth;
    platform::FarPtr destination; // write position
    platform::FarPtr source;      // read position in the code stream
    std::uint16_t lastIndex = 0xFF;
    std::uint16_t previousCode = 0;
    std::uint16_t currentCode = 0;
    std::uint16_t bytesWritten = 0;
    std::uint16_t length = 0;
    std::uint16_t stringLength = 0;
    std::array<std::uint8_t, kStringBufferSize> stringBuffer{}; // a string, gathered back to front
};

class Unpacker {
  public:
    explicit Unpacker(platform::Platform& memory) : memory_(memory) {}

    // Unpacks the block at `block` to `destination`. Both are 64 KB windows that wrap within
    // their segments; nothing outside them and the work area is touched, whatever the block holds.
    void unpackLzw(platform::FarPtr block, platform::FarPtr destination);
    const LzwWorkArea& workArea() const { return w_; }

  private:
    std::uint8_t fetchByte();
    std::uint16_t readBits(std::uint8_t count);
    std::uint16_t readCode();
    void addEntry(std::uint16_t prefix, std::uint8_t character);
    void gatherString(std::uint16_t code);
    std::uint8_t firstCharacter(std::uint16_t code);
    void writeString();

    platform::Platform& memory_;
    LzwWorkArea w_;
};

// Unpacks one block with the program's one work area.
void unpackLzw(platform::Platform& memory, platform::FarPtr source, platform::FarPtr destination);

} // namespace unpack
