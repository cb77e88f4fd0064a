/*
 * Turns a recorded stop request into an updater failure. Both functions read
 * requestedStopSignal(): a zero result returns nothing, and any other value yields an
 * unexpectedException whose detail names the signal and says how far the swap got.
 */
#include "qm/updater/stop_signals.h"

#include <string>

namespace qm::updater {

namespace {

std::string interruptedBy(int signal) { return "interrupted by " + qm::platform::stopSignalName(signal); }

}  // namespace

std::optional<UpdaterError> stopAfterPuttingBack() {
  const int signal = requestedStopSignal();
  if (signal == 0) return std::nullopt;
  return UpdaterError(UpdaterErrorCode::unexpectedException,
                      interruptedBy(signal) + "; the installed bundle was put back");
}

void throwIfStopRequestedBeforeChanges() {
  const int signal = requestedStopSignal();
  if (signal == 0) return;
  throw UpdaterError(UpdaterErrorCode::unexpectedException, interruptedBy(signal) + " before anything was changed");
}

}  // namespace qm::updater
