#pragma once
// The desktop window without the display (renderer internal): where each pixel belongs, SDL
// events turned into toolkit events and dispatched to the window or the strip, and the
// picture of the whole desktop window. desktop_window.cpp adds the SDL window and the loop.

#include "qm/ui/desktop_window.h"
#include "qm/ui/image.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::ui::desktop {

// The desktop window's pixels: the window's picture with the strip below it, and room around
// both for the windows that the window shows beside it (popovers) while they stand outside it.
// The room is in whole pixels, so that the window's pixels stay where they are on the screen when
// the surface grows on the left or at the top and the desktop window moves by as much.
struct DesktopLayout {
  Size windowSize;         // points
  double scale = 2.0;      // pixels per point
  double stripHeight = 0;  // points; 0 without buttons
  double stripWidth = 0;   // points the buttons need
  // The window's top left lies `left` pixels right of the surface's left edge and `top` pixels
  // below its top; `right` and `bottom` pixels lie beyond the window and the strip.
  int left = 0, top = 0, right = 0, bottom = 0;
  // The frames of the windows beside the window (window points): above everything else.
  std::vector<Rect> overlays;

  double width() const { return std::max(windowSize.width, stripWidth); }
  int pixelWidth() const;
  int pixelHeight() const;
  // The part of the window's coordinates that the surface shows.
  Rect area() const;

  enum class Region { Window, Strip };
  struct Hit {
    Region region;
    Point point;  // in the region's own points, origin lower left
  };
  // The region of a pixel position (the strip's rows under the window belong to the strip where
  // no overlay covers them; every other pixel to the window), and the point there.
  Hit locate(double pixelX, double pixelY) const;
  // A pixel position in a region's points, also outside the region (drags leave it).
  Point pointIn(Region region, double pixelX, double pixelY) const;
};

// Where the desktop window stands, in the desktop's units (y downwards), as the desktop tells: pixels
// on X11, the compositor's units on Wayland (see DesktopSession).
struct DesktopScreen {
  int usableX = 0, usableY = 0, usableWidth = 0, usableHeight = 0;  // where windows may stand
  int surfaceX = 0, surfaceY = 0;  // the surface's top left
  // False where the desktop places windows and keeps their place to itself (Wayland), so that
  // the surface position above is a guess: popovers then stay within the window's width and
  // below its top, and the surface grows only downwards.
  bool canMove = true;
};

// What the desktop tells about its pixels, for the scale of the desktop window.
struct ScaleSources {
  std::optional<std::string> override;  // QM_WINDOW_SCALE, when set
  std::optional<std::string> xftDpi;    // the Xft.dpi resource of the X display, when set
  double screenDpi = 0;                 // the screen's dots per inch; 0 when unknown
  double outputScale = 0;               // Wayland: the output's pixels per unit of the compositor; 0 elsewhere
};
struct ScaleChoice {
  double scale = 1;
  std::string note;  // a line for the log when the override was ignored, else ""
};
// Pixels per point: QM_WINDOW_SCALE when it is a number from 1 to 4 in halves; else, on Wayland,
// the output's scale (so that a point is as large as a unit of the compositor); else Xft.dpi,
// else the screen's dots per inch, over 96; each in halves from 1 to 4; else 1.
ScaleChoice chooseScale(const ScaleSources& sources);

// SDL modifier state to toolkit flags (the mapping in desktop_window.h).
uint32_t modifierFlagsFromSDL(uint16_t mod);
// The positional key code of a key; 0 for keys without one.
uint16_t keyCodeFromScancode(SDL_Scancode scancode);

// Turns SDL key and text-input events into key events. A key that types text is held until its
// text arrives (SDL sends the text as a separate event right after the key) and goes out as one
// key-down carrying the text; a held key whose text never comes was taken by an input method or
// is a dead key, and is dropped at the end of the batch. Text without a held key (committed
// input-method text) goes out on its own.
class KeyTranslator {
 public:
  // The events ready after `event` (key down/up or text input; others give nothing).
  std::vector<Event> feed(const SDL_Event& event);
  // The end of a batch of events: forgets a held key and any text still expected.
  void flush();

 private:
  std::optional<SDL_Keysym> held_;
  bool swallowText_ = false;  // a key with Command or Control went out; its text is not typing
};

// One desktop window's state: the window, the strip (a toolkit window of its own, with one button
// per strip button), the routing of presses and drags, and the close request.
//
// The desktop counts in units (mouse positions, the screen, the window's size): pixels on X11; on
// Wayland the compositor's units, `pixelsPerUnit` (the output's scale) pixels of the picture each,
// so that the picture reaches the output pixel for pixel.
class DesktopSession {
 public:
  DesktopSession(Window& window, const DesktopWindowOptions& options, double scale, double pixelsPerUnit = 1);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // [main-thread]
  void handle(const SDL_Event& event);
  // After the last event of a batch. [main-thread]
  void endBatch();

  bool closeRequested() const { return closeRequested_; }
  void requestClose() { closeRequested_ = true; }

  const DesktopLayout& layout() const { return layout_; }
  // The units that `pixels` of the picture take, rounded up so that the whole picture shows.
  int units(int pixels) const;
  // Follows the window's size and the windows it shows beside it; true when the surface's size or
  // the window's place in it changed.
  bool refreshLayout();
  // Tells the window which part of the screen it and its popovers may cover. [main-thread]
  void setScreen(const DesktopScreen& screen);
  // The whole desktop window's picture at the layout's pixel size; the window and the strip
  // count as drawn.
  Bitmap render();
  // The change count of all the picture shows: the window, its popovers, the strip, and the
  // desktop asking for the picture again (an expose). [main-thread]
  std::uint64_t pictureGeneration();

  Window& stripWindow() { return *strip_; }

 private:
  void dispatchKey(const Event& event);
  void sendToWindow(const Event& event);
  void sendToRegion(DesktopLayout::Region region, const Event& event);
  uint32_t currentModifiers() const;
  void mouseButton(const SDL_MouseButtonEvent& button, bool down);
  void mouseMotion(const SDL_MouseMotionEvent& motion);
  Point pixelOf(int unitX, int unitY) const;
  void buildStrip();

  Window& window_;
  const DesktopWindowOptions& options_;
  DesktopLayout layout_;
  double pixelsPerUnit_;
  std::shared_ptr<Window> strip_;
  std::shared_ptr<Object> stripTarget_;
  KeyTranslator keys_;
  std::optional<DesktopLayout::Region> pressRegion_;  // the region that took the press held now
  Point lastPixel_;
  bool closeRequested_ = false;
  std::uint64_t exposures_ = 0;
};

}  // namespace qm::ui::desktop
