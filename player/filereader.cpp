// The file reader: DOS open, read, seek and close, with reads above the 16-bit limit of one DOS
// call done in pieces of 32 KB.
#include "player/engine.h"

namespace player {

namespace {

constexpr std::uint8_t kDosOpen = 0x3D;
constexpr std::uint8_t kDosClose = 0x3E;
constexpr std::uint8_t kDosRead = 0x3F;
constexpr std::uint8_t kDosSeek = 0x42;
// The reader never writes: a module on a read-only disk or with the read-only attribute opens too.
constexpr std::uint8_t kAccessRead = 0x00;
constexpr std::uint8_t kSeekFromEnd = 0x02;
// The count of a DOS read is 16 bits wide, and 32 KB behind an offset below 16 ends at 0x800F at
// most, so no piece wraps within its segment.
constexpr std::uint32_t kPiece = 0x8000;

} // namespace

std::optional<std::uint16_t> Engine::fileOpen(platform::FarPtr name) {
    platform::Regs r;
    r.ax = std::uint16_t(kDosOpen << 8 | kAccessRead);
    r.ds = name.segment;
    r.dx = name.offset;
    m_.intr(0x21, r);
    if (r.carry) return std::nullopt;
    return r.ax;
}

// The bytes not read (0 when the whole count arrived), or nothing on a DOS error.
std::optional<std::uint32_t> Engine::fileRead(std::uint16_t handle, platform::FarPtr destination, std::uint32_t count) {
    std::uint32_t remaining = count;
    std::uint32_t linear = destination.linear();
    // It sees the loop's advance of linear by reference and normalizes it anew for each piece, so
    // a buffer may span several segments.
    auto readPiece = [&](std::uint16_t bytes) -> std::optional<std::uint16_t> {
        platform::Regs r;
        r.ax = std::uint16_t(kDosRead << 8);
        r.bx = handle;
        r.cx = bytes;
        platform::FarPtr at = normalized(linear);
        r.ds = at.segment;
        r.dx = at.offset;
        m_.intr(0x21, r);
        if (r.carry) return std::nullopt;
        return r.ax;
    };
    // A count of 70000 makes two whole pieces here and leaves 4464 bytes for the tail. A count of
    // 0 makes no DOS call at all.
    for (std::uint32_t piece = 0; piece < count / kPiece; ++piece) {
        auto got = readPiece(std::uint16_t(kPiece));
        if (!got) return std::nullopt;
        remaining -= *got;
        // A short piece means the file has ended, so the tail is not tried: with 40000 bytes left
        // of 70000 asked, the second piece brings 7232 and the result is 30000.
        if (*got < kPiece) return remaining;
        linear += kPiece;
    }
    if (count % kPiece != 0) {
        auto got = readPiece(std::uint16_t(count % kPiece));
        if (!got) return std::nullopt;
        remaining -= *got;
    }
    return remaining;
}

std::optional<std::uint32_t> Engine::fileSeek(std::uint16_t handle, std::uint32_t position) {
    platform::Regs r;
    // AL stays 0, which makes DOS count the position from the start of the file.
    r.ax = std::uint16_t(kDosSeek << 8);
    r.bx = handle;
    r.cx = std::uint16_t(position >> 16);
    r.dx = std::uint16_t(position);
    m_.intr(0x21, r);
    if (r.carry) return std::nullopt;
    // DOS returns the new position in DX:AX. Position 0 is a success too, so callers test whether
    // a value is present, not what it is.
    return std::uint32_t(r.dx) << 16 | r.ax;
}

std::optional<std::uint32_t> Engine::fileSize(std::uint16_t handle) {
    platform::Regs r;
    r.ax = std::uint16_t(kDosSeek << 8 | kSeekFromEnd);
    r.bx = handle;
    r.cx = r.dx = 0;
    m_.intr(0x21, r);
    if (r.carry) return std::nullopt;
    return std::uint32_t(r.dx) << 16 | r.ax;
}

bool Engine::fileClose(std::uint16_t handle) {
    platform::Regs r;
    r.ax = std::uint16_t(kDosClose << 8);
    r.bx = handle;
    m_.intr(0x21, r);
    return !r.carry;
}

} // namespace player
