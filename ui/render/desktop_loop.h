#pragma once
// The desktop window's loop without the display (renderer internal): when to run the tick, when
// to wait for events and for how long, and when to draw. The picture is drawn once at the start
// and then only when its change count moved (a view marked as needing display, a layer changed,
// a child window opened or closed, a resize, an expose from the desktop): a window at rest costs
// its ticks and nothing else. desktop_window.cpp runs it with SDL and the platform clock; tests
// run it with a clock of their own.

#include <cstdint>
#include <functional>

namespace qm::ui::desktop {

struct DesktopLoopHooks {
  // Seconds on a steady clock.
  std::function<double()> now;
  // Waits at most `seconds` for events from the desktop and handles those that came.
  std::function<void(double seconds)> waitForEvents;
  // The timer work, about every tick; false ends the loop.
  std::function<bool()> tick;
  // The change count of everything the picture shows (see Window::displayGeneration).
  std::function<std::uint64_t()> pictureGeneration;
  // Draws the picture and puts it on the screen; false when that failed (the loop ends).
  std::function<bool()> draw;
  // True once the person asked to close the window.
  std::function<bool()> closeRequested;
};

// Runs until a close is requested, a tick returns false or drawing fails; false only for the
// last. Ticks come every `tickSeconds` (late ones are not caught up) whatever else happens.
// [main-thread]
bool runDesktopLoop(const DesktopLoopHooks& hooks, double tickSeconds);

}  // namespace qm::ui::desktop
