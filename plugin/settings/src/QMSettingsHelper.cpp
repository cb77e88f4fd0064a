// The settings controller's construction and teardown, the window's editor button actions (each
// forwarded to the window that owns the controller) and the entries of the language chooser.

#include "QMSettingsCardInternal.h"

#include "QMWindowLook.h"
#include "Quillomancer_HostProcessor.h"

#include "qm/platform/defaults.h"
#include "qm/platform/thread_check.h"

#include <utility>

namespace {

// The user-defaults key under which breathCheckboxAction stores the checkbox state as a bool.
constexpr const char* kBreathDefaultsKey = "com.quillomancer.addBreathAfterDialogue";

}  // namespace

// [main-thread]
std::shared_ptr<QMSettingsHelper> QMSettingsHelper::Create() { return std::make_shared<QMSettingsHelper>(); }

// Every action name is registered during construction, so the buttons can target the controller as
// soon as Create returns.
QMSettingsHelper::QMSettingsHelper() { registerActions(); }

QMSettingsHelper::~QMSettingsHelper() = default;

void QMSettingsHelper::registerActions() {
  using Handler = void (QMSettingsHelper::*)(qm::ui::Object*);
  // Each entry maps an action name, as buttons set it with setAction, to the member function that
  // handles it. Each handler takes only the sender.
  const std::pair<const char*, Handler> actions[] = {
      {"resetLineChangeTargetAction:", &QMSettingsHelper::resetLineChangeTargetAction},
      {"lineModeChangedAction:", &QMSettingsHelper::lineModeChangedAction},
      {"voiceChangeModeAction:", &QMSettingsHelper::voiceChangeModeAction},
      {"transcribeDummyAction:", &QMSettingsHelper::transcribeDummyAction},
      {"processLoadedAudioAction:", &QMSettingsHelper::processLoadedAudioAction},
      {"breathCheckboxAction:", &QMSettingsHelper::breathCheckboxAction},
      {"repairSelectionChangedAction:", &QMSettingsHelper::repairSelectionChangedAction},
      {"changeToolAction:", &QMSettingsHelper::changeToolAction},
      {"repairToolAction:", &QMSettingsHelper::repairToolAction},
      {"clearLanguageTagAction:", &QMSettingsHelper::clearLanguageTagAction},
      {"toggleLanguageChooserAction:", &QMSettingsHelper::toggleLanguageChooserAction},
      {"languageOptionAction:", &QMSettingsHelper::languageOptionAction},
      {"toggleSettings:", &QMSettingsHelper::toggleSettings},
      {"closeSettings:", &QMSettingsHelper::closeSettings},
      {"toggleTutorial:", &QMSettingsHelper::toggleTutorial},
      {"sendLogAction:", &QMSettingsHelper::sendLogAction},
      {"voteUpAction:", &QMSettingsHelper::voteUpAction},
      {"voteDownAction:", &QMSettingsHelper::voteDownAction},
      {"logoTapped:", &QMSettingsHelper::logoTapped},
      {"checkForUpdatesAction:", &QMSettingsHelper::checkForUpdatesAction},
      {"openDownloadPage:", static_cast<Handler>(&QMSettingsHelper::openDownloadPage)},
      {"retryUpdateFailureAction:", &QMSettingsHelper::retryUpdateFailureAction},
      {"manualDownloadUpdateAction:", &QMSettingsHelper::manualDownloadUpdateAction},
  };
  for (const auto& action : actions) {
    // Each registered closure calls its member function on this controller, passing the sender
    // along.
    registerAction(action.first, [this, handler = action.second](qm::ui::Object* sender) { (this->*handler)(sender); });
  }
}

// [main-thread]
void QMSettingsHelper::setGuiOwner(QMSettingsHelperOwner* owner) {
  // The language chooser gets the same owner. A nullptr detaches both the controller and the
  // chooser.
  guiOwner_ = owner;
  languageChooser->setOwner(owner);
}

// [main-thread]
void QMSettingsHelper::teardown() {
  QM_ASSERT_THREAD(main);
  // Popovers are closed and scheduled work is cancelled before the views are dropped, so no
  // callback finds a view that is already released.
  closeHelpPopover();
  helpPopover.reset();
  closeLanguageChooser();
  // Nothing scheduled may reach a view once the window is gone.
  deferred.cancelAll();
  // Replacing the whole struct releases every view handle at once.
  views = QMSettingsViews{};
  pendingMessages.clear();
  pendingDismissMessageIds.clear();
  dismissAccessToken.clear();
  showingServerMessage = false;
  activeVote = 0;
  voteAnimationToken = 0;
  logoTapCount = 0;
  logoAnimationToken = 0;
  forceUpdateRequired = false;
  // The teardowns_ counter goes up once per teardown.
  ++teardowns_;
  // The owner is cleared last, because the steps above may still need it.
  setGuiOwner(nullptr);
}

// ---- editor button actions ----------------------------------------------------------------------

// [main-thread]
void QMSettingsHelper::resetLineChangeTargetAction(qm::ui::Object*) {
  QMSettingsHelperOwner* window = guiOwner_;
  if (!window) return;
  // Voice-change mode takes precedence over the repair tool; only when neither applies is the
  // single-text state cleared.
  if (window->IsVoiceChangeMode()) {
    window->ClearVoiceChangeText();
    QMCardLog("GUI event: cleared voice-change text");
  } else if (window->IsRepairToolActive()) {
    window->ClearRepairSelections();
    window->SetRepairPreviewArmed(false);
    window->SetRepairToolActive(false);
    window->SetManualStatusMessage("", 1, 1, 1, 1);
    QMCardLog("GUI event: reset repair state");
  } else {
    window->ClearLineChangeState();
    QMCardLog("GUI event: cleared single-text workflow state");
  }
}

// [main-thread]
void QMSettingsHelper::lineModeChangedAction(qm::ui::Object* sender) {
  QMSettingsHelperOwner* window = guiOwner_;
  if (!window) return;
  // The segment is read from the sender's "selectedSegment". A null sender or a missing value
  // counts as 0.
  const int32_t segment = sender ? sender->valueForKeyAs<int32_t>("selectedSegment").value_or(0) : 0;
  // 1 gives After, and 2 or more gives VoiceChange. 0 and any negative value give Before; for
  // example, segment 3 still gives VoiceChange.
  const QuillomancerMode mode = segment == 1  ? kQuillomancerMode_After
                                : segment >= 2 ? kQuillomancerMode_VoiceChange
                                               : kQuillomancerMode_Before;
  window->SetEditorMode(mode);
  const char* name = mode == kQuillomancerMode_After ? "after" : mode == kQuillomancerMode_VoiceChange ? "voice_change" : "before";
  QMCardLog(std::string("GUI event: line mode changed to ") + name);
}

// [main-thread]
void QMSettingsHelper::voiceChangeModeAction(qm::ui::Object*) {
  QMSettingsHelperOwner* window = guiOwner_;
  if (!window) return;
  const bool wasOn = window->IsVoiceChangeMode();
  if (!wasOn) {
    window->SetEditorMode(kQuillomancerMode_VoiceChange);
  } else {
    // Turning voice change off returns to Before or After, depending on which text the window is
    // editing.
    window->SetEditorMode(window->IsEditingBeforeText() ? kQuillomancerMode_Before : kQuillomancerMode_After);
  }
  QMCardLog(std::string("GUI event: voice change toggled ") + (wasOn ? "off" : "on"));
}

// [main-thread]
void QMSettingsHelper::transcribeDummyAction(qm::ui::Object*) {
  // The window is reset before the analysis request, which is sent even when no window is
  // attached.
  if (guiOwner_) guiOwner_->ResetForNewAudioLoad();
  const AAX_Result result = Quillomancer_HostProcessor::RequestForceAnalyzeForSpike("load_button");
  QMCardLog(QMCardFormat("GUI event: load button pressed -> ForceAnalyze result=%d", result));
}

// [main-thread]
void QMSettingsHelper::processLoadedAudioAction(qm::ui::Object*) {
  if (guiOwner_) {
    // The process button is disarmed and the status is cleared before the request is sent.
    guiOwner_->SetProcessButtonArmed(false, true);
    guiOwner_->SetManualStatusMessage("", 1, 1, 1, 1);
    // Keys typed since the last timer call are part of the line the editor shows.
    guiOwner_->SyncEditorStateToParameters();
  }
  const AAX_Result result = Quillomancer_HostProcessor::RequestProcessLoadedAudio("process_button");
  QMCardLog(QMCardFormat("GUI event: process button pressed -> cached process result=%d", result));
}

// [main-thread]
void QMSettingsHelper::breathCheckboxAction(qm::ui::Object* sender) {
  // The sender is used if it is a button; otherwise the card's own checkbox is read. With neither,
  // nothing is stored or logged.
  qm::ui::Button* box = dynamic_cast<qm::ui::Button*>(sender);
  if (!box) box = views.breathCheckbox.get();
  if (!box) return;
  const bool on = box->state() == qm::ui::kStateOn;
  auto& defaults = qm::platform::UserDefaults::standard();
  defaults.set(kBreathDefaultsKey, on);
  // The defaults are synchronized right after the write, so the stored choice is saved at once
  // rather than later.
  defaults.synchronize();
  QMCardLog(std::string("GUI settings: add breath after dialogue = ") + (on ? "ON" : "OFF"));
}

// [main-thread]
void QMSettingsHelper::repairSelectionChangedAction(qm::ui::Object*) {
  if (guiOwner_) guiOwner_->NotifyRepairSelectionChanged();
}

// [main-thread]
void QMSettingsHelper::changeToolAction(qm::ui::Object*) {
  QMSettingsHelperOwner* window = guiOwner_;
  // In voice-change mode neither tool button does anything.
  if (!window || window->IsVoiceChangeMode()) return;
  // While editing the before text, the button switches to the after text and turns the repair tool
  // off first. Otherwise it goes back to the before text. The log says "on" for the switch to
  // after.
  const bool toAfter = window->IsEditingBeforeText();
  if (toAfter) {
    window->SetRepairToolActive(false);
    window->SetLineMode(false);
  } else {
    window->SetLineMode(true);
  }
  QMCardLog(std::string("GUI event: change tool toggled ") + (toAfter ? "on" : "off"));
}

// [main-thread]
void QMSettingsHelper::repairToolAction(qm::ui::Object*) {
  QMSettingsHelperOwner* window = guiOwner_;
  if (!window || window->IsVoiceChangeMode()) return;
  const bool wasOn = window->IsRepairToolActive();
  // Turning repair on first switches to the before text. Turning it off leaves the line mode as it
  // is.
  if (!wasOn) {
    window->SetLineMode(true);
    window->SetRepairToolActive(true);
  } else {
    window->SetRepairToolActive(false);
  }
  QMCardLog(std::string("GUI event: repair tool toggled ") + (wasOn ? "off" : "on"));
}

// [main-thread]
void QMSettingsHelper::clearLanguageTagAction(qm::ui::Object*) {
  if (!guiOwner_) return;
  guiOwner_->ClearSelectedLanguage();
  QMCardLog("GUI event: cleared language bubble");
}

// ---- language chooser -------------------------------------------------------------------------

// [main-thread]
void QMSettingsHelper::toggleLanguageChooserAction(qm::ui::Object* sender) {
  // Chooser actions are forwarded only while an owner is attached. Rebuild, close and discard are
  // forwarded whether or not an owner is attached.
  if (guiOwner_) languageChooser->toggleLanguageChooserAction(sender);
}

// [main-thread]
void QMSettingsHelper::rebuildLanguageChooserResults() { languageChooser->rebuildLanguageChooserResults(); }

// [main-thread]
void QMSettingsHelper::languageOptionAction(qm::ui::Object* sender) {
  if (guiOwner_) languageChooser->languageOptionAction(sender);
}

// [main-thread]
void QMSettingsHelper::closeLanguageChooser() { languageChooser->closeLanguageChooser(); }

// [main-thread]
void QMSettingsHelper::discardLanguageChooserViews() { languageChooser->discardLanguageChooserViews(); }

// ---- text styles of the card ------------------------------------------------------------------

namespace {

// Every card text style shares the 11-point system font; only the colour and paragraph style
// differ.
qm::ui::TextAttributes CardTextAttributes(const qm::ui::Color& colour, qm::ui::ParagraphStyle paragraph) {
  qm::ui::TextAttributes attributes;
  attributes.foregroundColor = colour;
  attributes.font = qm::ui::Font::system(11);
  attributes.paragraphStyle = paragraph;
  return attributes;
}

}  // namespace

// A null button is ignored. Centring is set both in the title's paragraph style and on the button
// itself.
void QMApplySmallSecondaryButtonTitle(qm::ui::Button* button, const std::string& title) {
  if (!button) return;
  qm::ui::ParagraphStyle paragraph;
  paragraph.alignment = qm::ui::TextAlignment::Center;
  button->setAttributedTitle(qm::ui::AttributedString(title, CardTextAttributes(QMTextSecondary(), paragraph)));
  button->setAlignment(qm::ui::TextAlignment::Center);
}

// The text is right-aligned and word-wrapped with 2-point line spacing. With no colour given, it
// uses the secondary text colour.
qm::ui::AttributedString QMVersionLabelAttributedString(const std::string& text, std::optional<qm::ui::Color> colour) {
  qm::ui::ParagraphStyle paragraph;
  paragraph.alignment = qm::ui::TextAlignment::Right;
  paragraph.lineBreakMode = qm::ui::LineBreakMode::WordWrapping;
  paragraph.lineSpacing = 2;
  return qm::ui::AttributedString(text, CardTextAttributes(colour.value_or(QMTextSecondary()), paragraph));
}
