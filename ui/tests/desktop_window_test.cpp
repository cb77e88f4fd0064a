// The desktop window without a display: SDL events as the desktop sends them go into the session,
// and what the toolkit window (or the strip) receives is checked, with the y flip and the scale.

#include "desktop_session.h"

#include "qm/ui/button.h"
#include "qm/ui/popover.h"
#include "qm/ui/text_measurer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qm::ui;
using namespace qm::ui::desktop;

namespace {

// Accepts first responder and stores every mouse, key and flags event it is handed, in arrival
// order, so a test can compare the exact sequence and contents the session delivered; tests clear
// `events` between cases.
struct Recorder : View {
  using View::View;
  // Returning true is what lets `window.makeFirstResponder(recorder.get())` take it, so key events
  // reach this view.
  bool acceptsFirstResponder() const override { return true; }
  void mouseDown(const Event& e) override { events.push_back(e); }
  void mouseDragged(const Event& e) override { events.push_back(e); }
  void mouseUp(const Event& e) override { events.push_back(e); }
  void rightMouseDown(const Event& e) override { events.push_back(e); }
  void keyDown(const Event& e) override { events.push_back(e); }
  void keyUp(const Event& e) override { events.push_back(e); }
  void flagsChanged(const Event& e) override { events.push_back(e); }
  std::vector<Event> events;
};

// The event starts value-initialised, so every field not set here is zero; `state` is set to match
// `type` so the press and release forms agree.
SDL_Event key(bool down, SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  return e;
}

// Copying at most size - 1 bytes leaves the last byte zero from the value-initialisation, so the
// text is always terminated; a longer string is cut short.
SDL_Event text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

// Positions are in the desktop's units, measured from the top of the surface; `clicks` is 1 so
// each press counts as a single click.
SDL_Event button(bool down, int x, int y, uint8_t which = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = 1;
  return e;
}

// Only the left-button mask is set when held, so with `leftHeld` the motion is expected to arrive
// as a drag rather than a plain move.
SDL_Event motion(int x, int y, bool leftHeld) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
  return e;
}

// The cast is needed because the event id field is 8 bits wide.
SDL_Event windowEvent(SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(id);
  return e;
}

// A 200 x 100 window whose content is one recording view, and a session around it.
struct Desktop : ::testing::Test {
  // The defaults give 2 picture pixels per point and 1 pixel per desktop unit. LOAD's shortcut is
  // `kF1FunctionKey + 4`, which is labelled F5 below; RENDER's is Command+r. Each action appends a
  // letter to `pressed`, so both order and count are checked. `seen` counts what the session
  // reports through `onEvent`.
  explicit Desktop(double scale = 2, double pixelsPerUnit = 1) : window(Rect{0, 0, 200, 100}) {
    recorder = std::make_shared<Recorder>(Rect{0, 0, 200, 100});
    window.setContentView(recorder);
    window.makeFirstResponder(recorder.get());
    options.buttons.push_back({"LOAD", {std::u16string(1, kF1FunctionKey + 4)}, [this] { pressed += "L"; }});
    options.buttons.push_back({"RENDER", {u"r", kModifierCommand}, [this] { pressed += "R"; }});
    options.onEvent = [this](const Event&) { ++seen; };
    session = std::make_unique<DesktopSession>(window, options, scale, pixelsPerUnit);
  }
  // A press and release at the middle of the strip button `index`, in pixels.
  void clickStripButton(size_t index, int releaseDx = 0, int releaseDy = 0) {
    // The frame is in the strip's own points, with y up from the strip's bottom. The pixel row
    // flips it below the 100-point window: with scale 2 and a midY of 10, the row is (100 +
    // kStripHeight - 10) * 2. This assumes the window's top left is at the surface's origin, with
    // no popover offset.
    const Rect f = session->stripWindow().contentView()->subviews().at(index)->frame();
    const double s = session->layout().scale;
    const int x = static_cast<int>(f.midX() * s);
    const int y = static_cast<int>((100 + kStripHeight - f.midY()) * s);
    session->handle(button(true, x, y));
    session->handle(button(false, x + releaseDx, y + releaseDy));
  }
  // `endBatch` closes the group as the loop would after draining a queue; the key tests rely on a
  // key and its text inside one batch coming out as one KeyDown.
  void feed(std::initializer_list<SDL_Event> events) {
    for (const auto& e : events) session->handle(e);
    session->endBatch();
  }

  ScopedTextMeasurer measurer{std::make_shared<FixedWidthTextMeasurer>()};
  Window window;
  std::shared_ptr<Recorder> recorder;
  DesktopWindowOptions options;
  std::unique_ptr<DesktopSession> session;
  std::string pressed;
  int seen = 0;
};

// `scale` is picture pixels per point, while the mouse positions come in desktop units.
struct MouseCase {
  double scale;
  double pixelsPerUnit = 1;  // the desktop's mouse positions are in units of this many pixels (Wayland)
};

struct DesktopAtScale : Desktop, ::testing::WithParamInterface<MouseCase> {
  DesktopAtScale() : Desktop(GetParam().scale, GetParam().pixelsPerUnit) {}
};

TEST_P(DesktopAtScale, PressDragAndReleaseArriveFlippedAndInPoints) {
  // Desktop units per point: with scale 3 and 2 pixels per unit, s is 1.5, so point 20 is fed as
  // unit 30. Every position used here times each s is a whole number, so the truncation in `px`
  // loses nothing.
  const double s = GetParam().scale / GetParam().pixelsPerUnit;
  const auto px = [s](double points) { return static_cast<int>(points * s); };
  feed({button(true, px(20), px(10)), motion(px(30), px(40), true), motion(px(60), px(120), true),
        button(false, px(60), px(120))});
  ASSERT_EQ(recorder->events.size(), 4u);
  EXPECT_EQ(recorder->events[0].type, EventType::LeftMouseDown);
  // The press at y 10 from the top of a 100-point window arrives at y 100 - 10 = 90 in the
  // window's bottom-up points.
  EXPECT_EQ(recorder->events[0].locationInWindow, (Point{20, 90}));
  EXPECT_EQ(recorder->events[1].type, EventType::LeftMouseDragged);
  EXPECT_EQ(recorder->events[1].locationInWindow, (Point{30, 60}));
  // Dragged over the strip: still the window's drag, in the window's points (below its bottom).
  EXPECT_EQ(recorder->events[2].locationInWindow, (Point{60, -20}));
  EXPECT_EQ(recorder->events[3].type, EventType::LeftMouseUp);
  EXPECT_EQ(recorder->events[3].locationInWindow, (Point{60, -20}));
  // A drag that ends over the strip must not trigger a strip button.
  EXPECT_TRUE(pressed.empty());
}

// The first three cases have one pixel per unit; (2, 2) gives s = 1, (3, 2) gives 1.5 and (4, 2)
// gives 2.
INSTANTIATE_TEST_SUITE_P(Scales, DesktopAtScale,
                         ::testing::Values(MouseCase{1}, MouseCase{2}, MouseCase{3}, MouseCase{2, 2}, MouseCase{3, 2},
                                           MouseCase{4, 2}));

// A 2x output: the desktop counts in units of 2 pixels, the picture in pixels.
struct DesktopOnScaledOutput : Desktop {
  DesktopOnScaledOutput() : Desktop(2, 2) {}
};

TEST_F(DesktopOnScaledOutput, TheScreenIsInUnits) {
  // The usable size and the surface position are in desktop units.
  session->setScreen(DesktopScreen{.usableWidth = 1200, .usableHeight = 800, .surfaceX = 100, .surfaceY = 50});
  // The window's top is at y 100, and the surface is 50 units below the screen's top, so the
  // screen's top is at 150 and its bottom at 150 - 800 = -650; x is -surfaceX.
  EXPECT_EQ(window.visibleScreenRect(), (Rect{-100, -650, 1200, 800}));  // a unit is a point here
}

// `units` rounds the pixels up to whole units: 301 / 2 = 150.5 gives 151, 300 / 1.5 gives 200, and
// a single pixel still takes one unit.
TEST(DesktopUnits, TheWindowTakesWholeUnitsEnoughForThePicture) {
  Window window(Rect{0, 0, 200, 100});
  const DesktopWindowOptions options;
  struct Case {
    double pixelsPerUnit;
    int pixels, units;
  };
  for (const Case c : {Case{1, 301, 301}, Case{2, 301, 151}, Case{1.5, 300, 200}, Case{2, 1, 1}})
    EXPECT_EQ(DesktopSession(window, options, 2, c.pixelsPerUnit).units(c.pixels), c.units) << c.pixels;
}

TEST_F(Desktop, StripLiesBelowTheWindowAndItsButtonsAct) {
  const auto& layout = session->layout();
  EXPECT_EQ(layout.pixelHeight(), static_cast<int>((100 + kStripHeight) * 2));
  // Pixel row 199 is the window's last row at scale 2. The row's top edge maps to 100 - 199 / 2 =
  // 0.5 points, and x 10 maps to 5.
  EXPECT_EQ(layout.locate(10, 199).region, DesktopLayout::Region::Window);
  EXPECT_EQ(layout.locate(10, 199).point, (Point{5, 0.5}));
  // Row 200 = 100 points * 2 is the strip's first row, and it sits at the strip's top, y =
  // kStripHeight.
  EXPECT_EQ(layout.locate(10, 200).region, DesktopLayout::Region::Strip);
  EXPECT_EQ(layout.locate(10, 200).point, (Point{5, kStripHeight}));
  // Rows right of a narrow window still belong to it (no strip there).
  EXPECT_EQ(layout.locate(1000, 10).region, DesktopLayout::Region::Window);

  // RENDER, then LOAD, gives "RL". Strip clicks reach neither the window's responder nor
  // `onEvent`.
  clickStripButton(1);
  clickStripButton(0);
  EXPECT_EQ(pressed, "RL");
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_EQ(seen, 0);
  // Released off the button (up in the window): no action, and the window hears nothing.
  clickStripButton(0, 0, -120);
  EXPECT_EQ(pressed, "RL");
  EXPECT_TRUE(recorder->events.empty());
  // Pressed in the window and released on a button: the window's release, not the button's.
  const Rect load = session->stripWindow().contentView()->subviews().at(0)->frame();
  // The press at pixel (20, 20) is inside the window. The release at row 250 lies past row 200 in
  // the strip, over LOAD, yet the window keeps it because it owned the press.
  feed({button(true, 20, 20), button(false, static_cast<int>(load.midX() * 2), 250)});
  EXPECT_EQ(pressed, "RL");
  ASSERT_EQ(recorder->events.size(), 2u);
  EXPECT_EQ(recorder->events[1].type, EventType::LeftMouseUp);
}

// F5 acts as LOAD. Ctrl+R with Caps Lock acts as RENDER. A plain r together with its text reaches
// the window as one "r". Right Ctrl+Q only requests closing: the event count stays at 1.
TEST_F(Desktop, ShortcutsAndTheQuitKeyAreTakenBeforeTheWindow) {
  const uint16_t caps = KMOD_CAPS;
  feed({key(true, SDLK_F5, SDL_SCANCODE_F5)});
  feed({key(true, SDLK_r, SDL_SCANCODE_R, KMOD_LCTRL | caps)});  // Caps Lock does not matter
  feed({key(true, SDLK_r, SDL_SCANCODE_R), text("r")});           // plain r is typing
  EXPECT_EQ(pressed, "LR");
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].characters, u"r");
  EXPECT_FALSE(session->closeRequested());
  feed({key(true, SDLK_q, SDL_SCANCODE_Q, KMOD_RCTRL)});
  EXPECT_TRUE(session->closeRequested());
  EXPECT_EQ(recorder->events.size(), 1u);
}

TEST_F(Desktop, TheCloseBoxAndAQuitCloseIt) {
  feed({windowEvent(SDL_WINDOWEVENT_CLOSE)});
  EXPECT_TRUE(session->closeRequested());
  // A second session over the same window shows that SDL_QUIT alone, with no `endBatch`, is
  // enough.
  DesktopSession second(window, options, 2);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  second.handle(quit);
  EXPECT_TRUE(second.closeRequested());
}

// Each inner vector is handled and then ended as its own batch; across all of them exactly one
// KeyDown is expected.
struct KeyCase {
  const char* name;
  std::vector<std::vector<SDL_Event>> batches;
  std::u16string characters, ignoring;
  uint16_t keyCode;
  uint32_t flags;  // all modifier flags, pad and function markers included
};

TEST_F(Desktop, KeysAndTypedTextReachTheFirstResponderOnce) {
  const std::vector<KeyCase> cases = {
      {"letter", {{key(true, SDLK_a, SDL_SCANCODE_A), text("a")}}, u"a", u"a", 0, 0},
      {"shifted letter", {{key(true, SDLK_b, SDL_SCANCODE_B, KMOD_LSHIFT), text("B")}}, u"B", u"B", 11,
       kModifierShift},
      {"caps lock", {{key(true, SDLK_a, SDL_SCANCODE_A, KMOD_CAPS), text("A")}}, u"A", u"a", 0, kModifierCapsLock},
      {"Ctrl is Command", {{key(true, SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL)}}, u"z", u"z", 6, kModifierCommand},
      {"Ctrl+Shift", {{key(true, SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LSHIFT)}}, u"Z", u"Z", 6,
       kModifierCommand | kModifierShift},
      {"Super is Control, its text not typed", {{key(true, SDLK_a, SDL_SCANCODE_A, KMOD_LGUI), text("a")}}, u"a",
       u"a", 0, kModifierControl},
      {"Alt is Option", {{key(true, SDLK_e, SDL_SCANCODE_E, KMOD_LALT), text("\xE2\x82\xAC")}}, u"\u20AC", u"e", 14,
       kModifierOption},
      {"dead key then letter",
       {{key(true, SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE)}, {key(true, SDLK_e, SDL_SCANCODE_E), text("\xC3\xA9")}},
       u"\u00E9", u"e", 14, 0},
      {"input-method text", {{text("\xE6\x97\xA5\xE6\x9C\xAC")}}, u"\u65E5\u672C", u"\u65E5\u672C", 0, 0},
      {"outside the BMP", {{text("\xF0\x9F\x98\x80")}}, u"\U0001F600", u"\U0001F600", 0, 0},
      {"backspace", {{key(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)}}, u"\u007F", u"\u007F", 51, 0},
      {"return", {{key(true, SDLK_RETURN, SDL_SCANCODE_RETURN)}}, u"\r", u"\r", 36, 0},
      {"left arrow", {{key(true, SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LSHIFT)}}, u"\uF702", u"\uF702", 123,
       kModifierShift | kModifierNumericPad | kModifierFunction},
      {"F12", {{key(true, SDLK_F12, SDL_SCANCODE_F12)}}, u"\uF70F", u"\uF70F", 111, kModifierFunction},
  };
  // The dead key's first batch, a key with no text, must produce nothing. The second batch's key
  // and composed text make the one event. Text with no key, as from an input method, still makes a
  // KeyDown, and a character outside the BMP arrives as a UTF-16 surrogate pair.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->events.clear();
    for (const auto& batch : c.batches) {
      for (const auto& e : batch) session->handle(e);
      session->endBatch();
    }
    ASSERT_EQ(recorder->events.size(), 1u);
    const Event& e = recorder->events[0];
    EXPECT_EQ(e.type, EventType::KeyDown);
    EXPECT_EQ(e.characters, c.characters);
    EXPECT_EQ(e.charactersIgnoringModifiers, c.ignoring);
    EXPECT_EQ(e.keyCode, c.keyCode);
    EXPECT_EQ(e.modifierFlags, c.flags);
  }
}

// Shortcuts are told apart from typing by whether the delivered KeyDown carries Command or
// Control, as mapped from Ctrl and Super in the earlier test.
TEST_F(Desktop, OnlyAShortcutsOwnTextIsDroppedAndTheNextKeyIsTyped) {
  // SDL's letter keycodes equal their lowercase ASCII, and its letter scancodes run from A to Z in
  // order, so both are derived from the char.
  const auto letter = [](bool down, char c, uint16_t mod = KMOD_NONE) {
    return key(down, c, static_cast<SDL_Scancode>(SDL_SCANCODE_A + c - 'a'), mod);
  };
  // One typed letter is its press, its text and its release.
  const auto typing = [&](char c) {
    return std::vector{letter(true, c), text(std::string(1, c).c_str()), letter(false, c)};
  };
  // The Ctrl key's own press comes first, then the letter with Ctrl held; the releases are kept
  // apart so text can be slipped in between.
  const std::vector ctrlA = {key(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL), letter(true, 'a', KMOD_LCTRL)};
  const std::vector ctrlARelease = {letter(false, 'a', KMOD_LCTRL), key(false, SDLK_LCTRL, SDL_SCANCODE_LCTRL)};
  // The desktop's text for Super+A comes only after the letter's release, so it cannot be paired
  // with the key by position alone.
  const std::vector superA = {key(true, SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_LGUI), letter(true, 'a', KMOD_LGUI),
                              letter(false, 'a', KMOD_LGUI), text("a"), key(false, SDLK_LGUI, SDL_SCANCODE_LGUI)};
  const struct {
    const char* name;
    std::vector<std::vector<SDL_Event>> batch;  // all of it in one batch, as keys sent fast arrive
    std::u16string shortcuts, typed;
  } cases[] = {
      {"Ctrl+A then letters (no text for Ctrl on X11)", {ctrlA, ctrlARelease, typing('h'), typing('i')}, u"a", u"hi"},
      {"Ctrl+A whose text the desktop sends", {ctrlA, {text("a")}, ctrlARelease, typing('i')}, u"a", u"i"},
      {"Super+A with its text, sent after the key's release", {superA, typing('h')}, u"a", u"h"},
      {"Super+A with its text, then the same letter typed", {superA, typing('a')}, u"a", u"a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->events.clear();
    for (const auto& part : c.batch)
      for (const auto& e : part) session->handle(e);
    // Everything, releases included, goes through in one batch, then a single `endBatch`.
    session->endBatch();
    std::u16string shortcuts, typed;
    // KeyUp and FlagsChanged events are skipped, so only KeyDown characters are sorted into
    // shortcuts or typing.
    for (const auto& e : recorder->events)
      if (e.type == EventType::KeyDown)
        (e.modifierFlags & (kModifierCommand | kModifierControl) ? shortcuts : typed) += e.characters;
    EXPECT_EQ(shortcuts, c.shortcuts);
    EXPECT_EQ(typed, c.typed);
  }
}

// Each modifier press and release becomes its own FlagsChanged carrying the flags after the
// change, and a release of x with no press still goes out as a KeyUp.
TEST_F(Desktop, ModifierKeysAndReleasesGoOutAsTheirOwnEvents) {
  feed({key(true, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), key(false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT),
        key(false, SDLK_x, SDL_SCANCODE_X)});
  ASSERT_EQ(recorder->events.size(), 3u);
  EXPECT_EQ(recorder->events[0].type, EventType::FlagsChanged);
  EXPECT_EQ(recorder->events[0].modifierFlags, kModifierShift);
  EXPECT_EQ(recorder->events[1].type, EventType::FlagsChanged);
  EXPECT_EQ(recorder->events[1].modifierFlags, 0u);
  EXPECT_EQ(recorder->events[2].type, EventType::KeyUp);
  EXPECT_EQ(recorder->events[2].keyCode, 7);
}

TEST_F(Desktop, PictureShowsTheWindowAboveTheStripTheRightWayUp) {
  // At scale 2 this 10-point square at the window's bottom-left covers picture rows 180 to 199,
  // counted from the top, just above the strip at row 200.
  auto bottomLeft = std::make_shared<View>(Rect{0, 0, 10, 10});
  bottomLeft->setWantsLayer(true);
  bottomLeft->layer()->backgroundColor = Color::deviceRGB(0, 1, 0);
  recorder->addSubview(bottomLeft);
  const Bitmap picture = session->render();
  EXPECT_EQ(picture.width, session->layout().pixelWidth());
  EXPECT_EQ(picture.height, session->layout().pixelHeight());
  const uint32_t green = 0xFF00FF00u;
  EXPECT_EQ(picture.at(2, 198), green);  // just above the strip
  EXPECT_NE(picture.at(2, 2), green);    // the top of the window
  EXPECT_NE(picture.at(2, 202), green);  // the strip
  // The top byte is alpha: the window's top is drawn opaque.
  EXPECT_EQ(picture.at(2, 2) >> 24, 0xFFu);

  // The window grows: so does the desktop window.
  window.setFrame(Rect{0, 0, 300, 150});
  // `refreshLayout` reports true only when the layout changed: 300 points give 600 pixels, and a
  // second call with nothing changed gives false.
  EXPECT_TRUE(session->refreshLayout());
  EXPECT_EQ(session->layout().pixelWidth(), 600);
  EXPECT_EQ(session->layout().pixelHeight(), static_cast<int>((150 + kStripHeight) * 2));
  EXPECT_FALSE(session->refreshLayout());
}

// A transient popover of 150 x 120 points whose content records what it gets, above a 20 x 20
// anchor in the window's top right corner: most of it lies outside the 200 x 100 window.
struct DesktopPopover : Desktop {
  // The anchor spans x 170 to 190 and y 70 to 90. The content's colour 23, 27, 30 is 0x17, 0x1B,
  // 0x1E, the value checked in the picture. A transient popover closes on a press outside it.
  DesktopPopover() {
    recorder->addSubview(anchor);
    content->setWantsLayer(true);
    content->layer()->backgroundColor = Color::deviceRGB255(23, 27, 30);
    popover.setContentView(content);
    popover.setBehavior(PopoverBehavior::Transient);
  }
  // Closed in the body, which runs before the members and the base's session are destroyed.
  ~DesktopPopover() override { popover.close(); }
  // `canMove` says whether the desktop lets the window move; the two tests below take the two
  // paths.
  void onScreen(bool canMove) {
    DesktopScreen screen;
    screen.usableWidth = 1920;
    screen.usableHeight = 1200;
    screen.surfaceX = screen.surfaceY = 400;
    screen.canMove = canMove;
    session->setScreen(screen);
  }
  void show() { popover.showRelativeToRect(anchor->bounds(), anchor.get(), RectEdge::MaxY); }
  // The pixel of a point of the window, wherever the window lies in the surface.
  std::pair<int, int> pixelOf(Point p) const {
    const auto& l = session->layout();
    return {l.left + static_cast<int>(p.x * l.scale), l.top + static_cast<int>((100 - p.y) * l.scale)};
  }
  void pressAt(Point p) {
    const auto [x, y] = pixelOf(p);
    feed({button(true, x, y), button(false, x, y)});
  }

  std::shared_ptr<View> anchor = std::make_shared<View>(Rect{170, 70, 20, 20});
  std::shared_ptr<Recorder> content = std::make_shared<Recorder>(Rect{0, 0, 150, 120});
  Popover popover;
};

TEST_F(DesktopPopover, ThePopoverStandsWholeBesideTheWindowWhichStaysWhereItWas) {
  onScreen(true);
  show();
  const Rect f = popover.window()->frame();
  // Centred on the anchor's midX 180, the popover starts at 180 - 75 = 105; it stands on the
  // anchor's top at 90.
  ASSERT_EQ(f, (Rect{105, 90, 150, 120 + Popover::kArrowHeight}));
  EXPECT_TRUE(session->refreshLayout());
  const DesktopLayout& l = session->layout();
  // 119 points above the window and 55 right of it: the window's top left moves down in the
  // surface by as many pixels as the desktop window moves up.
  EXPECT_EQ(l.top, 238);
  EXPECT_EQ(l.left, 0);
  // 105 + 150 = 255 points, so the picture is at least 510 pixels wide.
  EXPECT_EQ(l.pixelWidth(), std::max(2 * 255, static_cast<int>(std::ceil(l.width() * 2))));
  const Rect area = l.area();
  EXPECT_TRUE(area.minX() <= f.minX() && area.maxX() >= f.maxX() && area.maxY() >= f.maxY());

  const Bitmap picture = session->render();
  EXPECT_EQ(picture.width, l.pixelWidth());
  EXPECT_EQ(picture.height, l.pixelHeight());
  const auto [cx, cy] = pixelOf(Point{230, 190});  // in the popover, outside the window
  EXPECT_EQ(picture.at(cx, cy), 0xFF171B1Eu);

  // A press inside reaches the content at (230 - 105, 190 - 90) = (125, 100) in the popover
  // window's points, and the popover stays open.
  pressAt(Point{230, 190});
  ASSERT_EQ(content->events.size(), 2u);
  EXPECT_EQ(content->events[0].type, EventType::LeftMouseDown);
  EXPECT_EQ(content->events[0].locationInWindow, (Point{125, 100}));
  EXPECT_TRUE(popover.isShown());
  // The press outside closes the transient popover and is not passed on to the window; the layout
  // then shrinks back to the window and strip.
  pressAt(Point{20, 150});  // beside the popover, above the window
  EXPECT_FALSE(popover.isShown());
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_TRUE(session->refreshLayout());
  EXPECT_EQ(session->layout().top, 0);
  EXPECT_EQ(session->layout().pixelHeight(), static_cast<int>((100 + kStripHeight) * 2));
}

TEST_F(DesktopPopover, WhereTheWindowCannotMoveThePopoverStaysInItsWidthAndGrowsTheSurfaceDown) {
  onScreen(false);
  show();
  // With no room above the window, the popover is placed below the anchor.
  EXPECT_EQ(popover.arrowEdge(), RectEdge::MaxY) << "below the anchor: no room above the window";
  const DesktopLayout& l = session->layout();
  EXPECT_EQ(popover.window()->frame().maxX(), l.width() - 4) << "slid left into the window's width, clear of its edge";
  EXPECT_TRUE(session->refreshLayout());
  EXPECT_EQ(l.top, 0);
  EXPECT_EQ(l.right, 0);
  EXPECT_EQ(l.left, 0);
  // The surface grows only downward, so the window's top left stays at the surface origin and
  // `clickStripButton` still works.
  EXPECT_GT(l.bottom, 0);
  // Over the strip the popover takes the press.
  pressAt(Point{150, -20});
  ASSERT_EQ(content->events.size(), 2u);
  EXPECT_TRUE(popover.isShown());
  // A press on a strip button beside it closes it, and the button still acts.
  clickStripButton(0);
  EXPECT_FALSE(popover.isShown());
  EXPECT_EQ(pressed, "L");
  EXPECT_TRUE(recorder->events.empty());
}

// Command is shown as Ctrl and Option as Alt, letters are upper-cased, `kF1FunctionKey + 4` reads
// F5, and an empty shortcut gives an empty label.
TEST(DesktopShortcutLabel, SaysWhatThePersonPresses) {
  EXPECT_EQ(shortcutLabel({u"r", kModifierCommand | kModifierShift}), "Ctrl+Shift+R");
  EXPECT_EQ(shortcutLabel({std::u16string(1, kF1FunctionKey + 4)}), "F5");
  EXPECT_EQ(shortcutLabel({u"l", kModifierOption}), "Alt+L");
  EXPECT_EQ(shortcutLabel({}), "");
}

}  // namespace
