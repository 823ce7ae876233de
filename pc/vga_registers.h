#pragma once
// The VGA's ports, register indices and bits, named once for the adapter, its video BIOS and its
// scan-out.
#include <cstdint>

namespace pc::vga {

// Ports (the CRTC and input status 1 at 3Bxh instead of 3Dxh when misc output b0 is clear).
inline constexpr std::uint16_t kAttribute = 0x3C0; // index and data in turn
inline constexpr std::uint16_t kAttributeRead = 0x3C1;
inline constexpr std::uint16_t kMiscWrite = 0x3C2;
inline constexpr std::uint16_t kInputStatus0 = 0x3C2; // read
inline constexpr std::uint16_t kVideoEnable = 0x3C3;
inline constexpr std::uint16_t kSeqIndex = 0x3C4;
inline constexpr std::uint16_t kSeqData = 0x3C5;
inline constexpr std::uint16_t kPelMask = 0x3C6;
inline constexpr std::uint16_t kDacReadIndex = 0x3C7; // write; a read gives the DAC state
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;
inline constexpr std::uint16_t kFeatureRead = 0x3CA;
inline constexpr std::uint16_t kMiscRead = 0x3CC;
inline constexpr std::uint16_t kGcIndex = 0x3CE;
inline constexpr std::uint16_t kGcData = 0x3CF;
inline constexpr std::uint16_t kCrtcIndexMono = 0x3B4;
inline constexpr std::uint16_t kCrtcDataMono = 0x3B5;
inline constexpr std::uint16_t kInputStatus1Mono = 0x3BA;
inline constexpr std::uint16_t kCrtcIndex = 0x3D4;
inline constexpr std::uint16_t kCrtcData = 0x3D5;
inline constexpr std::uint16_t kInputStatus1 = 0x3DA; // read; a write sets feature control

// Miscellaneous output.
inline constexpr std::uint8_t kMiscColourPorts = 0x01; // CRTC at 3D4h/3D5h
inline constexpr std::uint8_t kMiscClockShift = 2;     // b3-2: 0 25.175 MHz, 1 28.322 MHz

// Input status 1.
inline constexpr std::uint8_t kStatusDisplayOff = 0x01; // outside the shown dots of the line
inline constexpr std::uint8_t kStatusRetrace = 0x08;    // vertical retrace

// Sequencer.
inline constexpr std::uint8_t kSeqReset = 0x00;
inline constexpr std::uint8_t kSeqClocking = 0x01;
inline constexpr std::uint8_t kSeqMapMask = 0x02;
inline constexpr std::uint8_t kSeqCharMap = 0x03;
inline constexpr std::uint8_t kSeqMemoryMode = 0x04;
inline constexpr std::uint8_t kClockingEightDots = 0x01; // 8-dot characters, not 9
inline constexpr std::uint8_t kClockingHalfClock = 0x08;
inline constexpr std::uint8_t kClockingScreenOff = 0x20;
inline constexpr std::uint8_t kMemorySequential = 0x04; // clear: odd/even addressing
inline constexpr std::uint8_t kMemoryChain4 = 0x08;

// Graphics controller.
inline constexpr std::uint8_t kGcSetReset = 0x00;
inline constexpr std::uint8_t kGcEnableSetReset = 0x01;
inline constexpr std::uint8_t kGcColourCompare = 0x02;
inline constexpr std::uint8_t kGcRotate = 0x03; // b2-0 rotate count, b4-3 logical function
inline constexpr std::uint8_t kGcReadMap = 0x04;
inline constexpr std::uint8_t kGcMode = 0x05;
inline constexpr std::uint8_t kGcMisc = 0x06;
inline constexpr std::uint8_t kGcColourDontCare = 0x07;
inline constexpr std::uint8_t kGcBitMask = 0x08;
inline constexpr std::uint8_t kModeWriteMask = 0x03;   // write mode 0-3
inline constexpr std::uint8_t kModeReadCompare = 0x08; // read mode 1
inline constexpr std::uint8_t kModeOddEven = 0x10;
inline constexpr std::uint8_t kModeColour256 = 0x40; // shift register: one byte a pixel
inline constexpr std::uint8_t kMiscMapShift = 2;     // b3-2: the memory map

// CRTC.
inline constexpr std::uint8_t kCrtcHorizontalTotal = 0x00;
inline constexpr std::uint8_t kCrtcHorizontalDisplayEnd = 0x01;
inline constexpr std::uint8_t kCrtcVerticalTotal = 0x06;
inline constexpr std::uint8_t kCrtcOverflow = 0x07;
inline constexpr std::uint8_t kCrtcPresetRowScan = 0x08;
inline constexpr std::uint8_t kCrtcMaxScanLine = 0x09;
inline constexpr std::uint8_t kCrtcCursorStart = 0x0A;
inline constexpr std::uint8_t kCrtcCursorEnd = 0x0B;
inline constexpr std::uint8_t kCrtcStartHigh = 0x0C;
inline constexpr std::uint8_t kCrtcStartLow = 0x0D;
inline constexpr std::uint8_t kCrtcCursorHigh = 0x0E;
inline constexpr std::uint8_t kCrtcCursorLow = 0x0F;
inline constexpr std::uint8_t kCrtcRetraceStart = 0x10;
inline constexpr std::uint8_t kCrtcRetraceEnd = 0x11;
inline constexpr std::uint8_t kCrtcDisplayEnd = 0x12;
inline constexpr std::uint8_t kCrtcOffset = 0x13;
inline constexpr std::uint8_t kCrtcUnderline = 0x14;
inline constexpr std::uint8_t kCrtcModeControl = 0x17;
inline constexpr std::uint8_t kCrtcLineCompare = 0x18;
// Overflow (07h): bit 8 and bit 9 of the vertical registers.
inline constexpr std::uint8_t kOverflowTotal8 = 0x01, kOverflowTotal9 = 0x20;
inline constexpr std::uint8_t kOverflowDisplayEnd8 = 0x02, kOverflowDisplayEnd9 = 0x40;
inline constexpr std::uint8_t kOverflowRetrace8 = 0x04, kOverflowRetrace9 = 0x80;
inline constexpr std::uint8_t kOverflowLineCompare8 = 0x10;
inline constexpr std::uint8_t kMaxScanMask = 0x1F;
inline constexpr std::uint8_t kMaxScanLineCompare9 = 0x40;
inline constexpr std::uint8_t kMaxScanDouble = 0x80;
inline constexpr std::uint8_t kPresetScanMask = 0x1F;
inline constexpr std::uint8_t kPresetBytePanShift = 5; // b6-5
inline constexpr std::uint8_t kCursorOff = 0x20;       // in cursor start
inline constexpr std::uint8_t kCursorLineMask = 0x1F;
inline constexpr std::uint8_t kRetraceEndMask = 0x0F;    // in retrace end
inline constexpr std::uint8_t kRetraceEndProtect = 0x80; // write-protects 00h-07h
inline constexpr std::uint8_t kUnderlineDoubleword = 0x40;
inline constexpr std::uint8_t kModeControlByte = 0x40;   // clear: word addressing
inline constexpr std::uint8_t kModeControlWrap15 = 0x20; // word addressing: MA b15 into b0, not b13

// Attribute controller.
inline constexpr std::uint8_t kAttrIndexMask = 0x1F;
inline constexpr std::uint8_t kAttrDisplayOn = 0x20; // palette address source, in the index
inline constexpr std::uint8_t kAttrModeControl = 0x10;
inline constexpr std::uint8_t kAttrOverscan = 0x11;
inline constexpr std::uint8_t kAttrPlaneEnable = 0x12;
inline constexpr std::uint8_t kAttrPanning = 0x13;
inline constexpr std::uint8_t kAttrColourSelect = 0x14;
inline constexpr std::uint8_t kAttrModeGraphics = 0x01;
inline constexpr std::uint8_t kAttrModeLineGraphics = 0x04; // 9th dot of C0h-DFh repeats the 8th
inline constexpr std::uint8_t kAttrModeBlink = 0x08;
inline constexpr std::uint8_t kAttrModeP54Select = 0x80; // b5-4 of a colour from colour select
inline constexpr std::uint8_t kPaletteMask = 0x3F;

} // namespace pc::vga
