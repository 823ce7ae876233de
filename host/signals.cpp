#include "host/signals.h"

#include <atomic>
#include <csignal>

namespace host {

namespace {
std::atomic<int> requested{0};
extern "C" void onSignal(int number) { requested.store(number); }
} // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr); // the terminal closed or the remote session was lost
}

int stopSignal() { return requested.load(); }

} // namespace host
