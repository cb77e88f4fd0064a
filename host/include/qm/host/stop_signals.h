#pragma once
// How a qmhost command is asked to stop: SIGINT (Ctrl+C) or SIGTERM. The first one only notes the
// signal; the command's loops read it, end what they do (a pass under way stops writing and its
// unfinished take is removed) and unwind, so that every file of the command's is either whole or
// gone, and the command exits with 128 + the signal. A second one ends the process at once, after
// removing the unfinished files the process tracks (qm/platform/files.h).

#include <string>

namespace qm::host {

// While one lives, SIGINT and SIGTERM ask the command to stop. Its end puts back the actions there
// were before and forgets a stop asked for. One at a time. [main-thread]
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The signal that asked for a stop, or 0. [any-thread]
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }
// 128 + the signal, as a shell reports a command ended by it: 130 for SIGINT, 143 for SIGTERM.
inline int StopExitStatus(int signal) { return 128 + signal; }
// "stopped by SIGINT" (or SIGTERM).
std::string StoppedBy(int signal);

}  // namespace qm::host
