// playerInit: the card's settings from ULTRASND, and detection.
#include "player/engine.h"

namespace player {

namespace {

constexpr char kVariableName[8] = {'U', 'L', 'T', 'R', 'A', 'S', 'N', 'D'};
constexpr std::uint16_t kEnvironmentPointer = 0x2C; // in the program segment prefix
constexpr std::uint32_t kEnvironmentLimit = 0x8000; // DOS keeps environments below 32 KB

// Two decimal digits read as hex digits (11 read as 11h) back to their plain value.
std::uint16_t fromDecimalDigits(std::uint16_t v) { return std::uint16_t(((v >> 4) & 0x0F) * 10 + (v & 0x0F)); }

} // namespace

InitResult Engine::playerInit(std::uint16_t flags, std::uint16_t port, std::uint16_t pspSegment) {
    s_.flags = flags;
    s_.cardReady = false;
    gus::DetectResult found;
    if (!(flags & kInitEnvironment)) {
        found = driver_.gf1Detect(flags & kInitGivenPort, port);
    } else if (readUltrasnd(pspSegment)) {
        if (s_.cardSettings.port == 0) return {}; // a variable without a port names no card
        s_.cardIrq = std::uint8_t(s_.cardSettings.cardIrq);
        found = driver_.gf1Detect(gus::kDetectGivenPort, s_.cardSettings.port);
    } else if (flags & kInitProbe) {
        found = driver_.gf1Detect(0, 0);
    } else {
        return {};
    }
    if (!found.found) return {};
    s_.basePort = found.basePort;
    s_.cardMemoryKb = found.memoryKb;
    s_.activeVoices = 14; // detection resets the card
    s_.cardReady = true;
    return {true, found.basePort, found.memoryKb};
}

// Finds ULTRASND in the environment (only its first eight characters are compared) and reads its
// five numbers. The digits are accumulated as hex digits; a number the string lacks stays 0.
bool Engine::readUltrasnd(std::uint16_t pspSegment) {
    platform::Platform& memory = m_;
    std::uint16_t env = memory.read16(pspSegment, kEnvironmentPointer);
    if (env == 0) return false;
    auto at = [&](std::uint32_t i) { return memory.read8(env, std::uint16_t(i)); };

    std::uint32_t i = 0;
    while (i < kEnvironmentLimit && at(i) != 0) {
        std::uint32_t start = i;
        bool match = true;
        for (std::uint32_t k = 0; k < sizeof kVariableName && match; ++k)
            match = at(start + k) == std::uint8_t(kVariableName[k]);
        if (match) {
            std::uint16_t numbers[5] = {};
            std::uint32_t p = start + sizeof kVariableName;
            for (std::uint16_t& n : numbers) {
                while (p < kEnvironmentLimit && at(p) != 0 && !isDigit(at(p))) ++p;
                while (p < kEnvironmentLimit && isDigit(at(p))) n = std::uint16_t(n * 16 + (at(p++) - '0'));
            }
            s_.cardSettings = {numbers[0], numbers[1], numbers[2], fromDecimalDigits(numbers[3]),
                               fromDecimalDigits(numbers[4])};
            return true;
        }
        while (i < kEnvironmentLimit && at(i) != 0) ++i;
        ++i;
    }
    return false;
}

} // namespace player
