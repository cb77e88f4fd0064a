#pragma once
// How a qmhost command is asked to stop: SIGINT (Ctrl+C) or SIGTERM, recorded under the guard
// main() puts up (qm/platform/stop_signals.h). The command's loops read it, end what they do (a
// pass under way stops writing and its unfinished take is removed) and unwind, so that every file
// of the command's is either whole or gone, and the command exits with 128 + the signal. A second
// one ends the process at once, after removing the unfinished files the process tracks.

#include <string>

#include "qm/platform/stop_signals.h"

namespace qm::host {

// The signal that asked for a stop, or 0. [any-thread]
inline int StopSignal() { return qm::platform::requestedStopSignal(); }
inline bool StopRequested() { return StopSignal() != 0; }
// 128 + the signal, as a shell reports a command ended by it: 130 for SIGINT, 143 for SIGTERM.
inline int StopExitStatus(int signal) { return 128 + signal; }
// "stopped by SIGINT" (or SIGTERM).
inline std::string StoppedBy(int signal) { return "stopped by " + qm::platform::stopSignalName(signal); }

}  // namespace qm::host
