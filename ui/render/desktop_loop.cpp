#include "desktop_loop.h"

#include <algorithm>
#include <optional>

namespace qm::ui::desktop {

bool runDesktopLoop(const DesktopLoopHooks& hooks, double tickSeconds) {
  const double tick = tickSeconds > 0 ? tickSeconds : 0.030;
  double nextTick = hooks.now() + tick;
  std::optional<std::uint64_t> drawn;  // the change count the screen shows
  while (!hooks.closeRequested()) {
    const std::uint64_t generation = hooks.pictureGeneration();
    if (generation != drawn) {
      if (!hooks.draw()) return false;
      // Read again: the work done while drawing (layout) is in the picture.
      drawn = hooks.pictureGeneration();
    }
    hooks.waitForEvents(std::max(0.0, nextTick - hooks.now()));
    if (hooks.closeRequested()) break;
    const double now = hooks.now();
    if (now >= nextTick) {
      if (hooks.tick && !hooks.tick()) break;
      nextTick = nextTick + tick > now ? nextTick + tick : now + tick;  // late ticks are not caught up
    }
  }
  return true;
}

}  // namespace qm::ui::desktop
