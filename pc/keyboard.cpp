#include "pc/keyboard.h"

#include "pc/pic.h"

namespace pc {

Keyboard::Keyboard(Pic& pic) : pic_(pic) {}

void Keyboard::reset() { s_ = {}; }

std::uint8_t Keyboard::read(std::uint16_t port) {
    if (port == 0x60) {
        s_.outputFull = false;
        return s_.data;
    }
    if (port == 0x64) return std::uint8_t(0x1C | (s_.outputFull ? 0x01 : 0x00));
    return 0xFF;
}

void Keyboard::write(std::uint16_t, std::uint8_t) {}

void Keyboard::press(std::uint8_t scanCode) {
    if (pic_.masked(1)) {
        ++s_.dropped;
        return;
    }
    s_.data = scanCode;
    s_.outputFull = true;
    pic_.raise(1);
}

} // namespace pc
