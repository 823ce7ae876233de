#pragma once
// The VGA operations that every effect shares: retrace wait, DAC loads, the unchained 320x240 mode
// and page flips, and the video BIOS calls.
#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace graphics {

// Pages of the unchained mode, named by their segment; an effect flips between them by xor.
inline constexpr std::uint16_t kPage0 = 0xA000;
inline constexpr std::uint16_t kPage1 = 0xA4B0;
inline constexpr std::uint16_t kPageToggle = 0x04B0;

// VGA ports.
inline constexpr std::uint16_t kSequencer = 0x3C4;
inline constexpr std::uint16_t kGraphics = 0x3CE;
inline constexpr std::uint16_t kCrtc = 0x3D4;
inline constexpr std::uint16_t kMiscOutput = 0x3C2;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;
inline constexpr std::uint16_t kInputStatus1 = 0x3DA;

// Reads input status 1 while vertical retrace is on, then until it comes on again.
// Tells the host it returned (the note kRetraceNote), so that an effect's frames are counted as
// the retraces it waited for.
void waitRetrace(platform::Platform& p);
inline constexpr const char* kRetraceNote = "waitRetrace";
// Writes `rgb` (three 6-bit bytes per entry) to the DAC from entry `first` on.
void loadDac(platform::Platform& p, std::uint8_t first, std::span<const std::uint8_t> rgb);
// Mode 13h reprogrammed to 320x240 with four linear planes, every pixel set to `colour`.
void setUnchainedMode(platform::Platform& p, std::uint8_t colour);
// Shows the page at `pageSegment` from the next retrace on.
void showPage(platform::Platform& p, std::uint16_t pageSegment);
// INT 10h function 00h.
void setVideoMode(platform::Platform& p, std::uint8_t mode);
// INT 10h function 1002h with the 17-byte table at `table`.
void setAttributePalette(platform::Platform& p, platform::FarPtr table);
// Sequencer, graphics controller and CRTC: index, then data. Inline: the dot cloud selects two
// registers for every dot.
inline void writeIndexed(platform::Platform& p, std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    p.out8(port, index);
    p.out8(std::uint16_t(port + 1), value);
}

} // namespace graphics
