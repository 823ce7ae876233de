#pragma once
// The 8253/8254 programmable interval timer, counter 0 wired to IRQ 0 (counters 1 and 2 accept
// programming but drive nothing here). Input clock 1,193,182 Hz; a divisor of 0 counts 65536.
#include "pc/bus.h"
#include "pc/time.h"

#include <cstdint>

namespace pc {

class Pic;

class Pit final : public IoDevice {
  public:
    static constexpr std::uint64_t kInputHz = 1'193'182;

    struct Counter {
        std::uint8_t mode = 3;   // control word bits 3-1
        std::uint8_t access = 3; // bits 5-4: 1 low byte, 2 high byte, 3 low then high
        bool bcd = false;
        std::uint16_t reload = 0; // as written; 0 means 65536
        bool lowWritten = false;  // low byte written, high byte awaited
        bool readHigh = false;    // next read returns the high byte
        bool counting = false;    // a full count has been loaded since the control word
        bool latched = false;
        std::uint16_t latch = 0;
        Time start = 0;                // when the current divisor took effect
        std::uint64_t periodsDone = 0; // outputs raised since start
    };
    struct State {
        Counter counter[3];
    };

    Pit(const Clock& clock, Pic& pic);
    void reset();
    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    // Scheduling: the time of counter 0's next output edge, and the step that raises it.
    Time nextEvent() const { return nextEdge_; }
    void runUntil(Time now);

    std::uint32_t divisor(int counter = 0) const;
    const State& state() const { return s_; }

  private:
    Time periodTime(std::uint64_t periods) const;
    void scheduleNextEdge();
    std::uint16_t currentCount(const Counter& c) const;

    const Clock& clock_;
    Pic& pic_;
    State s_;
    Time nextEdge_ = kNever; // counter 0's next output edge, asked for at every port access
};

} // namespace pc
