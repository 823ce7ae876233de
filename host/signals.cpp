#include "host/signals.h"

#include <atomic>
#include <csignal>

namespace host {

namespace {
std::atomic<int> requested{0};
extern "C" void onSignal(int number) { requested.store(number); }
} // namespace

void installStopSignals() {
    // Without SA_RESTART: a blocking call (an open of a FIFO with no reader, a write to a stalled
    // pipe) returns EINTR, and the run sees the signal at once.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr); // the terminal closed or the remote session was lost
    std::signal(SIGPIPE, SIG_IGN);
}

int stopSignal() { return requested.load(); }

void throwIfStopped() {
    if (int sig = stopSignal()) throw Interrupted(sig);
}

} // namespace host
