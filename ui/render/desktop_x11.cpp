/*
 * Reaches past SDL to the X11 display under an SDL window. x11Display asks SDL for the
 * window-manager info and yields the Display, and the X window id when asked, only for a window on
 * the X11 subsystem; otherwise null, which each function turns into an empty result or false.
 * x11XftDpi parses the server's resource string into a temporary Xrm database to read Xft.dpi,
 * x11ScreenDpi derives dots per inch from the default screen's width, and x11MoveResize sends one
 * combined move-and-resize request.
 */
#include "desktop_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace qm::ui::desktop {

namespace {

Display* x11Display(SDL_Window* window, ::Window* xwindow) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo fails unless info.version holds the SDL version the caller was compiled
  // against.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  if (xwindow) *xwindow = info.info.x11.window;
  return info.info.x11.display;
}

}  // namespace

std::optional<std::string> x11XftDpi(SDL_Window* window) {
  Display* display = x11Display(window, nullptr);
  if (!display) return std::nullopt;
  const char* resources = XResourceManagerString(display);
  if (!resources) return std::nullopt;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return std::nullopt;
  std::optional<std::string> dpi;
  char* type = nullptr;
  XrmValue value;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr && value.size > 0)
    dpi = std::string(value.addr, value.size - 1);  // the size counts the terminating zero
  XrmDestroyDatabase(database);
  return dpi;
}

std::optional<double> x11ScreenDpi(SDL_Window* window) {
  Display* display = x11Display(window, nullptr);
  if (!display) return std::nullopt;
  const int screen = DefaultScreen(display);
  const int pixels = DisplayWidth(display, screen), millimetres = DisplayWidthMM(display, screen);
  if (pixels <= 0 || millimetres <= 0) return std::nullopt;
  // 1920 pixels over 508 millimetres give 1920 * 25.4 / 508 = 96 dots per inch.
  return pixels * 25.4 / millimetres;
}

bool x11MoveResize(SDL_Window* window, int x, int y, int width, int height) {
  ::Window xwindow = 0;
  Display* display = x11Display(window, &xwindow);
  if (!display || width <= 0 || height <= 0) return false;
  // As SDL places a window: the position is that of the desktop's frame around it.
  int top = 0, left = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  // With borders top 30 and left 5, a request for (100, 200) sends (95, 170) to the X window.
  XMoveResizeWindow(display, xwindow, x - left, y - top, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Xlib buffers requests; the flush sends this one to the server at once.
  XFlush(display);
  return true;
}

}  // namespace qm::ui::desktop
