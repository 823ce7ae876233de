#pragma once
// The two cascaded 8259A interrupt controllers of an AT: master at 20h/21h (lines 0-7, vectors
// 08h-0Fh as the BIOS programs it), slave at A0h/A1h (lines 8-15, vectors 70h-77h) on master line 2.
// Requests are edge-triggered: a raised line sets its request bit, which stays until acknowledged.
#include "pc/bus.h"

#include <cstdint>

namespace pc {

class Pic : public IoDevice {
  public:
    struct Chip {
        std::uint8_t irr = 0;        // interrupt request register
        std::uint8_t isr = 0;        // in-service register
        std::uint8_t imr = 0xFF;     // interrupt mask register (OCW1)
        std::uint8_t vectorBase = 0; // ICW2
        std::uint8_t initStep = 0;   // 0 = ready; 1..3 = expecting ICW2..ICW4
        bool needIcw4 = false;
        bool single = false;
        bool readIsr = false; // OCW3: port A0 reads ISR instead of IRR
    };
    struct State {
        Chip master;
        Chip slave;
    };

    Pic();
    void reset();
    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    // A device raises line 0-15 (an edge).
    void raise(int line);
    bool masked(int line) const;
    // The vector of the highest-priority request that is unmasked and not below one in service,
    // or -1. acknowledge() moves it to in-service, as the CPU's INTA cycle does.
    int pendingVector() const;
    bool anyRequest() const { return s_.master.irr | s_.slave.irr; }
    int acknowledge();

    const State& state() const { return s_; }

  private:
    static int highest(std::uint8_t bits);
    static int pendingLine(const Chip& c);
    void writeCommand(Chip& c, std::uint8_t value);
    void writeData(Chip& c, std::uint8_t value);

    State s_;
};

} // namespace pc
