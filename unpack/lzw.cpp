#include "unpack/lzw.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace unpack {

namespace {

constexpr std::uint16_t escapeOf(std::uint8_t width) { return std::uint16_t((1u << width) - 1); }

} // namespace

std::uint8_t Unpacker::fetchByte() {
    std::uint8_t b = memory_.read8(w_.source.segment, w_.source.offset);
    ++w_.source.offset; // the stream wraps within its segment
    return b;
}

// The code's top bits come from the held bits, the rest from the top of the next byte or two. Once
// a code ends on a byte boundary the next byte is fetched anyway and held whole.
std::uint16_t Unpacker::readBits(std::uint8_t count) {
    std::uint32_t code;
    std::uint8_t last;
    std::uint8_t used; // bits taken from the top of `last`
    if (w_.heldCount == 0) {
        std::uint8_t first = fetchByte();
        last = fetchByte();
        used = std::uint8_t(count - 8);
        code = std::uint32_t(first) << used | std::uint32_t(last) >> (8 - used);
    } else {
        std::uint8_t need = std::uint8_t(count - w_.heldCount);
        code = w_.heldBits;
        if (need >= 8) {
            code = code << 8 | fetchByte();
            need = std::uint8_t(need - 8);
        }
        last = fetchByte();
        used = need;
        code = code << used | std::uint32_t(last) >> (8 - used);
    }
    w_.heldCount = std::uint8_t(8 - used);
    w_.heldBits = std::uint8_t(last & ((1u << w_.heldCount) - 1));
    return std::uint16_t(code);
}

// At 12 bits there is no wider code to escape to: FFFh is then a code like any other, so every
// read consumes data and a stream of set bits cannot widen the codes past what the dictionary
// indexes.
std::uint16_t Unpacker::readCode() {
    for (;;) {
        std::uint16_t code = readBits(w_.width);
        if (code != escapeOf(w_.width) || w_.width == kLastWidth) return code;
        if (w_.lastIndex == escapeOf(w_.width) - 1) w_.lastIndex = escapeOf(w_.width);
        ++w_.width;
    }
}

void Unpacker::addEntry(std::uint16_t prefix, std::uint8_t character) {
    if (w_.lastIndex >= kLastDictionaryIndex) return;
    ++w_.lastIndex;
    if (w_.lastIndex == escapeOf(w_.width)) {
        if (w_.lastIndex == kLastDictionaryIndex) return; // full
        ++w_.lastIndex;                                   // the hole of this width
    }
    w_.dictionary[w_.lastIndex] = {prefix, character};
}

// Follows the prefix chain back to a byte code, filling the buffer from its end. A chain longer
// than the buffer (only a malformed block can make one, possibly a loop) stops when it is full.
void Unpacker::gatherString(std::uint16_t code) {
    std::size_t at = kStringBufferSize;
    for (;;) {
        const LzwEntry& e = w_.dictionary[code];
        w_.stringBuffer[--at] = e.character;
        if (code < kFirstEntry || at == 0) break;
        code = e.prefix;
    }
    w_.stringLength = std::uint16_t(kStringBufferSize - at);
}

std::uint8_t Unpacker::firstCharacter(std::uint16_t code) {
    for (std::size_t steps = 1; code >= kFirstEntry && steps < kStringBufferSize; ++steps)
        code = w_.dictionary[code].prefix;
    return w_.dictionary[code].character;
}

void Unpacker::writeString() {
    const std::uint16_t segment = w_.destination.segment;
    std::uint16_t offset = w_.destination.offset;
    for (std::size_t i = kStringBufferSize - w_.stringLength; i < kStringBufferSize; ++i) {
        memory_.write8(segment, offset, w_.stringBuffer[i]);
        ++offset; // wraps within the destination's segment
    }
    w_.destination.offset = offset;
}

void Unpacker::unpackLzw(platform::FarPtr block, platform::FarPtr destination) {
    for (std::uint16_t i = 0; i < kFirstEntry; ++i) w_.dictionary[i] = {i, std::uint8_t(i)};
    w_.width = kFirstWidth;
    w_.lastIndex = 0xFF;
    w_.heldBits = 0;
    w_.heldCount = 0;
    w_.bytesWritten = 0;
    w_.length = memory_.read16(block.segment, block.offset);
    w_.source = {std::uint16_t(block.offset + 2), block.segment};
    w_.destination = destination;

    w_.previousCode = readCode();
    for (;;) {
        w_.currentCode = readCode();
        // A code above the last index is the entry this very step defines: its string is the
        // previous one followed by its own first character.
        std::uint8_t c = firstCharacter(w_.currentCode > w_.lastIndex ? w_.previousCode : w_.currentCode);
        addEntry(w_.previousCode, c);
        gatherString(w_.previousCode);
        writeString();
        // The count is a 16-bit word; a last string that carries it past FFFFh has still reached
        // the length.
        std::uint32_t written = std::uint32_t(w_.bytesWritten) + w_.stringLength;
        w_.bytesWritten = std::uint16_t(written);
        w_.previousCode = w_.currentCode;
        if (written >= w_.length) break;
    }
}

void unpackLzw(platform::Platform& memory, platform::FarPtr source, platform::FarPtr destination) {
    // The program has no heap, and its stack is far smaller than the 16 KB work area: the area
    // lives in the program's data, one for every block, as they are unpacked one at a time.
    static_assert(std::is_trivially_destructible_v<Unpacker>, "each block's unpacker is built over the last");
    alignas(Unpacker) static std::byte storage[sizeof(Unpacker)];
    Unpacker* unpacker = ::new (storage) Unpacker(memory);
    unpacker->unpackLzw(source, destination);
}

} // namespace unpack
