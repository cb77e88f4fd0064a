#pragma once
// Polite requests to stop: SIGINT (Ctrl+C) and SIGTERM (as a log-out or a shut-down sends them).
// While a guard is up they are only recorded; the program's loops read the record, end what they
// do at their next safe point and unwind, so that nothing is left half done.

#include <csignal>
#include <string>

namespace qm::platform {

// What a stop signal that comes after the first one does.
enum class SecondStop {
  record,  // it is recorded as the first was: the program still ends at its own safe point
  end,     // the process ends at once, by the signal, after removing its unfinished files (files.h)
};

// While alive, SIGINT and SIGTERM are recorded instead of ending the process (system calls they
// interrupt are restarted), and they are not blocked; the previous handling and signal mask come
// back at destruction. Guards nest: only the outermost one acts, and the stop it recorded is
// forgotten as it ends. Made and ended on one thread. [main-thread]
class StopSignalGuard {
 public:
  explicit StopSignalGuard(SecondStop second = SecondStop::record);
  ~StopSignalGuard();
  StopSignalGuard(const StopSignalGuard&) = delete;
  StopSignalGuard& operator=(const StopSignalGuard&) = delete;

 private:
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
  sigset_t previousMask_ {};
  bool outermost_ = false;
};

// The stop signal recorded while the outermost guard is up, or 0. [any-thread]
int requestedStopSignal() noexcept;

// "SIGINT" or "SIGTERM" (or "signal N").
std::string stopSignalName(int signal);

}  // namespace qm::platform
