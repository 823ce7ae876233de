#include "gus/driver.h"

namespace gus {

namespace {
constexpr std::uint16_t kProbePorts[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr std::uint32_t kSizingAddresses[] = {0x40000, 0x80000, 0xC0000};
constexpr std::uint8_t kTestByte = 0xAA;
} // namespace

VoiceAddress gf1VoiceAddress(std::uint32_t address) {
    return {std::uint16_t((address >> 7) & 0x1FFF), std::uint16_t((address & 0x7F) << 9)};
}

void Gf1Driver::gf1SelectRegister(std::uint8_t index) { m_.out8(port(kRegisterSelect), index); }

void Gf1Driver::gf1WriteRegister8(std::uint8_t index, std::uint8_t value) {
    gf1SelectRegister(index);
    m_.out8(port(kDataHigh), value);
}

void Gf1Driver::gf1WriteRegister16(std::uint8_t index, std::uint16_t value) {
    gf1SelectRegister(index);
    m_.out16(port(kDataLow), value);
}

void Gf1Driver::gf1WriteDataLow8(std::uint8_t value) { m_.out8(port(kDataLow), value); }

void Gf1Driver::gf1WritePort(std::uint16_t offset, std::uint8_t value) { m_.out8(port(offset), value); }

void Gf1Driver::gf1SetActiveVoices(std::uint8_t value) { gf1WriteRegister8(kActiveVoices, value); }

void Gf1Driver::gf1SetMixControl(std::uint8_t value) { gf1WritePort(kMixControl, value); }

void Gf1Driver::gf1SetDramAddress(std::uint32_t address) {
    gf1WriteRegister16(kDramAddressLow, std::uint16_t(address));
    gf1WriteRegister8(kDramAddressHigh, std::uint8_t(address >> 16));
}

void Gf1Driver::gf1SelectVoice(std::uint8_t voice) { m_.out8(port(kVoiceSelect), voice); }

bool Gf1Driver::gf1CheckPort(std::uint16_t basePort) {
    s_.basePort = basePort;
    gf1WriteRegister8(kReset, 0x07);
    gf1SetDramAddress(0);
    m_.out8(port(kDramData), kTestByte);
    gf1SetDramAddress(0);
    return m_.in8(port(kDramData)) == kTestByte;
}

bool Gf1Driver::gf1ProbePorts() {
    for (std::uint16_t p : kProbePorts)
        if (gf1CheckPort(p)) return true;
    return false;
}

DetectResult Gf1Driver::gf1Detect(std::uint16_t flags, std::uint16_t givenPort) {
    bool found = (flags & kDetectGivenPort) ? gf1CheckPort(givenPort) : gf1ProbePorts();
    if (!found) return {};
    gf1Reset();
    gf1SizeMemory();
    return {true, s_.basePort, s_.cardMemoryKb};
}

// The voices are stopped from 31 down while all 32 are active, so that every one of them is
// reached; then the card drops back to 14 voices (44,100 Hz). The register takes the count minus one.
void Gf1Driver::gf1Reset() {
    gf1SetMixControl(0x03);
    gf1WriteRegister8(kReset, 0x07);
    gf1SetActiveVoices(0x1F);
    for (int voice = 31; voice >= 0; --voice) {
        gf1SelectVoice(std::uint8_t(voice));
        gf1WriteRegister8(kVoiceControl, kVoiceStopped | kVoiceStop);
        gf1WriteRegister8(kRampControl, 0x03);
    }
    gf1SetActiveVoices(0x0D);
    gf1SetMixControl(0x00);
}

std::uint16_t Gf1Driver::gf1SizeMemory() {
    s_.cardMemoryKb = 256;
    for (std::uint32_t address : kSizingAddresses) {
        gf1SetDramAddress(address);
        m_.out8(port(kDramData), kTestByte);
        gf1SetDramAddress(address);
        if (m_.in8(port(kDramData)) != kTestByte) break;
        s_.cardMemoryKb = std::uint16_t(s_.cardMemoryKb + 256);
    }
    return s_.cardMemoryKb;
}

// The card does not advance its memory address, so 43h is rewritten after every byte, and 44h
// only when the low 16 bits wrap.
template <typename NextByte>
void Gf1Driver::uploadBytes(std::uint32_t count, std::uint32_t cardAddress, NextByte next) {
    if (count == 0) return;
    gf1SetDramAddress(cardAddress);
    std::uint16_t low = std::uint16_t(cardAddress);
    std::uint8_t high = std::uint8_t(cardAddress >> 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        m_.out8(port(kDramData), next());
        low = std::uint16_t(low + 1);
        if (low == 0) {
            high = std::uint8_t(high + 1);
            gf1WriteRegister8(kDramAddressHigh, high);
        }
        gf1WriteRegister16(kDramAddressLow, low);
    }
}

void Gf1Driver::gf1Upload(std::span<const std::uint8_t> source, std::uint32_t cardAddress) {
    std::size_t i = 0;
    uploadBytes(std::uint32_t(source.size()), cardAddress, [&] { return source[i++]; });
}

void Gf1Driver::gf1Upload(platform::FarPtr source, std::uint32_t count, std::uint32_t cardAddress) {
    std::uint32_t linear = source.linear();
    uploadBytes(count, cardAddress, [&] {
        platform::FarPtr at = platform::FarPtr::normalized(linear);
        linear = (linear + 1) & 0xFFFFF;
        return m_.read8(at.segment, at.offset);
    });
}

void Gf1Driver::gf1WriteVoiceControl(std::uint8_t value) { gf1WriteRegister8(kVoiceControl, value); }
void Gf1Driver::gf1WriteFrequency(std::uint16_t value) { gf1WriteRegister16(kFrequency, value); }
void Gf1Driver::gf1WriteVolume(std::uint16_t value) { gf1WriteRegister16(kVolume, value); }
void Gf1Driver::gf1WritePan(std::uint8_t pan) { gf1WriteRegister8(kPan, pan); }

void Gf1Driver::gf1WriteAddresses(std::uint32_t position, std::uint32_t loopStart, std::uint32_t end) {
    VoiceAddress a = gf1VoiceAddress(loopStart);
    gf1WriteRegister16(kLoopStartHigh, a.high);
    gf1WriteRegister16(kLoopStartLow, a.low);
    a = gf1VoiceAddress(end);
    gf1WriteRegister16(kEndHigh, a.high);
    gf1WriteRegister16(kEndLow, a.low);
    a = gf1VoiceAddress(position);
    gf1WriteRegister16(kPositionHigh, a.high);
    gf1WriteRegister16(kPositionLow, a.low);
}

void Gf1Driver::gf1RestartVoice(std::uint8_t mode, std::uint32_t position, std::uint32_t loopStart, std::uint32_t end) {
    gf1WriteVoiceControl(std::uint8_t(mode | kVoiceStop));
    gf1WriteAddresses(position, loopStart, end);
    gf1WriteVoiceControl(mode);
}

std::uint8_t Gf1Driver::gf1ReadVoiceControl() {
    gf1SelectRegister(std::uint8_t(kReadVoice | kVoiceControl));
    return m_.in8(port(kDataHigh));
}

std::uint32_t Gf1Driver::gf1ReadPosition() {
    gf1SelectRegister(std::uint8_t(kReadVoice | kPositionHigh));
    std::uint16_t high = m_.in16(port(kDataLow));
    gf1SelectRegister(std::uint8_t(kReadVoice | kPositionLow));
    std::uint16_t low = m_.in16(port(kDataLow));
    return std::uint32_t(high & 0x1FFF) << 7 | low >> 9;
}

} // namespace gus
