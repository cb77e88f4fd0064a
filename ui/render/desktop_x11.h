#pragma once
// What the desktop window asks of X11 directly, where SDL does not say (renderer internal). Kept
// apart so that Xlib's macros (None, Bool, Status, ...) stay out of every other file.

#include <SDL.h>

#include <optional>
#include <string>

namespace qm::ui::desktop {

// The Xft.dpi resource of the X display that `window` is on (the desktop's choice of text size);
// none when the window is not on X11 or the desktop does not set it.
std::optional<std::string> x11XftDpi(SDL_Window* window);

// The horizontal dots per inch of the X screen that `window` is on, as the server reports its
// size in pixels and millimetres; none when the window is not on X11 or the size is unknown.
std::optional<double> x11ScreenDpi(SDL_Window* window);

// Moves the window's top left to (x, y) and gives it a new size in one request, so that the
// desktop shows neither the move without the resize nor the other way round. False when the
// window is not on X11 (nothing is done then).
bool x11MoveResize(SDL_Window* window, int x, int y, int width, int height);

}  // namespace qm::ui::desktop
