// The show's course in emulated time, for bench/dosbox/retraces.py: the timing build of the DOS
// program (VTIMING.EXE) keeps the time of every note of the program, each effect's start and
// each retrace it waited for, and at the last note writes them to standard output, one line each:
// "<label> <time>", the time in counts of the interval timer (1,193,182 a second).
//
// The clock is the show's own timer interrupt, which the music sets to 500 a second (counter 0 at
// divisor 0952h): from the first effect on, an entry of ours counts each interrupt and chains to
// the music's handler, so the time is the count times 2386. The show runs with its music.
#include "graphics/display.h"
#include "platform/realmode.h"

#include <cstdint>

namespace {

struct Note {
    const char* label; // null: a retrace
    std::uint32_t time;
};

constexpr unsigned kNotes = 8000;
[[gnu::section(".bulk")]] Note notes[kNotes];
unsigned noteCount = 0;
char chunk[512];

constexpr std::uint32_t kTimerDivisor = 0x0952;
volatile std::uint32_t interrupts = 0;
platform::FarPtr previous;

void onTimer(void*, platform::Regs&) {
    interrupts = interrupts + 1;
    dosChainInterrupt(previous.packed());
}

void countInterrupts() {
    dos::cli();
    previous = platform::FarPtr::fromPacked(dos::read32(0, 8 * 4));
    dos::write32(0, 8 * 4, dos::installEntry(onTimer, nullptr).packed());
    dos::sti();
}

std::uint32_t now() { return interrupts * kTimerDivisor; }

bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

void write(const char* bytes, std::uint16_t n) {
    dos::IntRegs r{};
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = n;
    r.ds = dos::dataSegment();
    r.dx = std::uint16_t(reinterpret_cast<std::uintptr_t>(bytes));
    dosInt(0x21, &r);
}

void report() {
    unsigned used = 0;
    for (unsigned i = 0; i < noteCount; ++i) {
        if (used > sizeof chunk - 64) {
            write(chunk, std::uint16_t(used));
            used = 0;
        }
        const char* label = notes[i].label ? notes[i].label : "r";
        while (*label) chunk[used++] = *label++;
        chunk[used++] = ' ';
        char digits[10];
        int n = 0;
        std::uint32_t v = notes[i].time;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n) chunk[used++] = digits[--n];
        chunk[used++] = '\r';
        chunk[used++] = '\n';
    }
    write(chunk, std::uint16_t(used));
}

} // namespace

void timingNote(const char* label) {
    const bool retrace = label == graphics::kRetraceNote;
    if (retrace && noteCount == 0) return; // before the first effect
    if (noteCount == 0) countInterrupts();
    if (noteCount < kNotes) notes[noteCount++] = {retrace ? nullptr : label, now()};
    if (!retrace && same(label, "shutdown")) report(); // the show's last note
}
