#include "qm/host/stop_signals.h"

#include <atomic>
#include <csignal>
#include <iterator>

#include "qm/platform/files.h"

namespace qm::host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");
struct sigaction gPrevious[2];

// Async-signal-safe: an atomic store, and for a second signal unlink, sigaction and raise.
void OnStopSignal(int signal) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, signal)) return;
  // Asked twice: nothing more is waited for. The signal is blocked while this runs, so the raise
  // lands, with the default action, as soon as the handler returns.
  qm::platform::removeUnfinishedFiles();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

}  // namespace

StopSignals::StopSignals() {
  gStopSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  // Calls under way go on: the loops notice the stop within their own short waits.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &gPrevious[i], nullptr);
  gStopSignal = 0;
}

int StopSignal() { return gStopSignal.load(); }

std::string StoppedBy(int signal) {
  if (signal == SIGINT) return "stopped by SIGINT";
  if (signal == SIGTERM) return "stopped by SIGTERM";
  return "stopped by signal " + std::to_string(signal);
}

}  // namespace qm::host
