/*
 * Routes port accesses through a 64K table of device pointers, which the bus does not own.
 */
#include "pc/bus.h"

namespace pc {

Bus::Bus() = default;

void Bus::map(std::uint16_t first, std::uint16_t last, IoDevice& device) {
    // The counter is 32 bits wide because a 16-bit one would wrap before passing a last port of
    // FFFFh.
    for (std::uint32_t p = first; p <= last; ++p) devices_[p] = &device;
}

std::uint8_t Bus::read8(std::uint16_t port) {
    IoDevice* d = devices_[port];
    return d ? d->read(port) : 0xFF;
}

std::uint16_t Bus::read16(std::uint16_t port) {
    IoDevice* d = devices_[port];
    // A word goes to a device whole only when it decodes both ports; otherwise each half finds its
    // own device.
    if (d && d == devices_[std::uint16_t(port + 1)]) return d->read16(port);
    std::uint8_t lo = read8(port);
    return std::uint16_t(lo | read8(std::uint16_t(port + 1)) << 8);
}

void Bus::write8(std::uint16_t port, std::uint8_t value) {
    if (IoDevice* d = devices_[port]) d->write(port, value);
}

void Bus::write16(std::uint16_t port, std::uint16_t value) {
    IoDevice* d = devices_[port];
    if (d && d == devices_[std::uint16_t(port + 1)]) {
        d->write16(port, value);
        return;
    }
    write8(port, std::uint8_t(value));
    write8(std::uint16_t(port + 1), std::uint8_t(value >> 8));
}

Time Bus::stableUntil(std::uint16_t port) const {
    IoDevice* d = devices_[port];
    return d ? d->stableUntil(port) : kNever;
}

} // namespace pc
