#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace pc {

Machine::Machine(const MachineConfig& config)
    : config_(config), pit_(clock_, pic_), keyboard_(pic_), vga_(clock_), bios_(*this), videoBios_(*this), dos_(*this) {
    memory_.attachVideo(&vga_);
    bus_.map(0x20, 0x21, pic_);
    bus_.map(0xA0, 0xA1, pic_);
    bus_.map(0x40, 0x43, pit_);
    bus_.map(0x60, 0x60, keyboard_);
    bus_.map(0x64, 0x64, keyboard_);
    bus_.map(0x3B0, 0x3DF, vga_);
    if (config_.card) {
        card_ = std::make_unique<Gf1>(clock_, pic_, *config_.card);
        std::uint16_t base = config_.card->port;
        bus_.map(base, std::uint16_t(base + 0x0F), *card_);
        bus_.map(std::uint16_t(base + 0x100), std::uint16_t(base + 0x10F), *card_);
    }
    bios_.reset();
    videoBios_.reset();
    // The power-on self test is over before the program's time starts; from here on the BIOS's
    // accesses take bus time like the program's.
    posted_ = true;
    auto wait = [](void* context, Time t) {
        Machine& machine = *static_cast<Machine*>(context);
        machine.busCycle(t);
        machine.quietUntil_ = machine.pic_.anyRequest() ? 0 : machine.nextEventTime();
    };
    vga_.setMemoryCycle({wait, this, &clock_.now, &quietUntil_}, config_.videoCycleTime);
    dos_.reset();
    dos_.setEnvironment(config_.environment);
}

Machine::~Machine() = default;

void Machine::notice(std::string_view topic, std::string_view message) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> seen;
    const char* wanted = std::getenv("VELQUIST_LOG");
    if (!wanted ||
        (std::string_view(wanted) != "all" && std::string_view(wanted).find(topic) == std::string_view::npos))
        return;
    std::lock_guard guard(lock);
    std::string key = std::string(topic) + ":" + std::string(message);
    if (!seen.insert(key).second) return;
    std::fprintf(stderr, "velquist: %.*s: %.*s\n", int(topic.size()), topic.data(), int(message.size()),
                 message.data());
}

void Machine::record(std::uint16_t port, std::uint8_t width, Direction dir, std::uint16_t value, bool firmware) {
    ++accesses_;
    lastWasRead_ = dir == Direction::In;
    lastReadPort_ = port;
    lastReadValue_ = value;
    lastReadStableUntil_ = 0;
    if (trace_) trace_(BusAccess{clock_.now, port, width, dir, value, firmware});
}

std::uint8_t Machine::in8(std::uint16_t port) {
    quietUntil_ = 0;
    bool poll = lastWasRead_ && lastReadPort_ == port;
    std::uint8_t v;
    const Time until = lastReadStableUntil_;
    if (poll && clock_.now + config_.busAccessTime < until && until != kNever && nextEventTime() > until) {
        // The port holds the value it last gave past this read, and nothing happens before it
        // changes: this read would give that value again and do nothing the next one does not,
        // so it is left out and the poll goes straight on to the change.
        advanceTo(until);
        v = bus_.read8(port);
    } else {
        std::uint16_t previous = lastReadValue_;
        std::uint64_t serial = accesses_;
        busCycle(config_.busAccessTime);
        v = bus_.read8(port);
        // The same value again from a port the program is polling: go straight to its next
        // change, delivering the interrupts that fall in between at their times.
        if (poll && serial == accesses_ && v == previous) {
            Time change = bus_.stableUntil(port);
            if (change > clock_.now && change != kNever) {
                advanceTo(change);
                v = bus_.read8(port);
            }
        }
    }
    record(port, 8, Direction::In, v);
    lastReadStableUntil_ = bus_.stableUntil(port);
    return v;
}

std::uint16_t Machine::in16(std::uint16_t port) {
    quietUntil_ = 0;
    busCycle(config_.busAccessTime);
    std::uint16_t v = bus_.read16(port);
    record(port, 16, Direction::In, v);
    return v;
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
    quietUntil_ = 0;
    busCycle(config_.busAccessTime);
    bus_.write8(port, value);
    record(port, 8, Direction::Out, value);
    serviceInterrupts(); // an unmask or an end of interrupt may let a waiting request in
}

void Machine::out16(std::uint16_t port, std::uint16_t value) {
    quietUntil_ = 0;
    busCycle(config_.busAccessTime);
    bus_.write16(port, value);
    record(port, 16, Direction::Out, value);
    serviceInterrupts();
}

std::uint8_t Machine::firmwareIn8(std::uint16_t port) {
    quietUntil_ = 0;
    if (posted_) busCycle(config_.busAccessTime);
    std::uint8_t v = bus_.read8(port);
    record(port, 8, Direction::In, v, true);
    lastWasRead_ = false; // a program's poll of the port starts again after it
    return v;
}

void Machine::firmwareOut8(std::uint16_t port, std::uint8_t value) {
    quietUntil_ = 0;
    if (posted_) busCycle(config_.busAccessTime);
    bus_.write8(port, value);
    record(port, 8, Direction::Out, value, true);
}

void Machine::sti() {
    quietUntil_ = 0;
    interruptsEnabled_ = true;
    serviceInterrupts();
}

void Machine::runEventsUntil(Time target, bool keepAccessTime) {
    for (;;) {
        Time next = nextEventTime();
        if (next > target) break;
        if (next > clock_.now) clock_.now = next;
        // Events that fall at one moment run in this order: the timer's, the VGA's, the card's.
        if (pit_.nextEvent() <= clock_.now) pit_.runUntil(clock_.now);
        if (vga_.nextEvent() <= clock_.now) vga_.runUntil(clock_.now);
        if (card_ && card_->nextEvent() <= clock_.now) card_->runUntil(clock_.now);
        checkHalt();
        const Time before = clock_.now;
        serviceInterrupts();
        if (keepAccessTime) target += clock_.now - before;
    }
    if (target > clock_.now) clock_.now = target;
    serviceInterrupts();
}

// The CPU takes an interrupt between two instructions when IF is set: INTA, then the handler
// with IF clear, then IRET, which sets IF again.
void Machine::deliverInterrupts() {
    while (interruptsEnabled_ && pic_.pendingVector() >= 0) {
        int vector = pic_.acknowledge();
        interruptsEnabled_ = false;
        Regs scratch;
        dispatch(std::uint8_t(vector), scratch);
        interruptsEnabled_ = true;
    }
}

void Machine::dispatch(std::uint8_t vector, Regs& regs) {
    farCall(memory_.readFar(0, std::uint16_t(vector * 4)), regs);
}

void Machine::intr(std::uint8_t vector, Regs& regs) {
    bool wasEnabled = interruptsEnabled_;
    interruptsEnabled_ = false;
    dispatch(vector, regs);
    interruptsEnabled_ = wasEnabled;
    if (wasEnabled) serviceInterrupts();
}

void Machine::farCall(FarPtr target, Regs& regs) {
    auto it = routines_.find(target.packed());
    if (it == routines_.end()) {
        // Nothing of ours lives there: on a real machine the CPU would run whatever bytes it finds.
        notice("cpu", "call to an address that holds no routine; ignored");
        return;
    }
    (*it->second)(regs);
}

FarPtr Machine::installRoutine(std::uint16_t segment, Routine routine) {
    std::uint16_t& next = nextRoutineOffset_[segment];
    FarPtr p{next, segment};
    next = std::uint16_t(next + 0x10);
    routineStore_.push_back(std::move(routine));
    routines_[p.packed()] = &routineStore_.back();
    return p;
}

void Machine::marker(std::string_view label) {
    if (markers_) markers_(label, clock_.now);
}

int Machine::run(const LoadedProgram& program, const std::function<void(Regs&)>& entry) {
    Regs r;
    r.ds = r.es = program.psp;
    r.cs = program.imageSegment;
    r.ss = program.ss;
    r.sp = program.sp;
    int code = 0;
    try {
        entry(r);
    } catch (const ProgramTerminated& t) { code = t.exitCode; } catch (const MachineHalted&) {
        exitCode_.reset();
        return -1;
    }
    if (card_) card_->renderUpTo(clock_.now);
    exitCode_ = code;
    return code;
}

} // namespace pc
