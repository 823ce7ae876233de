#include "pc/pit.h"

#include "pc/pic.h"

namespace pc {

Pit::Pit(const Clock& clock, Pic& pic) : clock_(clock), pic_(pic) { reset(); }

// The BIOS leaves counter 0 in mode 3 with divisor 0 (65536): 18.2 interrupts a second.
void Pit::reset() {
    s_ = {};
    Counter& c0 = s_.counter[0];
    c0.mode = 3;
    c0.access = 3;
    c0.reload = 0;
    c0.counting = true;
    c0.start = clock_.now;
    scheduleNextEdge();
}

std::uint32_t Pit::divisor(int counter) const {
    std::uint16_t r = s_.counter[counter].reload;
    return r == 0 ? 0x10000u : r;
}

Time Pit::periodTime(std::uint64_t periods) const {
    return s_.counter[0].start + cyclesToTime(periods * divisor(0), kInputHz);
}

void Pit::scheduleNextEdge() {
    const Counter& c = s_.counter[0];
    nextEdge_ = c.counting ? periodTime(c.periodsDone + 1) : kNever;
}

void Pit::runUntil(Time now) {
    Counter& c = s_.counter[0];
    if (!c.counting) return;
    // Edges that fall together (only possible after a long stall) reach the controller as one
    // request, as they would on the wire.
    bool raised = false;
    while (periodTime(c.periodsDone + 1) <= now) {
        ++c.periodsDone;
        raised = true;
    }
    if (raised) pic_.raise(0);
    scheduleNextEdge();
}

std::uint16_t Pit::currentCount(const Counter& c) const {
    if (!c.counting) return c.reload;
    std::uint32_t div = c.reload == 0 ? 0x10000u : c.reload;
    std::uint64_t elapsed = timeToCycles(clock_.now - c.start, kInputHz);
    return std::uint16_t(div - elapsed % div);
}

std::uint8_t Pit::read(std::uint16_t port) {
    int n = port & 3;
    if (n == 3) return 0xFF;
    Counter& c = s_.counter[n];
    std::uint16_t value = c.latched ? c.latch : currentCount(c);
    std::uint8_t result;
    switch (c.access) {
    case 1:
        result = std::uint8_t(value);
        c.latched = false;
        break;
    case 2:
        result = std::uint8_t(value >> 8);
        c.latched = false;
        break;
    default:
        result = c.readHigh ? std::uint8_t(value >> 8) : std::uint8_t(value);
        if (c.readHigh) c.latched = false;
        c.readHigh = !c.readHigh;
        break;
    }
    return result;
}

void Pit::write(std::uint16_t port, std::uint8_t value) {
    int n = port & 3;
    if (n == 3) {
        int sel = value >> 6;
        if (sel == 3) return; // read-back command (8254): not used by PC programs here
        Counter& c = s_.counter[sel];
        int access = (value >> 4) & 3;
        if (access == 0) { // counter latch command
            c.latch = currentCount(c);
            c.latched = true;
            c.readHigh = false;
            return;
        }
        if (sel == 0) runUntil(clock_.now);
        c.access = std::uint8_t(access);
        c.mode = (value >> 1) & 7;
        if (c.mode > 5) c.mode &= 3;
        c.bcd = value & 1;
        c.lowWritten = false;
        c.readHigh = false;
        c.latched = false;
        c.counting = false; // a control word stops the counter until its count is written
        if (sel == 0) scheduleNextEdge();
        return;
    }
    Counter& c = s_.counter[n];
    bool complete = false;
    switch (c.access) {
    case 1:
        c.reload = std::uint16_t((c.reload & 0xFF00) | value);
        complete = true;
        break;
    case 2:
        c.reload = std::uint16_t((c.reload & 0x00FF) | value << 8);
        complete = true;
        break;
    default:
        if (!c.lowWritten) {
            c.reload = std::uint16_t((c.reload & 0xFF00) | value);
            c.lowWritten = true;
        } else {
            c.reload = std::uint16_t((c.reload & 0x00FF) | value << 8);
            c.lowWritten = false;
            complete = true;
        }
        break;
    }
    if (complete) {
        if (n == 0) runUntil(clock_.now);
        c.counting = true;
        c.start = clock_.now;
        c.periodsDone = 0;
        if (n == 0) scheduleNextEdge();
    }
}

} // namespace pc
