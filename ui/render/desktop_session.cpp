/*
 * Turns SDL's desktop input into the window's events and fits the window's picture onto a desktop
 * surface. DesktopLayout maps surface pixels to window points: the window, an optional strip of
 * buttons below it, and pixel margins wherever visible child windows reach past both.
 * KeyTranslator pairs SDL key presses with the text that follows them. DesktopSession owns the
 * strip window, refreshes the layout before each render, adds the window's, the strip's and the
 * exposure change counts into one picture generation for the loop, and routes mouse and key events
 * to the window or the strip. chooseScale picks the point-to-pixel scale.
 */
#include "desktop_session.h"

#include "qm/ui/button.h"
#include "qm/ui/display.h"
#include "qm/ui/render.h"
#include "qm/ui/text_measurer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qm::ui::desktop {

namespace {

// Strip geometry in points: the margin before and between buttons, the button height, and the
// padding added to each measured title width.
constexpr double kStripMargin = 8;
constexpr double kStripButtonHeight = 24;
constexpr double kStripButtonPadding = 24;
const Color kStripBackground = Color::deviceRGB(0.10, 0.11, 0.12);

// Rounds up to whole pixels, at least 1 (zero or negative sizes give 1); the 1e-9 keeps a product
// that is a rounding error above a whole number from gaining a pixel.
int pixels(double points, double scale) {
  return std::max(1, static_cast<int>(std::ceil(points * scale - 1e-9)));
}

// The character and the pad and function markers of a key that types no text (its key code
// comes from its position, like every key's).
struct SpecialKey {
  // The character goes out as both the characters and the characters ignoring modifiers; the flags
  // are added to the held modifiers.
  char16_t character;
  uint32_t flags;
};

// Chosen by key symbol, which follows the keyboard layout; arrows carry both the pad and the
// function markers. Keys not listed here go through baseCharacters instead.
std::optional<SpecialKey> specialKey(SDL_Keycode sym) {
  constexpr uint32_t kArrow = kModifierNumericPad | kModifierFunction;
  switch (sym) {
    case SDLK_RETURN: return SpecialKey{keys::kReturn, 0};
    case SDLK_KP_ENTER: return SpecialKey{keys::kEnter, kModifierNumericPad};
    case SDLK_TAB: return SpecialKey{keys::kTab, 0};
    case SDLK_BACKSPACE: return SpecialKey{keys::kBackspace, 0};
    case SDLK_ESCAPE: return SpecialKey{keys::kEscape, 0};
    case SDLK_DELETE: return SpecialKey{keys::kForwardDelete, kModifierFunction};
    case SDLK_LEFT: return SpecialKey{keys::kLeftArrow, kArrow};
    case SDLK_RIGHT: return SpecialKey{keys::kRightArrow, kArrow};
    case SDLK_DOWN: return SpecialKey{keys::kDownArrow, kArrow};
    case SDLK_UP: return SpecialKey{keys::kUpArrow, kArrow};
    case SDLK_HOME: return SpecialKey{keys::kHome, kModifierFunction};
    case SDLK_END: return SpecialKey{keys::kEnd, kModifierFunction};
    case SDLK_PAGEUP: return SpecialKey{keys::kPageUp, kModifierFunction};
    case SDLK_PAGEDOWN: return SpecialKey{keys::kPageDown, kModifierFunction};
    default: break;
  }
  // SDL's F1 to F12 symbols are consecutive, so F5 gives kF1FunctionKey + 4.
  if (sym >= SDLK_F1 && sym <= SDLK_F12)
    return SpecialKey{static_cast<char16_t>(kF1FunctionKey + (sym - SDLK_F1)), kModifierFunction};
  return std::nullopt;
}

// These keys only change modifier state; feed turns them into FlagsChanged events with no
// characters.
bool isModifierKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_CAPSLOCK: case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

// The character a layout key stands for (SDL's key symbol), as the key's characters ignoring
// modifiers: Shift makes letters capitals. Empty for keys that stand for no character (or for
// one outside the basic plane, which no keyboard layout puts on a key).
std::u16string baseCharacters(const SDL_Keysym& key) {
  // Symbols with the scancode bit stand for no character, and control characters, DEL and values
  // beyond 16 bits are refused. Only letters follow Shift: Shift+a gives "A", Shift+1 stays "1".
  const SDL_Keycode sym = key.sym;
  if ((sym & SDLK_SCANCODE_MASK) || sym < 0x20 || sym == 0x7F || sym > 0xFFFF) return {};
  char16_t c = static_cast<char16_t>(sym);
  if ((key.mod & KMOD_SHIFT) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return std::u16string(1, c);
}

Event keyEvent(EventType type, const SDL_Keysym& key, std::u16string characters, std::u16string ignoring,
               uint32_t extraFlags = 0) {
  // Built as a key-down and then retyped, so one builder serves KeyDown, KeyUp and FlagsChanged;
  // the key code follows the physical key, the characters follow the layout.
  Event e = Event::keyDown(characters, modifierFlagsFromSDL(key.mod) | extraFlags, keyCodeFromScancode(key.scancode),
                           ignoring);
  e.type = type;
  return e;
}

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Case is folded for ASCII letters only, so "Q" matches "q"; other characters must be equal.
bool sameKey(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

bool matches(const KeyShortcut& shortcut, const Event& e) {
  if (shortcut.key.empty() || e.type != EventType::KeyDown) return false;
  // Caps Lock is dropped so it never blocks a shortcut; the rest must equal exactly, so
  // Ctrl+Shift+Q does not match a Ctrl+Q shortcut. A shortcut with no key never matches.
  const uint32_t held = e.deviceIndependentModifiers() & ~static_cast<uint32_t>(kModifierCapsLock);
  return held == shortcut.modifiers && sameKey(shortcut.key, e.charactersIgnoringModifiers);
}

// The strip buttons' target: the button's tag is its index among the strip buttons.
class StripTarget : public Object {
 public:
  explicit StripTarget(const std::vector<StripButton>& buttons) {
    // The action reads the vector it was built with by reference, so that vector must outlive this
    // target.
    registerAction("pressStripButton:", [&buttons](Object* sender) {
      auto* control = dynamic_cast<Control*>(sender);
      // Senders that are not controls, or whose tag is not a button index, are ignored, as is a
      // button with no action.
      if (!control || control->tag() < 0 || static_cast<size_t>(control->tag()) >= buttons.size()) return;
      if (const auto& action = buttons[static_cast<size_t>(control->tag())].action) action();
    });
  }
};

std::string stripTitle(const StripButton& b) {
  const std::string label = shortcutLabel(b.shortcut);
  // With a shortcut of key "r" and the Command flag the title "Reload" becomes "Reload (Ctrl+R)".
  return label.empty() ? b.title : b.title + " (" + label + ")";
}

}  // namespace

// ---- scale ----

namespace {

// A scale to the nearest half, from 1 to 4.
double inHalves(double scale) { return std::clamp(std::round(scale * 2) / 2, 1.0, 4.0); }

std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod skips leading white space; trailing spaces and tabs are allowed, anything else after
  // the number, an empty text, infinity or NaN gives none. "1.5 " gives 1.5, "2x" none.
  const double v = std::strtod(text.c_str(), &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Tries the sources in order and takes the first usable one: the override, the output scale, the
// Xft DPI, then the screen DPI, the last three rounded to halves and clamped to 1..4. With none
// usable the choice keeps its default scale.
ScaleChoice chooseScale(const ScaleSources& sources) {
  ScaleChoice choice;
  if (sources.override && !sources.override->empty()) {
    const auto v = number(*sources.override);
    // The override is taken only as written: 1.5 passes, 1.25 fails the halves test and is noted
    // instead of rounded.
    if (v && *v >= 1 && *v <= 4 && std::round(*v * 2) == *v * 2) {
      choice.scale = *v;
      return choice;
    }
    // The note stays even when a later source then sets the scale.
    choice.note = "QM_WINDOW_SCALE=\"" + *sources.override + "\" ignored: it takes 1 to 4 in halves (1, 1.5, 2, ...)";
  }
  if (sources.outputScale > 0 && std::isfinite(sources.outputScale)) {
    choice.scale = inHalves(sources.outputScale);
    return choice;
  }
  if (sources.xftDpi)
    if (const auto dpi = number(*sources.xftDpi); dpi && *dpi > 0) {
      // round sends halves away from zero: 120 DPI gives 1.25, doubled 2.5, rounded 3, so 1.5.
      choice.scale = inHalves(*dpi / 96);
      return choice;
    }
  if (sources.screenDpi > 0 && std::isfinite(sources.screenDpi)) choice.scale = inHalves(sources.screenDpi / 96);
  return choice;
}

// ---- layout ----

int DesktopLayout::pixelWidth() const { return left + pixels(width(), scale) + right; }
// Window and strip heights are rounded to pixels together, then the top and bottom margins are
// added.
int DesktopLayout::pixelHeight() const { return top + pixels(windowSize.height + stripHeight, scale) + bottom; }

Rect DesktopLayout::area() const {
  const double w = pixelWidth() / scale, h = pixelHeight() / scale;
  // The whole surface in window points. At scale 2 with a 10-pixel left margin it starts at x =
  // -5.
  return Rect{-left / scale, windowSize.height + top / scale - h, w, h};
}

Point DesktopLayout::pointIn(Region region, double pixelX, double pixelY) const {
  const double ceiling = region == Region::Window ? windowSize.height : windowSize.height + stripHeight;
  // Pixel y grows down from the surface top; points grow up. Window 300 tall, strip 40, scale 1,
  // no top margin: pixel y 320 is window y -20 and strip y 20.
  return Point{(pixelX - left) / scale, ceiling - (pixelY - top) / scale};
}

DesktopLayout::Hit DesktopLayout::locate(double pixelX, double pixelY) const {
  const Point p = pointIn(Region::Window, pixelX, pixelY);
  const bool overlaid = std::any_of(overlays.begin(), overlays.end(), [&](const Rect& r) { return r.contains(p); });
  // The strip is the band just below the window's origin; a child window lying over it takes the
  // point instead, so popovers covering the strip get their events.
  const bool strip = stripHeight > 0 && p.y <= 0 && p.y > -stripHeight && p.x >= 0 && p.x < width();
  if (strip && !overlaid) return Hit{Region::Strip, pointIn(Region::Strip, pixelX, pixelY)};
  return Hit{Region::Window, p};
}

// ---- keys ----

uint32_t modifierFlagsFromSDL(uint16_t mod) {
  // SDL's Ctrl gives the Command flag and Super the Control flag; shortcutLabel writes them back
  // the same way.
  uint32_t flags = 0;
  if (mod & KMOD_CTRL) flags |= kModifierCommand;
  if (mod & KMOD_GUI) flags |= kModifierControl;
  if (mod & KMOD_ALT) flags |= kModifierOption;
  if (mod & KMOD_SHIFT) flags |= kModifierShift;
  if (mod & KMOD_CAPS) flags |= kModifierCapsLock;
  return flags;
}

// Follows the key's position only. Runs of consecutive scancodes index tables by their offset
// (SDL's digit row goes 1 to 0, so 0 is the last entry); other keys are listed one by one, and
// unknown keys give 0.
uint16_t keyCodeFromScancode(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
    static constexpr uint8_t kLetters[26] = {0,  11, 8,  2,  14, 3,  5, 4,  34, 38, 40, 37, 46,
                                             45, 31, 35, 12, 15, 1,  17, 32, 9, 13, 7,  16, 6};
    return kLetters[s - SDL_SCANCODE_A];
  }
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) {
    static constexpr uint8_t kDigits[10] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
    return kDigits[s - SDL_SCANCODE_1];
  }
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) {
    static constexpr uint8_t kFunction[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    return kFunction[s - SDL_SCANCODE_F1];
  }
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) {
    static constexpr uint8_t kPad[9] = {83, 84, 85, 86, 87, 88, 89, 91, 92};
    return kPad[s - SDL_SCANCODE_KP_1];
  }
  switch (s) {
    case SDL_SCANCODE_RETURN: return kKeyCodeReturn;
    case SDL_SCANCODE_TAB: return kKeyCodeTab;
    case SDL_SCANCODE_SPACE: return kKeyCodeSpace;
    case SDL_SCANCODE_BACKSPACE: return kKeyCodeBackspace;
    case SDL_SCANCODE_ESCAPE: return kKeyCodeEscape;
    case SDL_SCANCODE_KP_ENTER: return kKeyCodeEnter;
    case SDL_SCANCODE_DELETE: return kKeyCodeForwardDelete;
    case SDL_SCANCODE_LEFT: return kKeyCodeLeftArrow;
    case SDL_SCANCODE_RIGHT: return kKeyCodeRightArrow;
    case SDL_SCANCODE_DOWN: return kKeyCodeDownArrow;
    case SDL_SCANCODE_UP: return kKeyCodeUpArrow;
    case SDL_SCANCODE_HOME: return 115;
    case SDL_SCANCODE_END: return 119;
    case SDL_SCANCODE_PAGEUP: return 116;
    case SDL_SCANCODE_PAGEDOWN: return 121;
    case SDL_SCANCODE_MINUS: return 27;
    case SDL_SCANCODE_EQUALS: return 24;
    case SDL_SCANCODE_LEFTBRACKET: return 33;
    case SDL_SCANCODE_RIGHTBRACKET: return 30;
    case SDL_SCANCODE_BACKSLASH: return 42;
    case SDL_SCANCODE_NONUSBACKSLASH: return 10;
    case SDL_SCANCODE_SEMICOLON: return 41;
    case SDL_SCANCODE_APOSTROPHE: return 39;
    case SDL_SCANCODE_GRAVE: return 50;
    case SDL_SCANCODE_COMMA: return 43;
    case SDL_SCANCODE_PERIOD: return 47;
    case SDL_SCANCODE_SLASH: return 44;
    case SDL_SCANCODE_KP_0: return 82;
    case SDL_SCANCODE_KP_PERIOD: return 65;
    case SDL_SCANCODE_KP_MULTIPLY: return 67;
    case SDL_SCANCODE_KP_PLUS: return 69;
    case SDL_SCANCODE_KP_DIVIDE: return 75;
    case SDL_SCANCODE_KP_MINUS: return 78;
    case SDL_SCANCODE_KP_EQUALS: return 81;
    default: return 0;
  }
}

// SDL sends a key-down and then, for a key that types, a text event. A plain character key is held
// until its text arrives and then goes out as one KeyDown carrying that text and the key's base
// character. Text with no held key (composed input) goes out with the text alone. Returns zero or
// more events in order.
std::vector<Event> KeyTranslator::feed(const SDL_Event& event) {
  std::vector<Event> out;
  if (event.type == SDL_TEXTINPUT) {
    const std::u16string text = utf16FromUTF8(event.text.text);
    if (text.empty()) return out;
    // Set after a shortcut went out: the shortcut's echoed text is dropped once, any other text is
    // still typed.
    if (swallowText_) {
      // held_ is the shortcut that went out last: its own text is not typing, other text is.
      const bool own = held_ && sameKey(text, baseCharacters(*held_));
      swallowText_ = false;
      held_.reset();
      if (!own) out.push_back(Event::keyDown(text));
      return out;
    }
    if (held_) {
      out.push_back(keyEvent(EventType::KeyDown, *held_, text, baseCharacters(*held_)));
      held_.reset();
    } else {
      out.push_back(Event::keyDown(text));
    }
    return out;
  }
  // Every other SDL event gives nothing.
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return out;
  const SDL_Keysym& key = event.key.keysym;
  const bool down = event.type == SDL_KEYDOWN;
  if (down && swallowText_) {
    // Text sent for a shortcut comes before the next key goes down; after that, text is typing.
    swallowText_ = false;
    held_.reset();
  }
  // Does not touch a held key, so Shift pressed between a key-down and its text still lets them
  // pair.
  if (isModifierKey(key.sym)) {
    Event e = keyEvent(EventType::FlagsChanged, key, {}, {});
    out.push_back(e);
    return out;
  }
  // Special keys go out at once, on press and release, since SDL sends them no text.
  if (const auto special = specialKey(key.sym)) {
    const std::u16string c(1, special->character);
    out.push_back(keyEvent(down ? EventType::KeyDown : EventType::KeyUp, key, c, c, special->flags));
    return out;
  }
  const std::u16string base = baseCharacters(key);
  if (base.empty()) return out;  // keys that stand for nothing the window knows
  // Releases need no text, so they go out at once with the base character.
  if (!down) {
    out.push_back(keyEvent(EventType::KeyUp, key, base, base));
    return out;
  }
  const uint32_t flags = modifierFlagsFromSDL(key.mod);
  // Ctrl or Super makes a shortcut.
  if (flags & (kModifierCommand | kModifierControl)) {
    // A shortcut, not typing: out at once. Some desktops send the key's character as text for it
    // (for Super; not for Ctrl on X11): kept in held_ until then, so that text alone is not typed.
    out.push_back(keyEvent(EventType::KeyDown, key, base, base));
    held_ = key;
    swallowText_ = true;
    return out;
  }
  // A key whose text never arrives sends no KeyDown at all.
  held_ = key;  // a newer key replaces one whose text never came
  return out;
}

// Forgets a key waiting for its text, so it cannot pair with text from a later batch or after a
// click; handle calls this on every mouse button and endBatch calls it.
void KeyTranslator::flush() {
  held_.reset();
  swallowText_ = false;
}

// Prefixes come in the order Ctrl, Super, Alt, Shift. The Command and Shift flags with key "q"
// give "Ctrl+Shift+Q"; an empty key gives "".
std::string shortcutLabel(const KeyShortcut& shortcut) {
  if (shortcut.key.empty()) return {};
  std::string label;
  if (shortcut.modifiers & kModifierCommand) label += "Ctrl+";
  if (shortcut.modifiers & kModifierControl) label += "Super+";
  if (shortcut.modifiers & kModifierOption) label += "Alt+";
  if (shortcut.modifiers & kModifierShift) label += "Shift+";
  // Keys of more than one character get 0 here and fall through to their UTF-8 text.
  const char16_t c = shortcut.key.size() == 1 ? shortcut.key[0] : 0;
  if (c >= kF1FunctionKey && c < kF1FunctionKey + 12) return label + "F" + std::to_string(c - kF1FunctionKey + 1);
  switch (c) {
    case keys::kReturn: return label + "Return";
    case keys::kTab: return label + "Tab";
    case keys::kBackspace: return label + "Backspace";
    case keys::kEscape: return label + "Escape";
    case u' ': return label + "Space";
    default: break;
  }
  std::string key = utf8FromUTF16(shortcut.key);
  // Only a single lowercase ASCII letter is capitalized.
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = static_cast<char>(key[0] - 'a' + 'A');
  return label + key;
}

// ---- the session ----

DesktopSession::DesktopSession(Window& window, const DesktopWindowOptions& options, double scale,
                               double pixelsPerUnit)
    : window_(window), options_(options), pixelsPerUnit_(pixelsPerUnit > 0 ? pixelsPerUnit : 1) {
  // The scale must be set before buildStrip and refreshLayout, which size the strip and the
  // margins with it; a pixelsPerUnit that is not positive was taken as 1.
  layout_.scale = scale;
  buildStrip();
  refreshLayout();
}

DesktopSession::~DesktopSession() = default;

void DesktopSession::buildStrip() {
  // With no buttons there is no strip window, and every later strip_ check skips the strip.
  if (options_.buttons.empty()) return;
  stripTarget_ = std::make_shared<StripTarget>(options_.buttons);
  // The width 1 is replaced when setContentView sizes the root to the strip window.
  auto root = std::make_shared<View>(Rect{0, 0, 1, kStripHeight});
  root->setWantsLayer(true);
  root->layer()->backgroundColor = kStripBackground;
  double x = kStripMargin;
  long tag = 0;
  for (const auto& b : options_.buttons) {
    auto button = std::make_shared<Button>(Rect{});
    button->setBezelStyle(BezelStyle::Rounded);
    button->setTitle(stripTitle(b));
    // Each button is as wide as its measured title, rounded up, plus the padding; buttons run left
    // to right and are centred in the strip's height.
    const double w = std::ceil(textMeasurer().measure(button->attributedTitle()).width) + kStripButtonPadding;
    button->setFrame(Rect{x, (kStripHeight - kStripButtonHeight) / 2, w, kStripButtonHeight});
    // The tag is the button's index, which StripTarget uses to find its action.
    button->setTag(tag++);
    button->setTarget(stripTarget_);
    button->setAction("pressStripButton:");
    root->addSubview(button);
    x += w + kStripMargin;
  }
  layout_.stripHeight = kStripHeight;
  // x has passed the last button and its trailing margin, so it is the width the buttons need.
  layout_.stripWidth = x;
  strip_ = std::make_shared<Window>(Rect{0, 0, x, kStripHeight});
  strip_->setContentView(root);
}

// Builds the next layout from the window's current size (at least 1 by 1) and its visible child
// windows with content. Answers true when the size, the left or top offset or the pixel dimensions
// change; a change of the overlays alone does not count.
bool DesktopSession::refreshLayout() {
  DesktopLayout next = layout_;
  next.windowSize = Size{std::max(1.0, window_.frame().width()), std::max(1.0, window_.frame().height())};
  // The room the visible child windows with something to show need outside the window and strip.
  const Rect base{0, -next.stripHeight, next.width(), next.windowSize.height + next.stripHeight};
  Rect reach = base;
  next.overlays.clear();
  for (const auto& child : window_.childWindows()) {
    if (!child->isVisible() || !child->contentView()) continue;
    next.overlays.push_back(child->frame());
    reach = reach.unionWith(child->frame());
  }
  const double s = next.scale;
  // Points past an edge, in whole pixels, 0 when not past: at scale 2 a child starting at x = -10
  // gives a left margin of 20.
  const auto beyond = [s](double points) { return std::max(0, static_cast<int>(std::ceil(points * s - 1e-9))); };
  next.left = beyond(-reach.minX());
  next.top = beyond(reach.maxY() - next.windowSize.height);
  // The reach is measured from the left edge, less the window's own pixel width: a child reaching
  // x = 510 on a 500-wide window at scale 1 adds 10 on the right.
  next.right = std::max(0, beyond(reach.maxX()) - pixels(next.width(), s));
  // Measured down from the window's top, less the window and strip height.
  next.bottom = std::max(0, beyond(next.windowSize.height - reach.minY()) - pixels(base.height(), s));
  const bool changed = next.windowSize != layout_.windowSize || next.left != layout_.left || next.top != layout_.top ||
                       next.pixelWidth() != layout_.pixelWidth() || next.pixelHeight() != layout_.pixelHeight();
  const bool resized = next.windowSize != layout_.windowSize;
  layout_ = std::move(next);
  // The strip only follows the width when the window's size changed.
  if (resized && strip_) strip_->setFrame(Rect{0, 0, layout_.width(), kStripHeight});
  return changed;
}

int DesktopSession::units(int pixels) const {
  // Rounds pixels up to desktop units, at least 1: 301 pixels at 2 per unit give 151 units.
  return std::max(1, static_cast<int>(std::ceil(pixels / pixelsPerUnit_ - 1e-9)));
}

Point DesktopSession::pixelOf(int unitX, int unitY) const {
  // SDL's mouse positions come in desktop units.
  return Point{unitX * pixelsPerUnit_, unitY * pixelsPerUnit_};
}

// Turns the desktop's usable area, given in desktop units, into this window's points, flipping y.
// Scale 1, one pixel per unit, surface at (100, 50), usable area 1920 by 1040 from the origin,
// window 600 tall, no margins: x runs from -100 to 1820 and y from -390 to 650.
void DesktopSession::setScreen(const DesktopScreen& screen) {
  const DesktopLayout& l = layout_;
  const double s = l.scale, u = pixelsPerUnit_;
  // The window's top left on the desktop, in pixels; the screen in the window's points.
  const double x = screen.surfaceX * u + l.left, y = screen.surfaceY * u + l.top;
  const double usableX = screen.usableX * u, usableY = screen.usableY * u;
  const double usableWidth = screen.usableWidth * u, usableHeight = screen.usableHeight * u;
  double minX = (usableX - x) / s, maxX = (usableX + usableWidth - x) / s;
  double maxY = l.windowSize.height - (usableY - y) / s;
  const double minY = l.windowSize.height - (usableY + usableHeight - y) / s;
  if (!screen.canMove) {
    // Where the desktop places the window, it does not say where: the room is below the
    // window's top, within its width, where the surface can grow without the window moving.
    minX = std::max(minX, l.area().minX());
    maxX = std::min(maxX, l.area().minX() + l.width());
    maxY = std::min(maxY, l.area().maxY());
  }
  // An empty or inverted result leaves the window with no screen rectangle, so popovers stand
  // wherever their edges put them.
  if (maxX > minX && maxY > minY)
    window_.setVisibleScreenRect(Rect{minX, minY, maxX - minX, maxY - minY});
  else
    window_.setVisibleScreenRect(std::nullopt);
}

Bitmap DesktopSession::render() {
  // Refreshed first so that child windows opened since the last frame get their margins before
  // drawing.
  refreshLayout();
  const Color opaque = options_.background.withAlpha(1);
  Bitmap picture = render::renderWindowArea(window_, layout_.area(), layout_.scale, opaque, [&](GraphicsContext& c) {
    if (!strip_) return;
    c.save();
    // The strip is drawn below the window's origin, in the strip's own coordinates.
    c.translate(0, -layout_.stripHeight);
    drawWindow(*strip_, c);
    c.restore();
  });
  // Clears the needs-display marks of both windows, so the next generation counts only changes
  // made after this picture.
  window_.didDisplay();
  if (strip_) strip_->didDisplay();
  return picture;
}

std::uint64_t DesktopSession::pictureGeneration() {
  // The loop only compares for a change, so a sum serves: a step in any of the three moves it.
  return window_.displayGeneration() + (strip_ ? strip_->displayGeneration() : 0) + exposures_;
}

uint32_t DesktopSession::currentModifiers() const {
  // Read from SDL's state at handling time, for mouse events, which carry no modifiers of their
  // own.
  return modifierFlagsFromSDL(static_cast<uint16_t>(SDL_GetModState()));
}

void DesktopSession::sendToWindow(const Event& event) {
  // The observer hears every event bound for the window before it does; strip events bypass it.
  if (options_.onEvent) options_.onEvent(event);
  window_.sendEvent(event);
}

void DesktopSession::dispatchKey(const Event& event) {
  if (event.type == EventType::KeyDown) {
    // Ctrl+Q closes before anything else sees the key.
    if (matches(KeyShortcut{u"q", kModifierCommand}, event)) {
      requestClose();
      return;
    }
    // The first button whose shortcut matches takes the key, which then never reaches the window;
    // releases always go to the window.
    for (const auto& b : options_.buttons)
      if (matches(b.shortcut, event)) {
        if (b.action) b.action();
        return;
      }
  }
  sendToWindow(event);
}

void DesktopSession::sendToRegion(DesktopLayout::Region region, const Event& event) {
  // Events for the strip are dropped when there is none.
  if (region == DesktopLayout::Region::Window)
    sendToWindow(event);
  else if (strip_)
    strip_->sendEvent(event);
}

// Only left and right buttons are handled.
void DesktopSession::mouseButton(const SDL_MouseButtonEvent& button, bool down) {
  if (button.button != SDL_BUTTON_LEFT && button.button != SDL_BUTTON_RIGHT) return;
  const bool left = button.button == SDL_BUTTON_LEFT;
  const Point pixel = pixelOf(button.x, button.y);
  lastPixel_ = pixel;
  // A release goes where the press went, in that region's points.
  if (down) pressRegion_ = layout_.locate(pixel.x, pixel.y).region;
  // A release goes to the press's region in that region's points, even when the pointer is now
  // elsewhere: pressed on the strip and released over the window, it still goes to the strip.
  const auto region = pressRegion_.value_or(layout_.locate(pixel.x, pixel.y).region);
  if (!down) pressRegion_.reset();
  const EventType type = left ? (down ? EventType::LeftMouseDown : EventType::LeftMouseUp)
                              : (down ? EventType::RightMouseDown : EventType::RightMouseUp);
  const int clicks = std::max<int>(1, button.clicks);
  // A press on the strip is a press outside the window too: it closes the window's transient
  // popovers, as a press on any other window of the program does.
  if (down && region == DesktopLayout::Region::Strip && !window_.childWindows().empty())
    sendToWindow(Event::mouse(type, layout_.pointIn(DesktopLayout::Region::Window, pixel.x, pixel.y), currentModifiers(),
                              clicks));
  // SDL's click count is taken as at least 1.
  sendToRegion(region, Event::mouse(type, layout_.pointIn(region, pixel.x, pixel.y), currentModifiers(), clicks));
}

void DesktopSession::mouseMotion(const SDL_MouseMotionEvent& motion) {
  using Region = DesktopLayout::Region;
  const Point pixel = pixelOf(motion.x, motion.y);
  lastPixel_ = pixel;
  const uint32_t mods = currentModifiers();
  // Only a left drag follows the press region; moves with the right button held are plain moves.
  if (pressRegion_ && (motion.state & SDL_BUTTON_LMASK)) {
    sendToRegion(*pressRegion_, Event::mouse(EventType::LeftMouseDragged,
                                             layout_.pointIn(*pressRegion_, pixel.x, pixel.y), mods));
    return;
  }
  // Both hear the moves, so that leaving one for the other ends its tracking.
  for (Region region : {Region::Window, Region::Strip})
    sendToRegion(region, Event::mouse(EventType::MouseMoved, layout_.pointIn(region, pixel.x, pixel.y), mods));
}

void DesktopSession::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      requestClose();
      return;
    case SDL_WINDOWEVENT:
      // A close from the desktop only asks the loop to stop.
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) requestClose();
      // The desktop lost the picture (uncovered, shown again, resized by the desktop).
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
          event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        ++exposures_;
      // While a button is held the leave is ignored, so the press's view still gets its drag and
      // release.
      if (event.window.event == SDL_WINDOWEVENT_LEAVE && !pressRegion_) {
        // The pointer left the desktop window: a move far outside ends every tracking area.
        for (auto region : {DesktopLayout::Region::Window, DesktopLayout::Region::Strip})
          sendToRegion(region, Event::mouse(EventType::MouseMoved, Point{-1e6, -1e6}));
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // A key still waiting for its text is dropped so it cannot pair with text typed after the
      // click.
      keys_.flush();
      mouseButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
      return;
    case SDL_MOUSEMOTION:
      mouseMotion(event.motion);
      return;
    case SDL_MOUSEWHEEL: {
      // SDL gives no pointer position with wheel events, so the last known one is used; wheels
      // over the strip are ignored.
      const auto hit = layout_.locate(lastPixel_.x, lastPixel_.y);
      if (hit.region != DesktopLayout::Region::Window) return;
      // A flipped wheel is negated so that deltas always point the same way for the window.
      const double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      Event e = Event::mouse(EventType::ScrollWheel, hit.point, currentModifiers());
      e.deltaX = sign * event.wheel.preciseX;
      e.deltaY = sign * event.wheel.preciseY;
      sendToWindow(e);
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      // One SDL event can give several window events; each is dispatched in order.
      for (const Event& e : keys_.feed(event)) dispatchKey(e);
      return;
    default:
      return;
  }
}

// A key still waiting for its text when the batch ends is dropped.
void DesktopSession::endBatch() { keys_.flush(); }

}  // namespace qm::ui::desktop
