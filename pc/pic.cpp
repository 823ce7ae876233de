#include "pc/pic.h"

namespace pc {

Pic::Pic() { reset(); }

// The state the BIOS leaves at boot: vectors 08h and 70h, slave cascaded on line 2, every line
// but the timer, keyboard and cascade masked.
void Pic::reset() {
    s_ = {};
    s_.master.vectorBase = 0x08;
    s_.master.imr = 0xB8; // lines 0, 1, 2 and 6 (floppy) open
    s_.slave.vectorBase = 0x70;
    s_.slave.imr = 0xFF;
}

std::uint8_t Pic::read(std::uint16_t port) {
    Chip& c = (port & 0x80) ? s_.slave : s_.master;
    if (port & 1) return c.imr;
    return c.readIsr ? c.isr : c.irr;
}

void Pic::write(std::uint16_t port, std::uint8_t value) {
    Chip& c = (port & 0x80) ? s_.slave : s_.master;
    if (port & 1)
        writeData(c, value);
    else
        writeCommand(c, value);
}

void Pic::writeCommand(Chip& c, std::uint8_t value) {
    if (value & 0x10) { // ICW1
        c.initStep = 1;
        c.needIcw4 = value & 0x01;
        c.single = value & 0x02;
        c.imr = 0;
        c.isr = 0;
        c.irr = 0;
        c.readIsr = false;
        return;
    }
    if (value & 0x08) { // OCW3
        if (value & 0x02) c.readIsr = value & 0x01;
        return;
    }
    // OCW2: bits 7-5 select the end of interrupt kind.
    switch (value >> 5) {
    case 1: // non-specific EOI: clear the highest-priority in-service bit
        if (int line = highest(c.isr); line >= 0) c.isr &= std::uint8_t(~(1u << line));
        break;
    case 3: // specific EOI
        c.isr &= std::uint8_t(~(1u << (value & 7)));
        break;
    default: break; // rotation commands are not used on a PC
    }
}

void Pic::writeData(Chip& c, std::uint8_t value) {
    switch (c.initStep) {
    case 1:
        c.vectorBase = value & 0xF8;
        c.initStep = c.single ? (c.needIcw4 ? 3 : 0) : 2;
        return;
    case 2: c.initStep = c.needIcw4 ? 3 : 0; return;
    case 3: c.initStep = 0; return;
    default: c.imr = value;
    }
}

void Pic::raise(int line) {
    if (line < 8) {
        s_.master.irr |= std::uint8_t(1u << line);
    } else {
        s_.slave.irr |= std::uint8_t(1u << (line - 8));
    }
}

bool Pic::masked(int line) const {
    if (line < 8) return s_.master.imr & (1u << line);
    return (s_.master.imr & 0x04) || (s_.slave.imr & (1u << (line - 8)));
}

int Pic::highest(std::uint8_t bits) {
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i)) return i;
    return -1;
}

// The line a chip would present: its highest-priority unmasked request, unless a line of the same
// or higher priority is in service (fully nested mode).
int Pic::pendingLine(const Chip& c) {
    int req = highest(std::uint8_t(c.irr & ~c.imr));
    if (req < 0) return -1;
    int svc = highest(c.isr);
    if (svc >= 0 && svc <= req) return -1;
    return req;
}

int Pic::pendingVector() const {
    if (!anyRequest()) return -1;
    Chip master = s_.master;
    if (pendingLine(s_.slave) >= 0) master.irr |= 0x04;
    int line = pendingLine(master);
    if (line < 0) return -1;
    if (line == 2) return s_.slave.vectorBase + pendingLine(s_.slave);
    return master.vectorBase + line;
}

int Pic::acknowledge() {
    int vector = pendingVector();
    if (vector < 0) return -1;
    if (vector >= s_.slave.vectorBase && vector < s_.slave.vectorBase + 8) {
        int line = vector - s_.slave.vectorBase;
        s_.slave.irr &= std::uint8_t(~(1u << line));
        s_.slave.isr |= std::uint8_t(1u << line);
        s_.master.isr |= 0x04;
    } else {
        int line = vector - s_.master.vectorBase;
        s_.master.irr &= std::uint8_t(~(1u << line));
        s_.master.isr |= std::uint8_t(1u << line);
    }
    return vector;
}

} // namespace pc
