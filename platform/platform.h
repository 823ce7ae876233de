#pragma once
// The program's only view of the machine it runs on: `platform::Platform`, with
//   in8, in16, out8, out16                   port reads and writes;
//   read8/16/32, write8/16/32, readFar/Far   memory by segment and offset, wrapping within the
//                                            segment as an 8086's 16-bit offsets do;
//   intr(vector, regs)                       INT n;
//   farCall(target, regs)                    CALL FAR, to chain to a saved interrupt handler;
//   cli, sti                                 the interrupt flag;
//   handlerAddress(handler, context)         a far address that runs a routine of the program,
//                                            for an interrupt vector or an entry others call;
//   imageSegment()                           the segment the program's image starts at;
//   note(label)                              a note to the host (where an effect begins), which
//                                            does nothing on the bus.
// DOS function 4Ch through intr() does not return.
//
// The back-end is chosen when the program is compiled, so that every access stays inline: the
// DOS build (VELQUIST_DOS) runs on the real machine, the default build on the virtual PC.
#include "platform/types.h"

#if defined(VELQUIST_DOS)
#include "dos/platform.h"
#else
#include "platform/native.h"
#endif
