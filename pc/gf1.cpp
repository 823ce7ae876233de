// Placeholder until the card model lands.
#include "pc/gf1.h"

namespace pc {

namespace {
Gf1Config gConfig;
}

Gf1::Gf1(const Clock&, Pic&, const Gf1Config& config) { gConfig = config; }
Gf1::~Gf1() = default;
void Gf1::reset() {}
std::uint8_t Gf1::read(std::uint16_t) { return 0xFF; }
void Gf1::write(std::uint16_t, std::uint8_t) {}
std::uint16_t Gf1::read16(std::uint16_t) { return 0xFFFF; }
void Gf1::write16(std::uint16_t, std::uint16_t) {}
Time Gf1::nextEvent() const { return kNever; }
void Gf1::runUntil(Time) {}
void Gf1::renderUpTo(Time) {}
void Gf1::setAudioSink(AudioSink) {}
std::uint32_t Gf1::outputRateHz() const { return 44100; }
const Gf1Config& Gf1::config() const { return gConfig; }

} // namespace pc
