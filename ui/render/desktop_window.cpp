// The SDL side of the desktop window: the window and its surface, and the loop of events, ticks
// and redraws. Everything that needs no display is in desktop_session.cpp.

#include "desktop_loop.h"
#include "desktop_session.h"
#include "desktop_x11.h"

#include "qm/platform/time.h"
#include "qm/ui/application.h"
#include "qm/ui/pasteboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qm::ui::desktop {

namespace {

bool onWayland() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::string(driver) == "wayland";
}

// The pixels per unit of a window opened with SDL_WINDOW_ALLOW_HIGHDPI: on Wayland the scale of
// the output it stands on (for a window not yet shown, the largest output's); 1 where unknown.
double outputScale(SDL_Window* window) {
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowSizeInPixels(window, &pw, &ph);
  return w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1;
}

// What the desktop says about the pixels of the display that `probe` stands on; `wayland`: the
// scale of its output (the probe allows high resolution there).
ScaleSources scaleSources(SDL_Window* probe, bool wayland) {
  ScaleSources sources;
  if (const char* set = std::getenv("QM_WINDOW_SCALE")) sources.override = set;
  if (wayland) sources.outputScale = outputScale(probe);
  sources.xftDpi = x11XftDpi(probe);
  // On X11 the server's own figure (SDL's comes from the output's physical size, which virtual
  // and many real displays leave out).
  if (const std::optional<double> dpi = x11ScreenDpi(probe)) {
    sources.screenDpi = *dpi;
  } else {
    float ddpi = 0;
    const int display = SDL_GetWindowDisplayIndex(probe);
    if (SDL_GetDisplayDPI(display < 0 ? 0 : display, &ddpi, nullptr, nullptr) == 0) sources.screenDpi = ddpi;
  }
  return sources;
}

// Copies the picture onto the window's surface; false when SDL cannot.
bool present(SDL_Window* sdl, Bitmap& picture) {
  SDL_Surface* target = SDL_GetWindowSurface(sdl);
  if (!target) return false;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels.data(), picture.width, picture.height, 32,
                                                           picture.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!source) return false;
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  const bool ok = SDL_BlitSurface(source, nullptr, target, nullptr) == 0 && SDL_UpdateWindowSurface(sdl) == 0;
  SDL_FreeSurface(source);
  return ok;
}

// Shows pictures in a Wayland window at the output's pixels. SDL keeps a Wayland window's surface
// at the compositor's units, which the compositor would enlarge (blurred) on a scaled output; a
// renderer draws at the output's pixels. A picture `pixelsPerUnit` pixels a unit lands pixel for
// pixel where the window is on an output of that scale, and is stretched to the same size on
// screen elsewhere.
class PixelPresenter {
 public:
  PixelPresenter(SDL_Window* sdl, double pixelsPerUnit, Color background)
      : sdl_(sdl), pixelsPerUnit_(pixelsPerUnit), background_(background) {}
  ~PixelPresenter() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
  }
  PixelPresenter(const PixelPresenter&) = delete;
  PixelPresenter& operator=(const PixelPresenter&) = delete;

  bool present(Bitmap& picture) {
    if (!renderer_ && !(renderer_ = SDL_CreateRenderer(sdl_, -1, 0))) return false;
    if (!texture_ || width_ != picture.width || height_ != picture.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                   picture.height);
      if (!texture_) return false;
      width_ = picture.width;
      height_ = picture.height;
    }
    if (SDL_UpdateTexture(texture_, nullptr, picture.pixels.data(), picture.width * 4) != 0) return false;
    int units = 0, unitsHigh = 0, out = 0, outHigh = 0;
    SDL_GetWindowSize(sdl_, &units, &unitsHigh);
    if (SDL_GetRendererOutputSize(renderer_, &out, &outHigh) != 0 || units <= 0) return false;
    const double stretch = out / (units * pixelsPerUnit_);
    const SDL_Rect to{0, 0, static_cast<int>(std::lround(picture.width * stretch)),
                      static_cast<int>(std::lround(picture.height * stretch))};
    // The window's size is whole units: the pixels beyond the picture show the background.
    const auto channel = [](double v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    SDL_SetRenderDrawColor(renderer_, channel(background_.red()), channel(background_.green()),
                           channel(background_.blue()), 255);
    if (SDL_RenderClear(renderer_) != 0 || SDL_RenderCopy(renderer_, texture_, nullptr, &to) != 0) return false;
    SDL_RenderPresent(renderer_);
    return true;
  }

 private:
  SDL_Window* sdl_;
  double pixelsPerUnit_;
  Color background_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0, height_ = 0;
};

// The desktop's clipboard through SDL (which reaches X11's and Wayland's).
class SDLClipboard : public SystemClipboard {
 public:
  std::optional<std::u16string> text() override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return std::nullopt;
    std::u16string text = utf16FromUTF8(utf8);
    SDL_free(utf8);
    return text;
  }
  void setText(const std::u16string& text) override { SDL_SetClipboardText(utf8FromUTF16(text).c_str()); }
};

// The general pasteboard's string lives on the desktop's clipboard while the window runs.
struct ClipboardInUse {
  ClipboardInUse() { Pasteboard::general().setSystemClipboard(std::make_shared<SDLClipboard>()); }
  ~ClipboardInUse() { Pasteboard::general().setSystemClipboard(nullptr); }
  ClipboardInUse(const ClipboardInUse&) = delete;
  ClipboardInUse& operator=(const ClipboardInUse&) = delete;
};

// Where the desktop window stands now; false when the desktop does not say.
bool readScreen(SDL_Window* sdl, DesktopScreen* screen) {
  SDL_Rect usable;
  const int display = SDL_GetWindowDisplayIndex(sdl);
  if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return false;
  // The desktop's frame around the window (title bar, borders) must stay on the screen too.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  screen->usableX = usable.x + left;
  screen->usableY = usable.y + top;
  screen->usableWidth = usable.w - left - right;
  screen->usableHeight = usable.h - top - bottom;
  SDL_GetWindowPosition(sdl, &screen->surfaceX, &screen->surfaceY);
  // Only an X11 window can place itself; a Wayland one stays where the compositor put it.
  screen->canMove = !onWayland();
  return true;
}

// Lets SDL hear of a size that the desktop gave the window behind its back; false when the
// desktop has not given it (a window manager may refuse or be slow).
bool waitForSize(SDL_Window* sdl, int width, int height) {
  const Uint64 until = SDL_GetTicks64() + 200;
  for (;;) {
    SDL_PumpEvents();  // the events stay queued for the loop
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    if (w == width && h == height) return true;
    if (SDL_GetTicks64() >= until) return false;
    SDL_Delay(1);
  }
}

std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// SDL's video stays up from the first desktop window to the end of the process: shutting it down
// unloads the display libraries that it loaded, and their caches would then show as leaks.
// SDL leaves the signals alone, so an interrupt still ends the program.
// Left to itself, SDL falls back from a display it cannot reach to a driver that draws nowhere,
// and the window would wait for a close nobody can give: only the drivers of a desktop are tried,
// one at a time (SDL's own error text is not kept across a failed start, so the message is ours).
bool openDesktop(std::string* error) {
  static bool started = false;
  if (started) return true;
  struct Desktop {
    const char* driver;
    const char* variable;  // the display it connects to
  };
  constexpr Desktop kDesktops[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
  const std::string named = environment("SDL_VIDEODRIVER");
  std::vector<Desktop> tried;
  for (const Desktop& desktop : kDesktops) {
    if (named.empty() ? !environment(desktop.variable).empty() : named == desktop.driver) tried.push_back(desktop);
  }
  const auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (tried.empty() && !named.empty()) {
    return fail("SDL_VIDEODRIVER=" + named + " shows no window on a desktop (x11 or wayland do)");
  }
  if (tried.empty()) return fail("no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::string unreachable;
  for (const Desktop& desktop : tried) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, desktop.driver, SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return started = true;
    const std::string display = environment(desktop.variable);
    unreachable += std::string(unreachable.empty() ? "" : ", nor ") + "the display \"" +
                   (display.empty() ? "(default)" : display) + "\" (" + desktop.variable + ")";
  }
  return fail("cannot reach " + unreachable + " to show the window on");
}

bool runDesktopWindow(Window& window, const DesktopWindowOptions& options, std::string* error) {
  const auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
    return false;
  };
  const auto log = [&](const std::string& line) {
    if (options.log)
      options.log(line);
    else
      std::fprintf(stderr, "%s\n", line.c_str());
  };
  if (!openDesktop(error)) return false;

  // The scale of the display comes from a hidden window on it; the window itself then opens
  // centred at its size in pixels. On Wayland it counts in the compositor's units and allows high
  // resolution, and its picture goes to the output's pixels as they are (PixelPresenter).
  const bool wayland = onWayland();
  const Uint32 highResolution = wayland ? SDL_WINDOW_ALLOW_HIGHDPI : 0;
  double scale = std::min(options.scale, 8.0);
  double pixelsPerUnit = 1;
  if (!(scale > 0) || wayland) {
    SDL_Window* probe = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1, 1,
                                         SDL_WINDOW_HIDDEN | highResolution);
    if (!probe) return fail("cannot open a desktop window");
    if (wayland) pixelsPerUnit = outputScale(probe);
    if (!(scale > 0)) {
      const ScaleChoice choice = chooseScale(scaleSources(probe, wayland));
      if (!choice.note.empty()) log(choice.note);
      scale = choice.scale;
    }
    SDL_DestroyWindow(probe);
  }
  DesktopSession session(window, options, scale, pixelsPerUnit);
  const DesktopLayout* layout = &session.layout();
  SDL_Window* sdl =
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       session.units(layout->pixelWidth()), session.units(layout->pixelHeight()),
                       SDL_WINDOW_SHOWN | highResolution);
  if (!sdl) return fail("cannot open a desktop window");
  std::optional<PixelPresenter> pixelPresenter;
  if (wayland) pixelPresenter.emplace(sdl, pixelsPerUnit, options.background.withAlpha(1));
  if (!Application::shared().keyWindow()) window.makeKeyWindow();
  SDL_StartTextInput();
  ClipboardInUse clipboard;
  const auto followScreen = [&] {
    DesktopScreen screen;
    if (readScreen(sdl, &screen))
      session.setScreen(screen);
    else
      window.setVisibleScreenRect(std::nullopt);
  };
  followScreen();

  bool announced = false;
  DesktopLoopHooks hooks;
  hooks.now = [] { return qm::platform::currentTimeSeconds(); };
  hooks.closeRequested = [&] { return session.closeRequested(); };
  hooks.pictureGeneration = [&] { return session.pictureGeneration(); };
  hooks.tick = [&] { return !options.onTick || options.onTick(); };
  hooks.waitForEvents = [&](double seconds) {
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, std::max(0, static_cast<int>(std::ceil(seconds * 1000))))) return;
    followScreen();  // the person may have moved the window
    session.handle(event);
    while (!session.closeRequested() && SDL_PollEvent(&event)) session.handle(event);
    session.endBatch();
  };
  hooks.draw = [&] {
    // The surface grows and shrinks with the popovers beside the window; where it grows on the
    // left or at the top, the desktop window moves by as much, so that the window stays where it
    // is. The new picture is ready first; the move and the resize go to the desktop as one
    // request, and the picture follows at once.
    const int left = layout->left, top = layout->top;
    const bool relaid = session.refreshLayout();
    Bitmap picture = session.render();
    if (relaid) {
      int x = 0, y = 0;
      SDL_GetWindowPosition(sdl, &x, &y);
      x -= static_cast<int>(std::lround((layout->left - left) / pixelsPerUnit));
      y -= static_cast<int>(std::lround((layout->top - top) / pixelsPerUnit));
      const int w = session.units(layout->pixelWidth()), h = session.units(layout->pixelHeight());
      const bool moves = layout->left != left || layout->top != top;
      if (!moves || !x11MoveResize(sdl, x, y, w, h) || !waitForSize(sdl, w, h)) {
        SDL_SetWindowSize(sdl, w, h);
        if (moves) SDL_SetWindowPosition(sdl, x, y);
      }
    }
    if (!(pixelPresenter ? pixelPresenter->present(picture) : present(sdl, picture)))
      return fail("cannot draw the desktop window");
    if (!announced) {
      announced = true;
      std::string line = "desktop window \"" + options.title + "\": " + number(layout->windowSize.width) + "x" +
                         number(layout->windowSize.height) + " points at scale " + number(scale);
      if (layout->stripHeight > 0) line += ", strip " + number(layout->stripHeight) + " points below";
      log(line);
    }
    return true;
  };
  const bool ok = runDesktopLoop(hooks, options.tickSeconds);
  SDL_StopTextInput();
  pixelPresenter.reset();  // the renderer goes before its window
  SDL_DestroyWindow(sdl);
  return ok;
}

}  // namespace qm::ui::desktop
