#pragma once
// What the program's native code sees of the 386 it runs on: its registers as they are passed to
// and from software interrupts, and far pointers, which for code name registered host routines.
#include "platform/types.h"

#include <cstdint>
#include <functional>

namespace pc {

// The program's plain values: the virtual PC passes them as they are.
using FarPtr = platform::FarPtr;
using Regs = platform::Regs;

// A routine at a far address: an interrupt handler, a far-callable entry. It receives the registers
// of the caller (for hardware interrupts, a scratch set) and may change them.
using Routine = std::function<void(Regs&)>;

// Thrown by DOS function 4Ch: the program has ended. Only Machine::run catches it.
struct ProgramTerminated {
    int exitCode;
};

// Thrown when the host asks the machine to stop (a window closed). Only Machine::run catches it.
struct MachineHalted {};

} // namespace pc
