// The DOS program's C++ entry, called by the start-up code: the platform and the whole program
// as static objects (no heap), then the shell's main with the registers DOS entered with.
#include "platform/platform.h"
#include "shell/program.h"

extern "C" {
// The stack DOS entered with, at the end of the program (dos.ld, startup.S).
extern std::uint16_t dosEntrySs;
extern std::uint16_t dosEntrySp;
}

#if defined(VELQUIST_DOS_TIMING)
void timingNote(const char* label);
#endif

namespace {
platform::Platform machine;
// Its data blocks are larger than 64 KB; dos.ld puts it after every variable the code reaches
// at a fixed address.
[[gnu::section(".bulk")]] shell::Program program(machine);
} // namespace

extern "C" [[noreturn]] void dosMain() {
    platform::Regs entry;
    entry.ds = entry.es = dos::pspSegment();
    // The shell keeps its memory block up to the top of this stack.
    entry.ss = dosEntrySs;
    entry.sp = dosEntrySp;
    entry.cs = dos::codeSegment();
#if defined(VELQUIST_DOS_TIMING)
    machine.setNoteSink(timingNote);
#endif
    program.main(entry);
    __builtin_trap(); // the shell ends the program through DOS
}
