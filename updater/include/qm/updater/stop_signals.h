#pragma once
// Polite requests to stop (SIGTERM, SIGINT, as a log-out or a shut-down sends them) while a swap
// runs. They are only recorded; the swap stops at its next safe point as any failure does (the
// installed bundle put back, the failure status written) instead of dying between two moves.
// Either way the installed bundle stands whole at the target afterwards, so a stop ends with a
// code the swap may be run again for: the request is not spent on it.

#include "qm/platform/stop_signals.h"
#include "qm/updater/errors.h"

#include <optional>

namespace qm::updater {

// The updater puts one guard up first thing; a second stop is recorded as the first was.
using qm::platform::StopSignalGuard;
using qm::platform::requestedStopSignal;

// The failure a requested stop ends the swap with when it came after the installed bundle was
// moved, once that bundle is back at the target: unexpected_exception (retryable, as after a kill
// at the same point) "interrupted by SIGTERM; the installed bundle was put back" (or SIGINT);
// nothing when no stop was requested.
std::optional<UpdaterError> stopAfterPuttingBack();

// For the checks before the installed bundle is first moved (download, host wait, staging,
// backup): throws unexpected_exception, one of the retryable codes, "interrupted by SIGTERM
// before anything was changed" (or SIGINT), when a stop was requested.
void throwIfStopRequestedBeforeChanges();

}  // namespace qm::updater
