#include "qm/platform/stop_signals.h"

#include <pthread.h>

#include <atomic>

#include "qm/platform/files.h"

namespace qm::platform {

namespace {

std::atomic<int> gStopSignal{0};
int gGuardDepth = 0;  // guards alive; they are made on one thread
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

extern "C" void recordStopSignal(int signal) { gStopSignal.store(signal); }

// Async-signal-safe: an atomic exchange, and for a second signal unlink, sigaction and raise.
extern "C" void recordStopSignalOrEnd(int signal) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, signal)) return;
  // Asked twice: nothing more is waited for. Both signals are blocked while this runs, so the
  // raise lands, with the default action, as soon as the handler returns.
  removeUnfinishedFiles();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

StopSignalGuard::StopSignalGuard(SecondStop second) {
  // Only the outermost guard acts: an inner one must not forget a stop that came meanwhile.
  if (gGuardDepth++ > 0) return;
  gStopSignal.store(0);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  struct sigaction action {};
  action.sa_handler = second == SecondStop::end ? &recordStopSignalOrEnd : &recordStopSignal;
  action.sa_flags = SA_RESTART;
  action.sa_mask = stops;
  ::sigaction(SIGTERM, &action, &previousTerm_);
  ::sigaction(SIGINT, &action, &previousInt_);
  // A stop that was sent while these signals were blocked (by whoever started us) is delivered,
  // and so recorded, as they are unblocked here.
  ::pthread_sigmask(SIG_UNBLOCK, &stops, &previousMask_);
  outermost_ = true;
}

StopSignalGuard::~StopSignalGuard() {
  --gGuardDepth;
  if (!outermost_) return;
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  // The stop belonged to what the guard covered: nothing after it may still act on it.
  gStopSignal.store(0);
}

int requestedStopSignal() noexcept { return gStopSignal.load(); }

std::string stopSignalName(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

}  // namespace qm::platform
