/*
 * Loads the program at the segment computed during construction, so DOS's environment strings must
 * be set before then.
 */
#include "native/show.h"

#include "native/image.h"

namespace native {

Show::Show(pc::Machine& machine)
    : m_(machine), platform_(machine, machine.dos().nextImageSegment()), program_(platform_) {}

int Show::run() {
    loaded_ = m_.dos().load(programImage());
    return m_.run(loaded_, [this](pc::Regs& entry) { program_.main(entry); });
}

} // namespace native
