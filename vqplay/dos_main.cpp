// VQPLAY.EXE's C++ entry, called by the DOS start-up code: the platform, the player and the
// program as static objects (no heap), then the program with its PSP and the memory it keeps.
#include "platform/platform.h"
#include "player/player.h"
#include "vqplay/program.h"

extern "C" {
// The stack DOS entered with, at the end of the program (dos.ld, startup.S).
extern std::uint16_t dosEntrySs;
extern std::uint16_t dosEntrySp;
}

namespace {
platform::Platform machine;
// Reached only through pointers: after every variable the code reaches at a fixed address.
[[gnu::section(".bulk")]] player::Player player(machine);
[[gnu::section(".bulk")]] vqplay::Program program(machine, player);
} // namespace

extern "C" [[noreturn]] void dosMain() {
    std::uint16_t psp = dos::pspSegment();
    // The block from the PSP to the top of the start-up stack, the program's end.
    program.main(psp, std::uint16_t((dosEntrySs - psp) + dosEntrySp / 16 + 1));
}
