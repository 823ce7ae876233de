#pragma once
// The keyboard controller's data and status ports (60h, 64h) and the key presses of the host,
// which arrive as IRQ 1 requests. A press while the program masks IRQ 1 is dropped.
#include "pc/bus.h"

#include <cstdint>

namespace pc {

class Pic;

class Keyboard : public IoDevice {
  public:
    struct State {
        std::uint8_t data = 0;   // last scan code (port 60h)
        bool outputFull = false; // status bit 0
        std::uint32_t dropped = 0;
    };

    explicit Keyboard(Pic& pic);
    void reset();
    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    // A host key event (a set 1 scan code; bit 7 for a release).
    void press(std::uint8_t scanCode);
    const State& state() const { return s_; }

  private:
    Pic& pic_;
    State s_;
};

} // namespace pc
