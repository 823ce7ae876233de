#pragma once
// SIGINT, SIGTERM and SIGHUP end a run cleanly: the handler only notes the signal; the front-end sees it at
// the next frame, halts the machine and removes what it had not finished writing. SIGPIPE is ignored, so
// that a write to a pipe whose reader has gone fails (EPIPE) and is reported, after the unfinished files
// are removed, like any other failed write.
#include <stdexcept>

namespace host {

void installStopSignals();
// The signal that asked the run to stop, or 0.
int stopSignal();

// A run stopped by SIGINT, SIGTERM or SIGHUP; nothing unfinished was left behind.
struct Interrupted : std::runtime_error {
    explicit Interrupted(int sig) : std::runtime_error("interrupted"), signal(sig) {}
    int signal;
};

// Throws Interrupted once a stop signal has come: for waits that a signal cuts short (EINTR).
void throwIfStopped();

} // namespace host
