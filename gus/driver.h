#pragma once
// The GF1 driver: the only code of the program that reaches the card's ports. It finds the card
// (at a given port or by probing 210h to 260h), resets it, sizes its memory, uploads sample data
// into card memory and programs the voices, register by register.
//
// A register is reached by writing its index to base+103h and then its value: a 16-bit register
// with one 16-bit write to base+104h, an 8-bit register with one byte write to base+105h. Voice
// registers reach the voice last written to base+102h.
#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace gus {

// Ports, as offsets from the base port.
inline constexpr std::uint16_t kMixControl = 0x000;    // W: bit 0 line in off, bit 1 line out off
inline constexpr std::uint16_t kTimerControl = 0x008;  // W: AdLib-style timer index
inline constexpr std::uint16_t kTimerData = 0x009;     // W: timer data
inline constexpr std::uint16_t kIrqDmaControl = 0x00B; // W: IRQ / DMA latch
inline constexpr std::uint16_t kVoiceSelect = 0x102;
inline constexpr std::uint16_t kRegisterSelect = 0x103;
inline constexpr std::uint16_t kDataLow = 0x104;  // 16-bit registers, one 16-bit write
inline constexpr std::uint16_t kDataHigh = 0x105; // 8-bit registers
inline constexpr std::uint16_t kDramData = 0x107; // the card-memory byte at 43h/44h

// Voice registers (after voice select); reads of them at index + 80h.
inline constexpr std::uint8_t kReadVoice = 0x80;
inline constexpr std::uint8_t kVoiceControl = 0x00;
inline constexpr std::uint8_t kFrequency = 0x01;
inline constexpr std::uint8_t kLoopStartHigh = 0x02;
inline constexpr std::uint8_t kLoopStartLow = 0x03;
inline constexpr std::uint8_t kEndHigh = 0x04;
inline constexpr std::uint8_t kEndLow = 0x05;
inline constexpr std::uint8_t kVolume = 0x09;
inline constexpr std::uint8_t kPositionHigh = 0x0A;
inline constexpr std::uint8_t kPositionLow = 0x0B;
inline constexpr std::uint8_t kPan = 0x0C;
inline constexpr std::uint8_t kRampControl = 0x0D;

// Global registers.
inline constexpr std::uint8_t kActiveVoices = 0x0E;
inline constexpr std::uint8_t kDramAddressLow = 0x43;
inline constexpr std::uint8_t kDramAddressHigh = 0x44;
inline constexpr std::uint8_t kTimerIrqControl = 0x45;
inline constexpr std::uint8_t kTimer1Count = 0x46;
inline constexpr std::uint8_t kReset = 0x4C;

// Voice control bits.
inline constexpr std::uint8_t kVoiceStopped = 0x01;
inline constexpr std::uint8_t kVoiceStop = 0x02;
inline constexpr std::uint8_t kVoice16Bit = 0x04;
inline constexpr std::uint8_t kVoiceLoop = 0x08;

// Flags of gf1Detect.
inline constexpr std::uint16_t kDetectGivenPort = 0x0001;

// The driver's data block, read by every driver operation and by the player.
struct Gf1DriverState {
    std::uint16_t basePort = 0;     // 210h..260h when probed, or the port the caller named
    std::uint16_t cardMemoryKb = 0; // 256, 512, 768 or 1024
};

struct DetectResult {
    bool found = false;
    std::uint16_t basePort = 0;
    std::uint16_t memoryKb = 0;
};

// A card-memory address as the voice address registers hold it: high = address bits 19-7 in bits
// 12-0; low = address bits 6-0 in bits 15-9, the fraction in bits 8-0 zero.
struct VoiceAddress {
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    friend bool operator==(const VoiceAddress&, const VoiceAddress&) = default;
};

VoiceAddress gf1VoiceAddress(std::uint32_t address);

class Gf1Driver {
  public:
    explicit Gf1Driver(platform::Platform& platform) : m_(platform) {}

    // --- Access, detection and reset ---
    // Sets basePort to `port` and tests for card memory there: true when AAh reads back.
    bool gf1CheckPort(std::uint16_t port);
    // Checks 210h, 220h, ..., 260h in order; the first that passes stays in basePort.
    bool gf1ProbePorts();
    // Flags bit 0: try only `port`; otherwise probe. On success the card is reset and sized.
    DetectResult gf1Detect(std::uint16_t flags, std::uint16_t port);
    // The card running, all 32 voices stopped with their ramps stopped, output on.
    void gf1Reset();
    // Sets cardMemoryKb to 256, 512, 768 or 1024 by writing and reading back 40000h, 80000h, C0000h.
    std::uint16_t gf1SizeMemory();
    // Registers 43h (bits 15-0) and 44h (bits 23-16).
    void gf1SetDramAddress(std::uint32_t address);
    void gf1SelectVoice(std::uint8_t voice);

    // Register and port accesses for the player's other uses of the card (active voices at load,
    // the card-timer mode, the mix control).
    void gf1SelectRegister(std::uint8_t index);
    void gf1WriteRegister8(std::uint8_t index, std::uint8_t value);
    void gf1WriteRegister16(std::uint8_t index, std::uint16_t value);
    // A byte write to the data-low port (base+104h) of the register selected last.
    void gf1WriteDataLow8(std::uint8_t value);
    // A byte write to base + `offset`.
    void gf1WritePort(std::uint16_t offset, std::uint8_t value);
    void gf1SetActiveVoices(std::uint8_t value); // register 0Eh: the voice count minus one
    void gf1SetMixControl(std::uint8_t value);   // base+0

    // --- Card memory and voice programming ---
    // Copies the bytes to card memory from `cardAddress` on, rewriting register 43h after every
    // byte and 44h at every 64 KB crossing. A count of 0 does nothing.
    void gf1Upload(std::span<const std::uint8_t> source, std::uint32_t cardAddress);
    // The same from the PC's memory: `count` bytes from `source` on, read in order as a huge
    // pointer reads them (across 64 KB segments).
    void gf1Upload(platform::FarPtr source, std::uint32_t count, std::uint32_t cardAddress);

    // Voice operations on the selected voice.
    void gf1WriteVoiceControl(std::uint8_t value); // register 00h
    void gf1WriteFrequency(std::uint16_t value);   // register 01h
    void gf1WriteVolume(std::uint16_t value);      // register 09h
    void gf1WritePan(std::uint8_t pan);            // register 0Ch, 0..15
    // Loop start (02h, 03h), end (04h, 05h), then current position (0Ah, 0Bh).
    void gf1WriteAddresses(std::uint32_t position, std::uint32_t loopStart, std::uint32_t end);
    // Stop with the mode's bits in place, write the addresses, then run with `mode`.
    void gf1RestartVoice(std::uint8_t mode, std::uint32_t position, std::uint32_t loopStart, std::uint32_t end);
    // Reads of the selected voice as it plays: its control bits (80h) and the whole card address
    // it has reached (8Ah, 8Bh).
    std::uint8_t gf1ReadVoiceControl();
    std::uint32_t gf1ReadPosition();

    const Gf1DriverState& state() const { return s_; }

  private:
    std::uint16_t port(std::uint16_t offset) const { return std::uint16_t(s_.basePort + offset); }
    template <typename NextByte> void uploadBytes(std::uint32_t count, std::uint32_t cardAddress, NextByte next);

    platform::Platform& m_;
    Gf1DriverState s_;
};

} // namespace gus
