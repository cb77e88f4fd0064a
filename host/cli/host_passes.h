// The host's own passes over a clip on the timeline: LOAD (an analysis pass) and RENDER (a render
// pass), each on a host thread of its own while the main thread keeps turning the host's loop.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "AAX_IHostProcessor.h"
#include "QuillomancerStoreClient.h"
#include "qm/host/fake_runtime.h"
#include "qm/host/wav_file.h"

namespace qm::host::cli {

// The host's own passes over the timeline selection [from, to) of a clip, one at a time.
class HostPasses {
 public:
  explicit HostPasses(AAX_IHostProcessor* processor) : processor_(processor) {}
  // Waits for a pass still running (one that never ends keeps waiting: see Finish).
  ~HostPasses() { Join(); }
  HostPasses(const HostPasses&) = delete;
  HostPasses& operator=(const HostPasses&) = delete;

  // LOAD: an analysis pass. False while another pass runs.
  // The clip's frames are read from its file for each window the pass hands over, so a pass holds
  // no more of the clip than one window. A window that cannot be read abandons the pass before
  // its end is announced: the plug-in never goes on with part of the selection (Join says why).
  bool StartAnalysis(std::shared_ptr<const qm::host::WavClip> clip, int64_t from, int64_t to);
  // Either pass ends early, its take unwritten, once the command is asked to stop
  // (qm/host/stop_signals.h); Join then answers "stopped".
  // RENDER: a render pass into one output channel, each window written to `file` as it comes.
  bool StartRender(std::shared_ptr<const qm::host::WavClip> clip, int64_t from, int64_t to, std::string file);
  bool Running() const { return worker_.joinable() && !finished_.load(); }
  // Waits for the pass; answers what went wrong reading the clip or writing a render (empty
  // otherwise).
  std::string Join();
  // Calls `turn` (a turn of the host's loop) until the pass has ended, then answers as Join does.
  // A pass still running after `seconds` is left to run and answered "LOAD did not end within
  // N s" (or RENDER): it is then Stuck.
  std::string Finish(const std::function<void()>& turn, double seconds);
  // A pass did not end within its time (and has not been joined since). It may still be inside
  // the plug-in, which must then not be torn down under it.
  bool Stuck() const { return stuck_; }

 private:
  // Runs `pass` on the host thread; false while another pass runs.
  bool Start(const char* name, std::function<void()> pass);

  AAX_IHostProcessor* processor_;
  std::thread worker_;
  std::atomic<bool> finished_{false};
  std::string name_;  // of the pass started last: LOAD or RENDER
  std::string error_;
  bool stuck_ = false;
};

// A clip on the host's timeline and the selection [from, to) of it that a pass takes.
struct ClipSelection {
  std::shared_ptr<const qm::host::WavClip> clip;
  int64_t from = 0, to = 0;
};

// What the host's LOAD selects. In Voice Change the plug-in learns the voice from one LOAD and
// re-voices the performance of the next: while it waits for the voice, LOAD selects the voice
// clip; otherwise, and outside Voice Change, the performance. A host with no voice clip of its
// own gives the performance for both. Every LOAD of the headless session and of the desktop
// window's strip starts here.
class TimelineLoads {
 public:
  TimelineLoads(ClipSelection performance, ClipSelection voice)
      : performance_(std::move(performance)), voice_(std::move(voice)) {}

  // Whether the plug-in takes the next LOAD as the voice: the window is in Voice Change (the mode
  // it hands the plug-in) and the plug-in holds no voice. It holds one from the LOAD that ends in
  // "voice captured", and keeps it through the performance's LOAD while that is under way, is
  // refused (too short or too long) or has its takes made. [main-thread]
  bool WaitsForVoice(const QuillomancerStoreClient& store) const;
  // Selects the next LOAD's clip on the host's transport and starts the analysis pass over it.
  // The selection taken, or null when the pass could not start (another one runs). [main-thread]
  const ClipSelection* Start(HostPasses& passes, const QuillomancerStoreClient& store,
                             qm::host::FakeTransport& transport);
  const ClipSelection& Performance() const { return performance_; }

 private:
  ClipSelection performance_, voice_;
  bool performanceOfVoiceChange_ = false;  // the last LOAD took the performance in Voice Change
};

}  // namespace qm::host::cli
