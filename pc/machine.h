#pragma once
// The virtual PC: memory, the port bus, the interrupt controllers, the interval timer, the keyboard,
// the VGA, an optional GF1 card, the BIOS and DOS, on one integer clock.
//
// Time passes only on the bus: every port access and every access to video memory takes the time
// of the bus cycle of the machine below (MachineConfig); a read of a port that returns the value
// of the previous read of that port, with no access in between, skips ahead to the time the device
// says the value changes. Interrupts are delivered at their exact times, in order: one that falls
// inside an access runs at its time, and the access's own time passes after its handler, so no
// handler's time is lost in an access. Computation and system memory take no time: the show's
// work is its video memory and its ports, and a 386 does the rest between them.
#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/gf1.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/time.h"
#include "pc/vga.h"
#include "pc/vga_bios.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pc {

struct MachineConfig {
    std::optional<Gf1Config> card;        // none: the card's ports are an empty bus
    std::vector<std::string> environment; // "NAME=value" strings of the program's environment
    // The bus of the machine the show was made for: a 386 with a 16-bit ISA VGA.
    // - A port access (IN or OUT of 8 or 16 bits) takes 1 us: the ISA I/O cycle of 6 bus clocks at
    //   8.33 MHz (720 ns) with the 386's own slow IN/OUT around it. The finale's font upload, 58,000
    //   map-mask writes, then takes 58 ms and spans three retraces, as on that machine.
    // - A video-memory read or write of a byte or a word takes one memory cycle of 500 ns: 3 bus
    //   clocks and one wait state of the card at 8 MHz. The card answers a word in one 16-bit
    //   cycle, read or write alike (a 16-bit card claims the cycle with MEMCS16 and moves both
    //   bytes in it); an 8-bit card would split every word into two 8-bit cycles, reads and
    //   writes alike. A doubleword is two 16-bit cycles, as the 386 splits it for the 16-bit bus.
    //   The BIOS's mode set clears the 256 KB a word at a time (32,768 cycles, 16.4 ms). The rain's
    //   42,880-byte copy (21,440 cycles) takes 10.7 ms of its 14.3 ms frame; the finale's 225-row
    //   strip shift (7,200 cycles through the latches) 3.6 ms, past the 1.8 ms the beam needs from
    //   the retrace to row 10, so the rows it then writes to the page on screen show two frames on.
    Time busAccessTime = 1 * kMicrosecond;
    Time videoCycleTime = 500 * kNanosecond;
};

// A note from the program to the host that adds nothing to what it does on the bus: where each
// part of a show begins, for reports and progress bars.
using MarkerSink = std::function<void(std::string_view label, Time time)>;

class Machine {
  public:
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- What the program does: ports, memory, interrupts, far calls ---
    std::uint8_t in8(std::uint16_t port);
    std::uint16_t in16(std::uint16_t port);
    void out8(std::uint16_t port, std::uint8_t value);
    void out16(std::uint16_t port, std::uint16_t value);
    Memory& memory() { return memory_; }

    void cli() { interruptsEnabled_ = false; }
    void sti();

    // INT n: runs the routine that vector n points at, with the caller's registers.
    void intr(std::uint8_t vector, Regs& regs);
    // CALL FAR to `target`, which must be a routine's address.
    void farCall(FarPtr target, Regs& regs);
    // Gives a host routine an address in `segment`; the address stays valid for the machine's life.
    FarPtr installRoutine(std::uint16_t segment, Routine routine);
    void marker(std::string_view label);

    // --- What the machine's own firmware does ---
    // The video BIOS's port accesses: seen by the trace, taking bus time like the program's; a
    // program's poll of a port starts again after them.
    std::uint8_t firmwareIn8(std::uint16_t port);
    void firmwareOut8(std::uint16_t port, std::uint8_t value);

    // --- What the host does ---
    // Loads the image through DOS and runs `entry` as the program, with DS = ES = PSP and SS:SP at
    // the top of its stack. Returns the exit code, or -1 when the host halted the machine.
    int run(const LoadedProgram& program, const std::function<void(Regs&)>& entry);
    // Makes the running program stop at its next port access (for a window that was closed).
    void requestHalt() { haltRequested_ = true; }
    // Runs the devices' events and the interrupts they raise up to `target`: the clock then reads
    // `target`, or later if a handler's own accesses took it past.
    void advanceTo(Time target) {
        checkHalt();
        if (nextEventTime() <= target) {
            runEventsUntil(target, false);
            return;
        }
        if (target > clock_.now) clock_.now = target;
        serviceInterrupts();
    }

    Time now() const { return clock_.now; }
    const Clock& clock() const { return clock_; }
    Bus& bus() { return bus_; }
    Pic& pic() { return pic_; }
    Pit& pit() { return pit_; }
    Keyboard& keyboard() { return keyboard_; }
    Vga& vga() { return vga_; }
    Gf1* card() { return card_.get(); }
    Bios& bios() { return bios_; }
    VideoBios& videoBios() { return videoBios_; }
    Dos& dos() { return dos_; }

    void setTraceSink(TraceSink sink) { trace_ = std::move(sink); }
    void setMarkerSink(MarkerSink sink) { markers_ = std::move(sink); }
    std::optional<int> exitCode() const { return exitCode_; }

    // A note about an access the model does not implement, printed once per topic when the
    // VELQUIST_LOG environment variable names the topic (or is "all").
    static void notice(std::string_view topic, std::string_view message);

  private:
    void record(std::uint16_t port, std::uint8_t width, Direction dir, std::uint16_t value, bool firmware = false);
    // After every access: nothing is requested, most of the time.
    void serviceInterrupts() {
        if (interruptsEnabled_ && pic_.anyRequest()) deliverInterrupts();
    }
    void deliverInterrupts();
    void dispatch(std::uint8_t vector, Regs& regs);
    // Asked at every port access: the devices are asked directly rather than through the list.
    Time nextEventTime() const {
        Time next = std::min(pit_.nextEvent(), vga_.nextEvent());
        return card_ ? std::min(next, card_->nextEvent()) : next;
    }
    void checkHalt() {
        if (haltRequested_) throw MachineHalted{};
    }
    // The events up to `target` at their times, and the interrupts they raise. With
    // `keepAccessTime`, `target` is the end of a bus access, and a handler taken during it
    // moves the end on by the time the handler took: the access's own time still passes after it.
    void runEventsUntil(Time target, bool keepAccessTime);
    // One bus access of `t`: the events and interrupts that fall in it, then the rest of `t`.
    // Most accesses pass no event: that case is decided here.
    void busCycle(Time t) {
        checkHalt();
        const Time end = clock_.now + t;
        if (nextEventTime() <= end) {
            runEventsUntil(end, true);
            return;
        }
        clock_.now = end;
        serviceInterrupts();
    }

    MachineConfig config_;
    Clock clock_;
    Memory memory_;
    Bus bus_;
    Pic pic_;
    Pit pit_;
    Keyboard keyboard_;
    Vga vga_;
    std::unique_ptr<Gf1> card_;
    Bios bios_;
    VideoBios videoBios_;
    Dos dos_;

    bool interruptsEnabled_ = true;
    bool haltRequested_ = false;
    bool posted_ = false;
    // Up to when a video-memory access may only move the clock (see BusWait); 0 after anything
    // that may bring an event or an interrupt forward.
    Time quietUntil_ = 0;
    std::optional<int> exitCode_;
    std::deque<Routine> routineStore_; // stable addresses while a routine runs
    std::unordered_map<std::uint32_t, Routine*> routines_;
    std::unordered_map<std::uint16_t, std::uint16_t> nextRoutineOffset_;

    // The poll rule: the last access, if it was a read.
    std::uint64_t accesses_ = 0;
    bool lastWasRead_ = false;
    std::uint16_t lastReadPort_ = 0;
    std::uint16_t lastReadValue_ = 0;
    Time lastReadStableUntil_ = 0; // what the device said of the last 8-bit read's port just after it

    TraceSink trace_;
    MarkerSink markers_;
};

} // namespace pc
