#pragma once
// SIGINT, SIGTERM and SIGHUP end a run cleanly: the handler only notes the signal; the front-end sees it at
// the next frame, halts the machine and removes what it had not finished writing.
namespace host {

void installStopSignals();
// The signal that asked the run to stop, or 0.
int stopSignal();

} // namespace host
