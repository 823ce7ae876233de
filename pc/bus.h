#pragma once
// The ISA port bus: 64K byte-wide ports, each decoded by at most one device. A port that no device
// decodes reads FFh (the floating bus) and swallows writes. Every access can be traced.
#include "pc/time.h"

#include <array>
#include <cstdint>
#include <functional>

namespace pc {

class IoDevice {
  public:
    virtual ~IoDevice() = default;
    virtual std::uint8_t read(std::uint16_t port) = 0;
    virtual void write(std::uint16_t port, std::uint8_t value) = 0;
    // 16-bit accesses: by default two byte accesses, low byte first, as the bus splits them.
    virtual std::uint16_t read16(std::uint16_t port) {
        std::uint8_t lo = read(port);
        return std::uint16_t(lo | read(std::uint16_t(port + 1)) << 8);
    }
    virtual void write16(std::uint16_t port, std::uint16_t value) {
        write(port, std::uint8_t(value));
        write(std::uint16_t(port + 1), std::uint8_t(value >> 8));
    }
    // The time up to which a read of `port` keeps returning what it returns now, or 0 when the
    // device cannot tell. A program polling the port is fast-forwarded to that time, and reads
    // before it may be left out: they must do nothing that the read at that time does not do.
    virtual Time stableUntil(std::uint16_t /*port*/) const { return 0; }
};

enum class Direction : std::uint8_t { In, Out };

struct BusAccess {
    Time time;
    std::uint16_t port;
    std::uint8_t width; // 8 or 16
    Direction direction;
    std::uint16_t value;
    bool firmware = false; // made by the machine's own BIOS, not by the program
    friend bool operator==(const BusAccess&, const BusAccess&) = default;
};

using TraceSink = std::function<void(const BusAccess&)>;

class Bus {
  public:
    Bus();
    void map(std::uint16_t first, std::uint16_t last, IoDevice& device);

    // Untimed accesses; the machine adds the bus time and the trace.
    std::uint8_t read8(std::uint16_t port);
    std::uint16_t read16(std::uint16_t port);
    void write8(std::uint16_t port, std::uint8_t value);
    void write16(std::uint16_t port, std::uint16_t value);
    Time stableUntil(std::uint16_t port) const;

  private:
    std::array<IoDevice*, 0x10000> devices_{};
};

} // namespace pc
