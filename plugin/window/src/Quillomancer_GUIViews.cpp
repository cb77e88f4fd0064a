// Building the window, once per window object when the host initialises it: the root and its
// painted shell, the header with the logo, wordmark and small buttons, the input card with the
// transcript editor, the tool buttons and the status line, the performance row, the hidden
// settings card, the settings controller and the wiring of every button to it, and the start
// values (host, takes, language). Fixed geometry in points, origin at the lower left; nothing is
// logged and no timer or observer is installed (the host's timer call drives the window).

#include "Quillomancer_GUIBuild.h"

#include "AAX_CString.h"
#include "AAX_IController.h"
#include "QMAccountToken.h"
#include "QMHostDetection.h"
#include "QMWindowLook.h"

#include "qm/platform/thread_check.h"
#include "qm/ui/graphics.h"
#include "qm/ui/image_view.h"
#include "qm/ui/layer.h"
#include "qm/ui/text_measurer.h"
#include "qm/ui/view_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

using qm::ui::Color;
using qm::ui::Font;
using qm::ui::FontWeight;
using qm::ui::Rect;
using qm::ui::TextAlignment;

namespace {

constexpr const char* kLogoResource = "QMTR_GrayLogo_N_Large_Blue3s";
constexpr const char* kAlternateLogoResource = "Quillomancer_vomit_v3S";
constexpr const char* kWordmarkResource = "quillomancer-wordmark-small";

// The logo mark's size and place; the group of mark and wordmark is centred in the left 240 points.
constexpr double kLogoWidth = 38.76;
constexpr double kLogoHeight = 40.12;
constexpr double kLogoY = 112.38;
constexpr double kLogoGap = 7;
constexpr double kWordmarkHeight = 26;
constexpr double kLogoMinimumX = 10;

// Grey used for the root's background and for the four corner patches laid under the shell.
Color Grey02() { return Color::deviceRGB(0.2, 0.2, 0.2, 1); }

// The face of Process, the tools and Voice Change, inside its shell: inline, borderless, without
// a title yet, layer-backed with rounded corners, the title on the centre line.
std::shared_ptr<QMModeTextButton> MakeShellButton(const Rect& frame, double cornerRadius) {
  // Every shell button starts with an empty title; its caller sets an attributed title or icon
  // afterwards. The corner radius is usually a little below the radius of the outer shell it sits
  // in.
  auto button = std::make_shared<QMModeTextButton>(frame);
  button->setBezelStyle(qm::ui::BezelStyle::Inline);
  button->setBordered(false);
  button->setTitle("");
  button->setWantsLayer(true);
  button->layer()->cornerRadius = cornerRadius;
  button->titleYOffset = 0;
  return button;
}

// The bundle's image. Only code outside a bundle (tests, tools) falls back to the artwork in the
// source tree: a bundle carries its own, and an installed one has no source tree beside it.
std::shared_ptr<qm::ui::Image> ArtworkImage(const qm::ui::Bundle& bundle, const std::string& name) {
  // The bundle is always tried first.
  if (auto image = bundle.imageForResource(name)) return image;
  // A resource path of the standard bundle layout means the code runs from a real bundle, so a
  // missing image stays missing. Callers get nullptr and must cope: BuildHeader then skips the
  // whole logo block.
  if (bundle.resourcePath() == bundle.rootPath() + "/Contents/Resources") return nullptr;
  // Outside a bundle, the PNG is read from the artwork directory fixed at build time by
  // QM_WINDOW_ARTWORK_DIR.
  return qm::ui::Image::fromPNGFile(std::string(QM_WINDOW_ARTWORK_DIR) + "/" + name + ".png");
}

// The logo mark in translucent black: what lies under the mark as its shadow.
std::shared_ptr<qm::ui::Image> LogoSilhouette(const std::shared_ptr<qm::ui::Image>& logo) {
  // The handler draws at whatever rect the image is drawn into. It fills the rect with 42% black,
  // and DestinationIn then keeps that fill only where the logo has coverage, leaving a tinted
  // silhouette of the mark's shape.
  return qm::ui::Image::withHandler(qm::ui::Size{kLogoWidth, kLogoHeight},
                                    [logo](qm::ui::GraphicsContext& c, const Rect& rect) {
                                      c.fillRect(rect, Color::black().withAlpha(0.42));
                                      c.drawImage(*logo, rect, qm::ui::CompositeOp::DestinationIn, 1.0);
                                      return true;
                                    });
}

// One attributed string serves two uses: BuildHeader measures it to size the fallback wordmark,
// and shows it when the wordmark image is absent. When the named font cannot be loaded, semibold
// system 20 takes its place.
qm::ui::AttributedString WordmarkText() {
  qm::ui::TextAttributes attributes;
  attributes.font = Font::named("DINAlternate-Bold", 20).value_or(Font::system(20, FontWeight::Semibold));
  attributes.foregroundColor = QMHighlightGreen();
  attributes.kern = 3.0;
  qm::ui::TextShadow shadow;
  shadow.color = Color::black().withAlpha(0.7);
  shadow.offset = qm::ui::Size{0, -1};
  shadow.blurRadius = 3;
  attributes.shadow = shadow;
  return qm::ui::AttributedString("QUILLOMANCER", attributes);
}

// A process name a test put in place of the real one.
std::optional<std::string>& ProcessNameOverride() {
  // A function-local static, so it exists before any test sets it. An empty optional means no
  // override is in force.
  static std::optional<std::string> name;
  return name;
}

}  // namespace

// ---- makers shared by the building steps ------------------------------------------------------

void QMStyleWindowLabel(qm::ui::TextField& label, const std::string& text, const Font& font, const Color& colour,
                        TextAlignment alignment) {
  // Turns any text field, including subclasses such as QMAlignedLabel, into a plain label: no
  // background, border or bezel, and no editing or selection.
  label.setStringValue(text);
  label.setFont(font);
  label.setTextColor(colour);
  label.setBackgroundColor(Color::clear());
  label.setDrawsBackground(false);
  label.setBordered(false);
  label.setBezeled(false);
  label.setEditable(false);
  label.setSelectable(false);
  label.setAlignment(alignment);
}

std::shared_ptr<qm::ui::TextField> QMMakeWindowLabel(const std::string& text, const Rect& frame, const Font& font,
                                                     const Color& colour, TextAlignment alignment) {
  auto label = std::make_shared<qm::ui::TextField>(frame);
  QMStyleWindowLabel(*label, text, font, colour, alignment);
  return label;
}

std::shared_ptr<qm::ui::Button> QMMakeSymbolButton(const Rect& frame, const std::string& symbol,
                                                   const std::string& description, const std::string& fallbackTitle,
                                                   std::optional<Color> tint) {
  // A symbol button that shows the system symbol when one exists, and otherwise the fallback
  // title. With an empty fallback, as for settings, chevron and reset, the button is blank when
  // the symbol is missing. That is why BuildHeader substitutes a standard image for the settings
  // button.
  auto button = std::make_shared<qm::ui::Button>(frame);
  button->setBezelStyle(qm::ui::BezelStyle::Inline);
  button->setBordered(false);
  button->setTitle("");
  if (auto image = qm::ui::Image::systemSymbol(symbol, description)) {
    button->setImage(image);
  } else {
    button->setTitle(fallbackTitle);
  }
  button->setImageScaling(qm::ui::ImageScaling::ProportionallyDown);
  // A tint of nullopt is passed through unchanged, leaving the button's default tint.
  button->setContentTintColor(tint);
  return button;
}

std::shared_ptr<qm::ui::Button> QMMakeInvisibleButton(const Rect& frame) {
  // A borderless, titleless, transparent button. It is laid over a view that cannot take clicks
  // itself (the logo mark, the update notice) with the same frame, so a click there reaches a
  // target.
  auto button = std::make_shared<qm::ui::Button>(frame);
  button->setBordered(false);
  button->setTitle("");
  button->setTransparent(true);
  return button;
}

std::shared_ptr<qm::ui::View> QMMakeLayerView(const Rect& frame) {
  // Callers touch layer() straight after creation, so the layer must be requested here before it
  // is returned.
  auto view = std::make_shared<qm::ui::View>(frame);
  view->setWantsLayer(true);
  return view;
}

qm::ui::AttributedString QMStyledText(const std::string& text, const Font& font, const Color& colour,
                                      std::optional<TextAlignment> alignment) {
  qm::ui::TextAttributes attributes;
  attributes.font = font;
  attributes.foregroundColor = colour;
  // Without an alignment, no paragraph style is attached at all, so the receiving control's own
  // alignment applies.
  if (alignment) {
    qm::ui::ParagraphStyle paragraph;
    paragraph.alignment = *alignment;
    attributes.paragraphStyle = paragraph;
  }
  return qm::ui::AttributedString(text, attributes);
}

// ---- host detection ---------------------------------------------------------------------------

std::string Quillomancer_GUI::ProcessName() {
  // The override is checked on every call, so a test may set or clear it at any time. The real
  // name is looked up once and cached in a static, and the override never touches that cache.
  if (ProcessNameOverride()) return *ProcessNameOverride();
  static const std::string name = QMCurrentProcessName();
  return name;
}

// Passing nullopt removes the override and restores the real process name.
void Quillomancer_GUI::SetProcessNameForTesting(std::optional<std::string> name) { ProcessNameOverride() = std::move(name); }

// [main-thread]
bool Quillomancer_GUI::DetectMediaComposerHost() {
  // The host name stays empty when there is no controller or GetHostName fails.
  // QMIsMediaComposerHost then has only the process name to go by.
  std::optional<std::string> hostName;
  if (const AAX_IController* controller = GetController()) {
    AAX_CString name;
    if (controller->GetHostName(&name) == AAX_SUCCESS) hostName = name.StdString();
  }
  return QMIsMediaComposerHost(hostName, ProcessName());
}

// ---- building ---------------------------------------------------------------------------------

// [main-thread]
void Quillomancer_GUI::CreateViewContents() {
  // All view building must happen on the main thread; the assertion enforces it before anything is
  // made.
  QM_ASSERT_THREAD(main);
  // The bundle is found from the address of this class's Create function. That is the bundle
  // holding this code, not the host application's.
  BuildContext build(qm::ui::Bundle::containing(reinterpret_cast<const void*>(&Quillomancer_GUI::Create)));
  // Detected first because BuildPerformanceRow reads state.mediaComposerHost to choose the initial
  // takes.
  state.mediaComposerHost = DetectMediaComposerHost();

  // The root, its corners, the painted shell and the interaction shield.
  build.root = QMMakeLayerView(Rect{0, 0, kViewWidth, kViewHeight});
  // Root corner patch frames at x 1 and 469 and y 0 and 148 are each a 10-point square, the size
  // of the shell's corner radius. They fill the areas the rounded shell leaves uncovered.
  build.root->layer()->masksToBounds = false;
  build.root->layer()->backgroundColor = Grey02();
  for (const Rect corner : {Rect{1, 148, 10, 10}, Rect{469, 148, 10, 10}, Rect{1, 0, 10, 10}, Rect{469, 0, 10, 10}}) {
    auto patch = QMMakeLayerView(corner);
    patch->layer()->backgroundColor = Grey02();
    build.root->addSubview(patch);
  }
  // The shell covers the whole root. Almost everything built below is added to it or to the input
  // card inside it.
  build.shell = QMMakeLayerView(Rect{0, 0, kViewWidth, kViewHeight});
  {
    qm::ui::Layer* layer = build.shell->layer();
    auto face = std::make_shared<qm::ui::GradientLayer>();
    face->name = "qmShellFace";
    face->frame = build.shell->bounds();
    // Two-stop gradient from the corner at {0,1} to the one at {1,0}, the lighter colour first.
    face->colors = {Color::deviceRGB255(36, 40, 43), Color::deviceRGB255(23, 27, 30)};
    face->startPoint = {0, 1};
    face->endPoint = {1, 0};
    face->cornerRadius = 10;
    layer->addSublayer(face);
    layer->cornerRadius = 10;
    // Clipping the shell to its rounded bounds cuts every subview at the 10-point corners,
    // including the logo's outer shadow.
    layer->masksToBounds = true;
    auto border = std::make_shared<qm::ui::ShapeLayer>();
    border->name = "qmShellBorder";
    border->frame = build.shell->bounds();
    // The border path is inset by 1 with radius 9, so the 1-point stroke sits fully inside the
    // 10-point clip. zPosition 99 keeps it above any sublayer added later.
    border->path = qm::ui::Path::roundedRect(build.shell->bounds().insetBy(1, 1), 9, 9);
    border->fillColor.reset();
    border->strokeColor = Color::black().withAlpha(0.95);
    border->lineWidth = 1;
    border->zPosition = 99;
    layer->addSublayer(border);
  }
  build.root->addSubview(build.shell);
  // Added after the shell, so when shown it lies above the whole window and blocks clicks. It
  // starts hidden; the settings views receive it so the controller can raise it.
  build.shield = std::make_shared<QMModalInteractionShieldView>(Rect{0, 0, kViewWidth, kViewHeight});
  build.shield->setHidden(true);
  build.root->addSubview(build.shield);
  build.handed.modalInteractionShield = build.shield;

  // The header: logo, wordmark and the small buttons.
  BuildHeader(build);
  // The input card: editor, placeholder, update notice, counter.
  BuildInputCard(build);
  // Takes and the performance row.
  BuildPerformanceRow(build);
  // Tools and the reset button.
  BuildToolButtons(build);
  // Voice Change; the window has no LOAD button.
  BuildVoiceChangeButton(build);
  // Nulling both load button pointers makes WireActions skip them, since its wire helper returns
  // on a null control.
  views.loadButtonShell = nullptr;
  views.loadButton = nullptr;
  // Runs only after BuildPerformanceRow has created the chip and its label. Chip placement happens
  // here, once the card and tool buttons exist.
  RefreshLanguageChip();
  // Overlay label and status line.
  BuildStatusLine(build);
  // The settings card, hidden until asked for.
  BuildSettingsCard(build);

  // A tap on the logo always reaches the tap button, above the alternate logo.
  if (build.handed.easterEggLogoView) build.handed.easterEggLogoView->bringToFront();
  if (build.handed.logoTapButton) build.handed.logoTapButton->bringToFront();

  // The settings controller, kept by the shell as well.
  auto controller = QMSettingsHelper::Create();
  controller->setGuiOwner(this);
  // These three are read back from the shell's associations, where BuildHeader stored them. Only
  // the association ever holds logoView.
  build.handed.logoView = build.shell->associatedObjectAs<qm::ui::ImageView>("logoView");
  build.handed.easterEggLogoView = build.shell->associatedObjectAs<qm::ui::ImageView>("easterEggLogoView");
  build.handed.logoTapButton = build.shell->associatedObjectAs<qm::ui::Button>("logoTapButton");
  // Handed to the controller only after the header lookups, so the controller sees the logo views
  // as well as those of the settings card.
  controller->views = build.handed;
  controller->logoTapCount = 0;
  controller->logoAnimationToken = 0;
  controller->activeVote = 0;
  controller->voteAnimationToken = 0;
  // The shell's association keeps the controller alive alongside the settingsController member.
  build.shell->setAssociatedObject("settingsHelper", controller);
  settingsController = controller;

  // Every button sends its action to the controller.
  WireActions(build);
  // Run after wiring, so the vote buttons, built hidden and disabled, take the controller's view
  // of the vote state from the start.
  controller->applyVoteVisualState();

  // The start-up exchange, with the account's token handed to the processor as well. No usable
  // token clears QMli (a write of size 0), so a token cleared since an earlier window is not sent.
  if (views.settingsCardHolder) views.settingsCardHolder->setHidden(true);
  // A token the host lends for its run stands in only for a stored one that is missing or not
  // used; the file is left as it is, and why it was not used is logged as at any opening.
  std::string ignored;
  // ignored receives the reason a stored token was rejected. It is logged only when a lent token
  // is then used in its place.
  state.accountAccessToken = QMReadAccountToken(&ignored);
  if (state.accountAccessToken.empty()) {
    state.accountAccessToken = QMLentAccessToken();
    if (!state.accountAccessToken.empty() && !ignored.empty()) Log("Account token not used: " + ignored);
  }
  // Written on every opening, empty or not.
  Store().WriteString(kQMBlock_AccessToken, state.accountAccessToken);
  // The updater status from stored defaults is applied before the update_check event is recorded
  // and the account exchange starts.
  controller->processUpdaterStatusFromDefaults();
  controller->recordPluginEvent("update_check", "", "");
  controller->startAccountStatusExchange();

  // The stored language chosen again.
  ApplyStoredLanguage();

  // The card above everything; the root to the base in a plain view controller.
  if (build.handed.settingsCard) build.root->addSubview(build.handed.settingsCard);
  auto viewController = std::make_shared<qm::ui::ViewController>(build.root);
  // Placeholder visibility is settled before the view controller is handed to the host.
  UpdateTextPlaceholderVisibility();
  SetViewController(std::move(viewController));
}

// [main-thread]
void Quillomancer_GUI::BuildHeader(BuildContext& build) {
  qm::ui::View& shell = *build.shell;
  // The logo may come from the source tree outside a bundle, but the wordmark image only ever
  // comes from the bundle. Outside one, the wordmark falls back to text.
  std::shared_ptr<qm::ui::Image> logo = ArtworkImage(build.bundle, kLogoResource);
  std::shared_ptr<qm::ui::Image> wordmark = build.bundle.imageForResource(kWordmarkResource);
  const qm::ui::AttributedString wordmarkText = WordmarkText();
  double wordmarkWidth = 0;
  // Wordmark width follows the image's aspect at 26 points high: a 200 by 52 image gives 26 × 200
  // / 52 = 100. A missing image or zero height drops the image and uses the measured text width
  // plus 8.
  if (wordmark && wordmark->size().height > 0) {
    wordmarkWidth = kWordmarkHeight * wordmark->size().width / wordmark->size().height;
  } else {
    wordmark.reset();
    wordmarkWidth = qm::ui::textMeasurer().measure(wordmarkText, 0).width + 8;
  }
  // Centred in the left 240 points, but never nearer the window's edge than its corner radius:
  // a wordmark in a wide fallback font would otherwise push the logo out of the window.
  const double x0 = std::max(kLogoMinimumX, (240 - (kLogoWidth + kLogoGap + wordmarkWidth)) / 2);
  const Rect logoFrame{x0, kLogoY, kLogoWidth, kLogoHeight};

  if (logo) {
    // The shadow view is 2.5 points larger on every side than the mark. It draws the silhouette at
    // 72% alpha plus a 10-point blurred layer shadow, and it is added before the mark so it sits
    // under it.
    auto shadow = std::make_shared<qm::ui::ImageView>(logoFrame.insetBy(-2.5, -2.5));
    shadow->setImage(LogoSilhouette(logo));
    shadow->setImageScaling(qm::ui::ImageScaling::AxesIndependently);
    shadow->setImageAlignment(qm::ui::ImageAlignment::Center);
    shadow->setWantsLayer(true);
    shadow->setAlphaValue(0.72);
    shadow->layer()->shadowColor = Color::black().withAlpha(0.7);
    shadow->layer()->shadowOpacity = 1;
    shadow->layer()->shadowRadius = 10;
    shadow->layer()->shadowOffset = qm::ui::Size{0, 0};
    shadow->layer()->masksToBounds = false;
    shell.addSubview(shadow);

    auto mark = std::make_shared<qm::ui::ImageView>(logoFrame);
    mark->setImage(logo);
    mark->setImageScaling(qm::ui::ImageScaling::AxesIndependently);
    mark->setImageAlignment(qm::ui::ImageAlignment::Center);
    shell.addSubview(mark);

    std::shared_ptr<qm::ui::ImageView> alternate;
    if (auto alternateImage = ArtworkImage(build.bundle, kAlternateLogoResource)) {
      // Alternate logo width: 38.76 × 1.15 − 3.4 ≈ 41.17. Its height keeps the image's aspect; a
      // zero-width image falls back to a square.
      const double w = kLogoWidth * 1.15 - 3.4;
      const qm::ui::Size size = alternateImage->size();
      const double h = size.width > 0 ? w * size.height / size.width : w;
      const double top = kLogoY + kLogoHeight;
      // The alternate is centred on the mark (x0 − 1.21 for the width above), and its top edge is
      // 1 point below the mark's top at 152.5.
      alternate = std::make_shared<qm::ui::ImageView>(Rect{x0 + (kLogoWidth - w) / 2, top - 1 - h, w, h});
      alternate->setImage(alternateImage);
      alternate->setImageScaling(qm::ui::ImageScaling::AxesIndependently);
      alternate->setImageAlignment(qm::ui::ImageAlignment::Top);
      // Hidden at start. Only the tap button and the controller's logo handling refer to it.
      alternate->setHidden(true);
      alternate->setAlphaValue(1);
      shell.addSubview(alternate);
    }

    // Same frame as the mark, so clicks on the logo land on this button rather than on the image
    // views.
    auto tap = QMMakeInvisibleButton(logoFrame);
    tap->setButtonType(qm::ui::ButtonType::MomentaryChange);
    shell.addSubview(tap);

    shell.setAssociatedObject("logoView", mark);
    // The alternate may be null when its image is missing; the association is still set with that
    // value.
    shell.setAssociatedObject("easterEggLogoView", alternate);
    shell.setAssociatedObject("logoTapButton", tap);
    build.handed.easterEggLogoView = alternate;
    build.handed.logoTapButton = tap;
  }

  if (wordmark) {
    // The image sits at y 119, while the text fallback below sits at 117 so the text lines up with
    // it.
    auto view = std::make_shared<qm::ui::ImageView>(Rect{x0 + kLogoWidth + kLogoGap, 114 + 5, wordmarkWidth, kWordmarkHeight});
    view->setImage(wordmark);
    view->setImageScaling(qm::ui::ImageScaling::ProportionallyUpOrDown);
    view->setImageAlignment(qm::ui::ImageAlignment::Left);
    shell.addSubview(view);
  } else {
    auto label = std::make_shared<qm::ui::TextField>(Rect{x0 + kLogoWidth + kLogoGap, 114 + 3, wordmarkWidth, kWordmarkHeight});
    QMStyleWindowLabel(*label, "", Font::system(20, FontWeight::Semibold), QMHighlightGreen(), TextAlignment::Left);
    label->setAttributedStringValue(wordmarkText);
    shell.addSubview(label);
  }

  // Settings, help and the two thumbs.
  auto settings = QMMakeSymbolButton(Rect{445, 136, 20, 20}, "gearshape.fill", "Settings", "", QMSettingsTintColor());
  // The settings symbol has no fallback title, so a standard image stands in when the symbol is
  // missing.
  if (!settings->image()) settings->setImage(qm::ui::Image::standardActionImage());
  settings->setToolTip("Settings");
  shell.addSubview(settings);
  // views keeps raw pointers for the GUI's own use, while build.handed keeps shared pointers for
  // the settings controller.
  views.settingsButton = settings.get();

  auto help = std::make_shared<qm::ui::Button>(Rect{419, 137, 18, 18});
  help->setBezelStyle(qm::ui::BezelStyle::Inline);
  help->setBordered(false);
  help->setAttributedTitle(QMStyledText("?", Font::system(14, FontWeight::Bold), QMSettingsTintColor()));
  help->setToolTip("Quick help");
  shell.addSubview(help);
  build.handed.helpButton = help;

  struct Thumb {
    Rect frame;
    const char* symbol;
    const char* description;
    const char* fallback;
  };
  // Both thumbs overlap the help and settings buttons (thumbs up 435–451, thumbs down 425–441).
  // They are built hidden and disabled.
  const Thumb thumbs[2] = {{Rect{435, 137.5, 16, 16}, "hand.thumbsup.fill", "Thumbs up", "+"},
                           {Rect{425, 137.5, 16, 16}, "hand.thumbsdown.fill", "Thumbs down", "-"}};
  for (int i = 0; i < 2; ++i) {
    auto thumb = QMMakeSymbolButton(thumbs[i].frame, thumbs[i].symbol, thumbs[i].description, thumbs[i].fallback,
                                    QMTextSecondary());
    thumb->setToolTip(thumbs[i].description);
    thumb->setHidden(true);
    thumb->setEnabled(false);
    shell.addSubview(thumb);
    (i == 0 ? views.voteUpButton : views.voteDownButton) = thumb.get();
    (i == 0 ? build.handed.voteUpBtn : build.handed.voteDownBtn) = thumb;
  }
}

// [main-thread]
void Quillomancer_GUI::BuildInputCard(BuildContext& build) {
  // The card occupies y 34 to 106 in the shell. The editor, chip, tool buttons, reset and status
  // line are all placed in its coordinates.
  auto card = QMMakeLayerView(Rect{8, 34, 464, 72});
  {
    qm::ui::Layer* layer = card->layer();
    auto face = QMEnsureGradientSublayer(layer, "qmInputFace");
    face->frame = card->bounds();
    // Both gradient stops use the same colour, so the face is flat.
    face->colors = {QMInputBGColor(), QMInputBGColor()};
    face->startPoint = {0, 1};
    face->endPoint = {1, 0};
    face->cornerRadius = 12;
    layer->cornerRadius = 12;
    layer->borderWidth = 1;
    layer->borderColor = Color::deviceRGB255(60, 64, 72, 0.85);
    layer->shadowColor = Color::deviceRGB255(60, 64, 72, 0.68);
    layer->shadowOpacity = 1;
    layer->shadowRadius = 2;
    layer->shadowOffset = qm::ui::Size{0, 0};
    // The outer border and soft shadow need masksToBounds off to show outside the card.
    layer->masksToBounds = false;
    auto inner = QMEnsureShapeSublayer(layer, "qmInputInnerStroke");
    inner->frame = card->bounds();
    // The inner stroke is inset 1 point with radius 11, following the outer radius of 12.
    inner->path = qm::ui::Path::roundedRect(card->bounds().insetBy(1, 1), 11, 11);
    inner->fillColor.reset();
    inner->strokeColor = Color::deviceRGB255(11, 13, 15, 0.9);
    inner->lineWidth = 1;
    inner->shadowColor = Color::deviceRGB255(11, 13, 15, 0.75);
    inner->shadowOpacity = 1;
    inner->shadowRadius = 2;
    inner->shadowOffset = qm::ui::Size{0, 0};
  }
  build.shell->addSubview(card);
  build.inputCard = card;

  const Rect editorFrame{11, 33, 442, 35};
  auto editor = QMTrackedTextEditorView::Create(editorFrame);
  editor->textView()->setString(u"");
  // Empty target and action for the chip here; WireActions later points them at the settings
  // controller.
  editor->setLanguageChipTarget(nullptr);
  editor->setLanguageChipAction(qm::ui::Selector());
  card->addSubview(editor);
  views.editorView = editor.get();
  // Captures this as a raw pointer; the editor reports each caret placement back to the GUI.
  editor->textView()->setCaretPlacementHandler([this] { NoteCaretPlacement(); });

  auto placeholder = QMMakeWindowLabel("Select audio on timeline, press LOAD, edit it, then hit Process!", editorFrame,
                                       Font::system(14, FontWeight::Light), QMPlaceholderColor());
  placeholder->setEnabled(true);
  // The placeholder has the editor's frame and is ordered below it, so typing and clicks reach the
  // editor while the placeholder shows through empty text.
  card->addSubview(placeholder, qm::ui::WindowOrderingMode::Below, editor.get());
  views.placeholderLabel = placeholder.get();
  editor->textView()->setString(u"");

  // The notice ends 5 points short of the Voice Change shell (x 377), which would otherwise cover
  // the end of every right-aligned badge text.
  const Rect badgeFrame{192, 109, 180, 14};
  auto badge = QMMakeWindowLabel("Update available", badgeFrame, Font::system(11), QMAccentOrange(),
                                 TextAlignment::Right);
  badge->setHidden(true);
  build.shell->addSubview(badge);
  views.updateBadgeLabel = badge.get();
  build.handed.updateBadgeLabel = badge;
  // A transparent click target with the notice's frame. It is hidden together with the notice and
  // wired to openDownloadPage:.
  auto badgeButton = QMMakeInvisibleButton(badgeFrame);
  badgeButton->setToolTip("Download latest version");
  badgeButton->setHidden(true);
  build.shell->addSubview(badgeButton);
  views.updateBadgeButton = badgeButton.get();
  build.handed.updateBadgeButton = badgeButton;

  // The counter spans x 362 to 472, overlapping the notice's right end and lying under the Voice
  // Change shell at the same height. It starts hidden.
  auto counter = QMMakeWindowLabel("", Rect{362, 109, 110, 14}, Font::system(11), QMAccentOrange(), TextAlignment::Right);
  counter->setHidden(true);
  build.shell->addSubview(counter);
  views.textLengthCounterLabel = counter.get();
}

// [main-thread]
void Quillomancer_GUI::BuildPerformanceRow(BuildContext& build) {
  qm::ui::View& shell = *build.shell;
  // Created at x 0 and moved once x0 is known.
  auto takes = QMTakeSelector::initWithFrame(Rect{0, 6, 132, 24});
  const int32_t initialTakes = QMInitialTakesRequested(state.mediaComposerHost);
  takes->setSelectedTakes(initialTakes);
  // The value is stored as a byte; a count outside 0 to 255 would wrap in the cast.
  state.lastSentTakes = static_cast<uint8_t>(initialTakes);
  Store().WriteByte(kQMBlock_Takes, state.lastSentTakes);
  shell.addSubview(takes);
  views.takeSelector = takes.get();

  // Label 86, gap 6, modes 138, gap 12, takes 132, gap 10, Process 78: 462 points, centred.
  const double x0 = std::floor((kViewWidth - 462) / 2);
  takes->setFrame(Rect{x0 + 86 + 6 + 138 + 12, 6, 132, 24});

  auto performance = std::make_shared<QMAlignedLabel>(Rect{x0, 6, 86, 24});
  QMStyleWindowLabel(*performance, "Performance:", Font::system(13), QMTextSecondary(), TextAlignment::Right);
  shell.addSubview(performance);
  views.performanceLabel = performance.get();

  // The language chip, in the input card (placed and shown by RefreshLanguageChip).
  const std::string chipTip = "Choose the language Quillomancer should listen for and transcribe.";
  // Starts off the card at x −57 and hidden until RefreshLanguageChip positions and shows it.
  auto chip = std::make_shared<QMActionView>(Rect{-57, 7, 58, 20});
  chip->setWantsLayer(true);
  chip->layer()->cornerRadius = 6;
  chip->layer()->backgroundColor = QMControlOuterColor();
  chip->layer()->borderWidth = 0.8;
  chip->layer()->borderColor = Color::white().withAlpha(0.12);
  chip->setToolTip(chipTip);
  chip->setHidden(true);
  // The chevron sits at x 30 to 44 in the chip, to the right of the label at 8 to 32.
  auto chevron = QMMakeSymbolButton(Rect{30, 3, 14, 14}, "chevron.down", "Language menu", "", QMLanguageChipAccentColor());
  chevron->setBezelStyle(qm::ui::BezelStyle::Rounded);
  chevron->setEnabled(true);
  chevron->setToolTip(chipTip);
  chip->addSubview(chevron);
  auto chipText = QMMakeWindowLabel("", Rect{8, 1, 24, 16}, Font::system(11), QMTextSecondary());
  chip->addSubview(chipText);
  build.inputCard->addSubview(chip);
  views.languageChip = chip.get();
  views.languageChipButton = chevron.get();
  views.languageChipLabel = chipText.get();

  // The mode shell sits right after the label and its 6-point gap, at x0 + 92.
  auto modeShell = QMMakeLayerView(Rect{x0 + 86 + 6, 6, 138, 24});
  modeShell->layer()->cornerRadius = 12;
  modeShell->layer()->backgroundColor = Color::deviceRGB255(18, 20, 23, 0.98);
  modeShell->layer()->borderWidth = 0;
  auto modes = QMModeSelector::initWithFrame(Rect{0, 0, 138, 24});
  QMApplyMatchVariationLook(*modes);
  modes->setLeftToolTip("Stay close to the original timing, pacing, and energy.");
  modes->setRightToolTip("Create an alternate take with a looser, more interpretive read.");
  // Segment 0, the left one, is selected at start.
  modes->setSelectedSegment(0);
  modeShell->addSubview(modes);
  shell.addSubview(modeShell);
  views.modeSelectorShell = modeShell.get();
  views.modeSelector = modes.get();

  // The Process shell ends exactly at the right edge of the 462-point row.
  auto processShell = QMMakeLayerView(Rect{x0 + 462 - 78, 6, 78, 24});
  QMApplyOuterShellStyle(processShell.get(), 9, true);
  // The inner button is inset 2 points into the 78 by 24 shell, with radius 8 inside the shell's
  // 9.
  auto process = MakeShellButton(Rect{2, 2, 74, 20}, 8);
  process->normalFillColor = QMControlInnerOffColor();
  process->pressedFillColor = Color::deviceRGB(0.16, 0.18, 0.21, 1);
  QMApplyInnerButtonStyle(process.get(), 8, QMTopButtonTopColor(), QMTopButtonBottomColor(), QMControlOuterColor());
  process->setAttributedTitle(QMStyledText("Process", Font::system(12), QMTextPrimary(), TextAlignment::Center));
  process->setAlignment(TextAlignment::Center);
  process->setToolTip(
      "Use the already loaded audio and send it to Quillomancer for processing without reloading the timeline "
      "selection.");
  processShell->addSubview(process);
  shell.addSubview(processShell);
  views.processButtonShell = processShell.get();
  views.processButton = process.get();
  // Called after views.processButton is stored, so the appearance update can reach the button.
  UpdateProcessButtonAppearance();
}

// [main-thread]
void Quillomancer_GUI::BuildToolButtons(BuildContext& build) {
  struct Tool {
    double x;
    double iconHeight;
    const char* toolTip;
  };
  // In card coordinates the first tool spans x 10 to 94 and the second 102 to 186. The status
  // line's clip view begins at 186.
  const Tool tools[2] = {{10, 15, "Rewrite specific words while keeping the rest of the performance locked in."},
                         {102, 19,
                          "Mark a weak section and regenerate a stronger read while keeping the original performance "
                          "arc."}};
  for (int i = 0; i < 2; ++i) {
    auto toolShell = QMMakeLayerView(Rect{tools[i].x, 6, 84, 24});
    QMApplyOuterShellStyle(toolShell.get(), 12, false);
    auto button = MakeShellButton(Rect{2, 2, 80, 20}, 10);
    // The two tools differ only in position, icon height and tool tip.
    button->preferredIconHeight = tools[i].iconHeight;
    button->iconTitleSpacing = 7;
    QMApplyInnerButtonStyle(button.get(), 10, QMControlInnerOffColor(), QMControlInnerOffColor(),
                            QMControlHighlightColor());
    button->setToolTip(tools[i].toolTip);
    toolShell->addSubview(button);
    build.inputCard->addSubview(toolShell);
    (i == 0 ? views.changeToolShell : views.repairToolShell) = toolShell.get();
    (i == 0 ? views.changeToolButton : views.repairToolButton) = button.get();
  }
  // Both appearance updates run after the views fields are filled, so each reaches its button.
  UpdateChangeToolButtonAppearance();
  UpdateRepairToolButtonAppearance();

  // The reset button starts disabled.
  auto reset = QMMakeSymbolButton(Rect{446, 41, 16, 16}, "arrow.counterclockwise", "Reset text", "", QMTextSecondary());
  reset->setToolTip("Clear text or remove all repair selections.");
  reset->setEnabled(false);
  build.inputCard->addSubview(reset);
  views.clearTextButton = reset.get();
}

// [main-thread]
void Quillomancer_GUI::BuildVoiceChangeButton(BuildContext& build) {
  // In shell coordinates the shell spans x 377 to 472. The update notice stops at 372 to stay
  // clear of it.
  auto vcShell = QMMakeLayerView(Rect{377, 109, 95, 27});
  QMApplyOuterShellStyle(vcShell.get(), 11, true);
  // The inner button is inset 2 points, 91 by 23 inside the 95 by 27 shell.
  auto button = MakeShellButton(Rect{2, 2, 91, 23}, 10);
  button->setAttributedTitle(QMStyledText("Voice Change", Font::system(13), QMTextPrimary(), TextAlignment::Center));
  button->setAlignment(TextAlignment::Center);
  button->setToolTip(
      "Clone the reference voice and transfer it onto the performance clip while preserving the original feel.");
  QMApplyInnerButtonStyle(button.get(), 10, QMTopButtonTopColor(), QMTopButtonBottomColor(), QMControlOuterColor());
  vcShell->addSubview(button);
  build.shell->addSubview(vcShell);
  views.voiceChangeShell = vcShell.get();
  views.voiceChangeButton = button.get();
  UpdateVoiceChangeModeButtonAppearance();
}

// [main-thread]
void Quillomancer_GUI::BuildStatusLine(BuildContext& build) {
  qm::ui::View& card = *build.inputCard;
  // The overlay takes the editor's frame, or the same literal frame BuildInputCard gives the
  // editor when there is none. It is ordered below the editor so it never takes its input.
  auto overlay = QMMakeWindowLabel("", views.editorView ? views.editorView->frame() : Rect{11, 33, 442, 35},
                                   Font::system(13), QMTextPrimary());
  overlay->setLineBreakMode(qm::ui::LineBreakMode::WordWrapping);
  overlay->setHidden(true);
  overlay->setEnabled(false);
  card.addSubview(overlay, qm::ui::WindowOrderingMode::Below, views.editorView);
  views.editorOverlayLabel = overlay.get();

  // The status label is clipped both by the layer mask and by the view, so text wider than 178
  // points is cut instead of wrapping. The clip spans x 186 to 364, starting where the second tool
  // button ends.
  auto clip = QMMakeLayerView(Rect{186, 6, 178, 16});
  clip->layer()->masksToBounds = true;
  clip->setClipsToBounds(true);
  auto status = QMMakeWindowLabel("", Rect{0, 0, 178, 16}, Font::system(12), QMTextSecondary(), TextAlignment::Center);
  status->setLineBreakMode(qm::ui::LineBreakMode::Clipping);
  clip->addSubview(status);
  card.addSubview(clip);
  views.statusClipView = clip.get();
  views.statusLabel = status.get();
}

// [main-thread]
void Quillomancer_GUI::WireActions(BuildContext& build) {
  // Read from the member, so this must run after CreateViewContents has stored settingsController.
  const std::shared_ptr<qm::ui::Object> controller = settingsController;
  const QMSettingsViews& handed = build.handed;
  // Skips any null control, so views a build step never made are simply left unwired.
  const auto wire = [&](qm::ui::Control* control, const char* action) {
    if (!control) return;
    control->setTarget(controller);
    control->setAction(action);
  };
  wire(views.settingsButton, "toggleSettings:");
  if (views.settingsButton) views.settingsButton->setToolTip("Settings");
  wire(handed.helpButton.get(), "toggleTutorial:");
  // The close, send-log, update and checkbox controls come from BuildSettingsCard, which runs
  // before wiring.
  wire(build.closeButton.get(), "closeSettings:");
  wire(handed.sendLogBtn.get(), "sendLogAction:");
  wire(views.voteUpButton, "voteUpAction:");
  wire(views.voteDownButton, "voteDownAction:");
  wire(handed.logoTapButton.get(), "logoTapped:");
  wire(views.clearTextButton, "resetLineChangeTargetAction:");
  wire(views.changeToolButton, "changeToolAction:");
  if (views.changeToolButton) {
    views.changeToolButton->setToolTip("Rewrite specific words while keeping the rest of the performance locked in.");
  }
  wire(views.repairToolButton, "repairToolAction:");
  if (views.repairToolButton) {
    views.repairToolButton->setToolTip(
        "Mark a weak section and regenerate a stronger read while keeping the original performance arc.");
  }
  wire(views.voiceChangeButton, "voiceChangeModeAction:");
  // views.loadButton was set to null during building, so this call returns without wiring
  // anything.
  wire(views.loadButton, "transcribeDummyAction:");
  wire(views.processButton, "processLoadedAudioAction:");
  wire(views.languageChipButton, "toggleLanguageChooserAction:");
  // The chip itself is not a control, so it is reached by dynamic_cast. A null or differently
  // typed chip is skipped.
  if (auto* chip = dynamic_cast<QMActionView*>(views.languageChip)) {
    chip->setTarget(controller);
    chip->setAction("toggleLanguageChooserAction:");
  }
  // The editor carries two target/action pairs of its own, replacing the empty chip target set in
  // BuildInputCard.
  if (QMTrackedTextEditorView* editor = views.editorView) {
    editor->setRepairSelectionTarget(controller);
    editor->setRepairSelectionAction("repairSelectionChangedAction:");
    editor->setLanguageChipTarget(controller);
    editor->setLanguageChipAction("clearLanguageTagAction:");
  }
  wire(handed.updateFailureRetryButton.get(), "retryUpdateFailureAction:");
  wire(handed.updateFailureManualButton.get(), "manualDownloadUpdateAction:");
  // Four different controls, including the invisible button over the update notice, all send
  // openDownloadPage:.
  wire(handed.updateButton.get(), "openDownloadPage:");
  wire(handed.updateReqUpdateButton.get(), "openDownloadPage:");
  wire(handed.checkUpdatesBtn.get(), "checkForUpdatesAction:");
  wire(handed.breathCheckbox.get(), "breathCheckboxAction:");
  wire(build.downloadUpdateButton.get(), "openDownloadPage:");
  wire(views.updateBadgeButton, "openDownloadPage:");
}
