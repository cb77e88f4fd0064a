// The settings card: opening and closing it, the editor lock while it is open, the credits line
// and the help popover; and what the card's pieces share (the log, the token, the page switches).

#include "QMPopoverViews.h"
#include "QMSettingsCardInternal.h"

#include "QMAccountToken.h"
#include "QMWindowLook.h"
#include "QuillomancerLogger.h"

#include "qm/platform/thread_check.h"
#include "qm/ui/popover.h"
#include "qm/ui/text_view.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

using qm::ui::Color;
using qm::ui::Font;
using qm::ui::FontWeight;
using qm::ui::Rect;

// ---- shared by the card's pieces ----------------------------------------------------------------

void QMCardLog(const std::string& line) { QuillomancerLogger::shared().logMessage(line); }

// Formats printf-style into a 512-byte stack buffer; vsnprintf always terminates the string, so
// output longer than 511 characters is cut there rather than overrunning.
std::string QMCardFormat(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Gives an empty string both when no window owns the controller and when the window's token fails
// QMIsUsableAccessToken, so callers need only test for empty.
std::string QMUsableWindowToken(const QMSettingsHelper& controller) {
  QMSettingsHelperOwner* window = controller.guiOwner();
  if (!window) return {};
  std::string token = window->GetAccountAccessToken();
  return QMIsUsableAccessToken(token) ? token : std::string();
}

// The message page and the modal interaction shield always change together, so the shield covers
// the card exactly while a message shows.
void QMShowMessagePage(QMSettingsHelper& controller, bool shown) {
  QMShowView(controller.views.messageView, shown);
  QMShowView(controller.views.modalInteractionShield, shown);
}

// A card that was never built counts as not shown, so the editor-lock check below treats it as
// closed.
bool QMIsCardShown(const QMSettingsHelper& controller) {
  return controller.views.settingsCard && !controller.views.settingsCard->isHidden();
}

// True if any one of the main, update-required or message pages exists and is visible;
// toggleSettings uses a false result to fill the card before opening it.
bool QMIsCardPageShown(const QMSettingsHelper& controller) {
  const QMSettingsViews& v = controller.views;
  for (const qm::ui::View* page : {v.mainView.get(), v.updateRequiredView.get(), static_cast<qm::ui::View*>(v.messageView.get())})
    if (page && !page->isHidden()) return true;
  return false;
}

// ---- opening and closing ------------------------------------------------------------------------

// [main-thread]
void QMSettingsHelper::toggleSettings(qm::ui::Object*) {
  QM_ASSERT_THREAD(main);
  // Closed first in every branch, so the help popover never outlives a toggle, even one that is
  // ignored.
  closeHelpPopover();
  // Either lock keeps the card on screen: the toggle can only re-show it, never hide it. A server
  // message outranks the forced-update lock.
  if (showingServerMessage) {
    QMCardLog("GUI event: settings toggle ignored (server message visible)");
    QMShowView(views.settingsCard, true);
  } else if (forceUpdateRequired) {
    QMCardLog("GUI event: settings toggle ignored (forced update lock)");
    QMShowView(views.settingsCard, true);
  } else if (views.settingsCard) {
    // The card is hidden now, so this toggle opens it. For example, a hidden card gives open =
    // true, then setHidden(false).
    const bool open = views.settingsCard->isHidden();
    // Until an account-status answer shows a page (none comes without a token, or while the
    // service is slow or away), the card opens on its main page without a balance, not empty.
    if (open && !QMIsCardPageShown(*this)) showCredits(guiOwner() ? guiOwner()->GetLastShownCredits() : std::nullopt);
    // The main page is chosen before the card is unhidden, so it never appears for a frame with no
    // page showing.
    views.settingsCard->setHidden(!open);
    QMCardLog(std::string("GUI event: settings card ") + (open ? "opened" : "closed"));
    // The health check runs only on opening, not on closing.
    if (open) checkServerHealth();
  }
  // Runs after every branch, including the ignored ones, so the editor's input lock always matches
  // the card's final visibility.
  syncBackgroundEditorForSettingsVisibility();
}

// [main-thread]
void QMSettingsHelper::closeSettings(qm::ui::Object*) {
  QM_ASSERT_THREAD(main);
  closeHelpPopover();
  // The cases are tried in a fixed order: a server message, then an update-failure detail, then
  // the forced-update lock, then an ordinary close.
  if (showingServerMessage) {
    QMCardLog("GUI event: server message close clicked");
    dismissCurrentServerMessage();
    return;
  }
  if (showingUpdateFailureDetail) {
    // The card is put back to its main page before it is hidden, so the next open does not show
    // the old failure text.
    showingUpdateFailureDetail = false;
    QMShowMessagePage(*this, false);
    QMShowView(views.mainView, true);
    QMShowView(views.updateRequiredView, false);
    QMShowView(views.settingsCard, false);
    syncBackgroundEditorForSettingsVisibility();
    return;
  }
  // Under the forced-update lock, close re-shows the card instead of hiding it.
  if (forceUpdateRequired) {
    QMCardLog("GUI event: close ignored (forced update lock)");
    QMShowView(views.settingsCard, true);
    return;
  }
  QMShowView(views.settingsCard, false);
  QMCardLog("GUI event: settings card closed");
  syncBackgroundEditorForSettingsVisibility();
}

// [main-thread]
void QMSettingsHelper::syncBackgroundEditorForSettingsVisibility() {
  QMSettingsHelperOwner* window = guiOwner();
  if (!window) return;
  // The editor takes input only while the card is hidden and no forced update is pending. Either
  // condition alone locks it.
  window->SetMainTextInputInteractive(!QMIsCardShown(*this) && !forceUpdateRequired);
}

// ---- credits ----------------------------------------------------------------------------------

// [main-thread]
void QMSettingsHelper::showCredits(std::optional<int32_t> credits) {
  QM_ASSERT_THREAD(main);
  // Every call switches the card to its main page and hides the update and message pages, whatever
  // was showing before.
  QMShowView(views.mainView, true);
  QMShowView(views.updateRequiredView, false);
  QMShowMessagePage(*this, false);
  // With no creditsLabel, both branches are skipped, but the page switch and the update button
  // still apply.
  if (views.creditsLabel && !credits) {
    // An unknown balance is not an empty account: the line as the card was built.
    views.creditsLabel->setStringValue("Credits: \u2014");
    views.creditsLabel->setTextColor(QMTextSecondary());
  } else if (views.creditsLabel) {
    const int32_t n = *credits;
    views.creditsLabel->setStringValue(QMCardFormat("Credits: %d", n));
    // The balance sets the colour: below 1 is red, 1 to 5 is orange, and above 5 is the secondary
    // text colour. For example, 0 gives red, 3 gives orange and 6 gives the plain colour.
    views.creditsLabel->setTextColor(n < 1 ? QMAccentRed() : n <= 5 ? QMAccentOrange() : QMTextSecondary());
  }
  // The update button is made visible, enabled and retitled on each call, which undoes any busy
  // state left from an earlier check.
  if (QMModeTextButton* check = views.checkUpdatesBtn.get()) {
    check->setHidden(false);
    check->setEnabled(true);
    QMApplySmallSecondaryButtonTitle(check, "Check for Updates");
  }
}

// ---- help popover -------------------------------------------------------------------------------

namespace {

constexpr const char* kTutorialPageURL = "https://quillomancer.com/tutorial";
constexpr const char* kSupportPageURL = "https://quillomancer.com/support";

struct HelpSection {
  const char* heading;
  const char* body;
};

// The sections appear in the help text in this array's order, each as a heading line followed by a
// body paragraph.
constexpr HelpSection kHelpSections[] = {
    {"What Quillomancer Does",
     "Quillomancer is built for fixing dialogue while preserving the original performance. It does great at swapping "
     "words, tightening edits, fixing mispronunciations, adding that missing consonant, and repairing reads that do "
     "not match."},
    {"How It Learns",
     "Quillomancer learns from the audio you give it. That means if there’s a mistake, odd emphasis, or weird "
     "pronunciation in the source, it may try to preserve that unless you clearly guide it."},
    {"Best Results",
     "Quillomancer usually does great with a short phrase, or a full sentence. There’s usually no need to feed it "
     "anything longer. If it starts changing the voice, that simply means it’s struggling to learn the voice. The "
     "easiest fix is to give it a little more audio to learn from."},
    {"Change Mode",
     "Use Change when you want to swap certain words while keeping the original feel, timing, and intent. "
     "Quillomancer is meant to fix mispronounced words, add that missing \"p,\" or fix an edit that doesn’t match "
     "while preserving the performance, not rewrite an entire phrase and change the delivery. Use responsibly."},
    {"Repair Mode",
     "Use Repair when a section of the read just isn’t working and you want Quillomancer to regenerate that area "
     "while keeping the performance arc around it intact."},
    {"Voice Change",
     "Voice Change is great for making different recordings match. It can help an ADR recorded on a phone magically "
     "sound like production audio, or make different mic positions feel much more consistent while preserving the "
     "original performance."},
    {"Supports Multichannel Edits Natively",
     "Editing boom and lav audio simultaneously? Just select all the tracks that you want to treat as your source. "
     "There's really no limit to how many you can feed in. Quillomancer combines them into a single reference for "
     "the voice match."},
    {"Languages",
     "Quillomancer can work in different languages too. Set the language you want it to listen for and transcribe "
     "in, and it will use that as the operating context."},
    {"Takes",
     "We usually recommend 1 take for most work. If you’re experimenting and want options, 3 or 5 takes makes it "
     "much easier to pick the version that lands best."},
    {"Clean Up Dirty Sections",
     "Got a door slam through a perfect line? Footstep crashing into dialogue? Skip the spectral repair suite and "
     "just regenerate the dirty section. Zero source degradation."},
    {"Suggested Workflow",
     "A good workflow is: select audio, load it, fix the text, then process. Quillomancer needs to know what is "
     "being said in the audio that’s provided, or else it’ll make mistakes and performance will drift."},
};

// The link attribute is set only when a link is passed, so plain runs carry no link.
qm::ui::AttributedString HelpText(const std::string& text, const Font& font, const Color& colour,
                                  const qm::ui::ParagraphStyle& paragraph, const char* link = nullptr) {
  qm::ui::TextAttributes attributes;
  attributes.font = font;
  attributes.foregroundColor = colour;
  attributes.paragraphStyle = paragraph;
  if (link) attributes.link = link;
  return qm::ui::AttributedString(text, attributes);
}

qm::ui::AttributedString HelpContents() {
  qm::ui::ParagraphStyle body;
  body.lineSpacing = 2;
  body.paragraphSpacing = 3;
  qm::ui::ParagraphStyle heading;
  heading.paragraphSpacingBefore = 4;
  heading.paragraphSpacing = 1;
  const Font regular = Font::system(12);
  const Font medium = Font::system(12, FontWeight::Medium);
  const Font headingFont = Font::system(12.5, FontWeight::Semibold);

  // The text starts with a linked tutorial line. Each section's heading and body follow, and then
  // a closing paragraph with the linked support address.
  qm::ui::AttributedString text =
      HelpText("Watch the YouTube tutorial\n", medium, QMHighlightGreen(), body, kTutorialPageURL);
  for (const HelpSection& section : kHelpSections) {
    text.append(HelpText(std::string(section.heading) + "\n", headingFont, QMHighlightGreen(), heading));
    text.append(HelpText(std::string(section.body) + "\n", regular, QMTextPrimary(), body));
  }
  text.append(HelpText("Need Help?\n", headingFont, QMHighlightGreen(), heading));
  text.append(HelpText(
      "We’re always improving Quillomancer. If you’ve got thoughts or questions, shoot us a message at ", regular,
      QMTextPrimary(), body));
  const std::string supportShown = std::string(kSupportPageURL).substr(std::string_view(kSupportPageURL).find("://") + 3);
  text.append(HelpText(supportShown, medium, QMHighlightGreen(), body, kSupportPageURL));
  text.append(HelpText(".", regular, QMTextPrimary(), body));
  return text;
}

}  // namespace

// [main-thread]
void QMSettingsHelper::toggleTutorial(qm::ui::Object* sender) {
  QM_ASSERT_THREAD(main);
  // A second press on the help button closes an open popover instead of reopening it.
  if (helpPopover && helpPopover->isShown()) {
    helpPopover->close();
    return;
  }
  // The popover is built once on first use and then reused; teardown resets it.
  if (!helpPopover) rebuildHelpPopover();
  // The popover is anchored to the sender. A sender that is not a view shows nothing.
  qm::ui::View* anchor = dynamic_cast<qm::ui::View*>(sender);
  if (!anchor || !helpPopover) return;
  // The popover opens beside the sender's right edge, covering its whole bounds.
  helpPopover->showRelativeToRect(anchor->bounds(), anchor, qm::ui::RectEdge::MaxX);
  // The open is logged only when the popover really appeared.
  if (helpPopover->isShown()) QMCardLog("GUI event: help popover opened");
}

// [main-thread]
void QMSettingsHelper::closeHelpPopover() {
  if (helpPopover && helpPopover->isShown()) helpPopover->close();
}

// [main-thread]
void QMSettingsHelper::rebuildHelpPopover() {
  QM_ASSERT_THREAD(main);
  // The content is a fixed 390×430 box with a dark layer background. The popover takes its size
  // from this frame.
  auto content = std::make_shared<qm::ui::View>(Rect{0, 0, 390, 430});
  content->setWantsLayer(true);
  content->layer()->backgroundColor = Color::deviceRGB(0.0902, 0.1059, 0.1176);

  auto title = qm::ui::TextField::label("How To Use Quillomancer", Rect{18, 394, 320, 24});
  title->setFont(Font::system(14, FontWeight::Semibold));
  title->setTextColor(QMTextPrimary());
  // On a short (or narrow) screen the popover is shortened: the title keeps to the top and the
  // text's scroll view gives up the room, the text wrapping to its width.
  title->setAutoresizingMask(qm::ui::kViewMinYMargin | qm::ui::kViewWidthSizable);
  content->addSubview(title);

  // A 16-point margin on each side: the scroll view's 16 + 368 ends at 384, just under the title
  // that starts at 394.
  auto scroll = QMMakePopoverScrollView(Rect{16, 16, 358, 368});

  auto text = std::make_shared<qm::ui::TextView>(Rect{0, 0, 344, 368});
  text->setDrawsBackground(false);
  text->setEditable(false);
  text->setSelectable(true);
  text->setRichText(true);
  text->setImportsGraphics(false);
  text->setFont(Font::system(12));
  text->setTextColor(QMTextPrimary());
  text->setTextContainerInset(qm::ui::Size{0, 2});
  text->setLineFragmentPadding(6);
  // The text wraps to the view's width and grows only in height, so long help scrolls vertically
  // and never sideways.
  text->setWidthTracksTextView(true);
  text->setVerticallyResizable(true);
  text->setHorizontallyResizable(false);
  text->setAutoresizingMask(qm::ui::kViewWidthSizable);
  // The minimum height equals the scroll view's height, so short text still fills the visible
  // area.
  text->setMinSize(qm::ui::Size{0, 368});
  text->setMaxSize(qm::ui::Size{344, std::numeric_limits<double>::max()});
  text->textStorage().setAttributedString(HelpContents());
  // sizeToFit is called after the text is set, so the document view is already as tall as the help
  // text when it goes into the scroller.
  text->sizeToFit();
  scroll->setDocumentView(text);
  content->addSubview(scroll);

  helpPopover = std::make_shared<qm::ui::Popover>();
  helpPopover->setBehavior(qm::ui::PopoverBehavior::Transient);
  helpPopover->setContentView(content);
  // The popover is sized to the content view's frame, the 390×430 box built above.
  helpPopover->setContentSize(content->frame().size);
}
