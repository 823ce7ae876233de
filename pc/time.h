#pragma once
// Virtual time: one integer clock in picoseconds since power-on. Devices derive their event times
// from whole counts of their own input clock, so no rounding error accumulates.
#include <cstdint>
#include <limits>

namespace pc {

using Time = std::int64_t;

__extension__ using Wide = unsigned __int128;

inline constexpr Time kPicosecond = 1;
inline constexpr Time kNanosecond = 1'000;
inline constexpr Time kMicrosecond = 1'000'000;
inline constexpr Time kMillisecond = 1'000'000'000;
inline constexpr Time kSecond = 1'000'000'000'000;
inline constexpr Time kNever = std::numeric_limits<Time>::max();

// Time taken by `cycles` periods of a clock of `hz`, rounded down.
constexpr Time cyclesToTime(std::uint64_t cycles, std::uint64_t hz) {
    return static_cast<Time>(static_cast<Wide>(cycles) * kSecond / hz);
}

// Whole periods of a clock of `hz` that have elapsed in `t`.
constexpr std::uint64_t timeToCycles(Time t, std::uint64_t hz) {
    return static_cast<std::uint64_t>(static_cast<Wide>(t) * hz / kSecond);
}

// Waits out bus time on behalf of a device: the machine's clock moves on by `t`, running the
// events and interrupts that fall in it. Before `*quietUntil` nothing happens but the clock moving
// (no event is due, no interrupt waits), and the device may move `*now` itself; the machine keeps
// the bound, lowering it to 0 whenever a port access or an interrupt flag change may bring
// something forward.
struct BusWait {
    void (*wait)(void* context, Time t) = nullptr;
    void* context = nullptr;
    Time* now = nullptr;
    const Time* quietUntil = nullptr;

    void operator()(Time t) const {
        const Time until = *now + t;
        if (until < *quietUntil)
            *now = until;
        else
            wait(context, t);
    }
};

// The machine's clock. Devices hold a reference to it and read `now`. The machine moves it, and so
// does a BusWait while nothing falls due (above): a device's bus time goes through one of the two.
struct Clock {
    Time now = 0;
};

} // namespace pc
