/*
 * Opens the plug-in bundle the way an AAX host does and builds its window inside a 480 × 158 point
 * host view. It can write that window as a PNG picture plus a JSON tree of its views, or run it on
 * a desktop with LOAD and RENDER buttons. PluginWindow owns the loaded module and the parameters,
 * host-processor and GUI objects made by the bundle's creation functions, and Close releases them
 * in turn. HostStrip joins a PluginWindow to HostPasses, TimelineLoads and TakeFiles. On each turn
 * of the loop it ticks the window, updates the take count from the plug-in's status and reports a
 * finished pass once.
 */
#include "plugin_window.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "AAX_Exports.h"
#include "QuillomancerStoreClient.h"
#include "qm/host/stop_signals.h"
#include "qm/platform/dispatch.h"
#include "qm/ui/button.h"
#include "qm/ui/desktop_window.h"
#include "qm/ui/image_view.h"
#include "qm/ui/render.h"
#include "qm/ui/text_field.h"
#include "qm/ui/text_view.h"

namespace fs = std::filesystem;

namespace qm::host::cli {

namespace {

// Open takes creation functions only from effects registered under this ID.
constexpr const char* kEffectID = "com.quillomancer.aax.quillomancer";
constexpr double kSnapshotScale = 2.0;

// Builds a JSON array in argument order; frames and colours use it.
nlohmann::json Numbers(std::initializer_list<double> values) {
  nlohmann::json array = nlohmann::json::array();
  for (double v : values) array.push_back(v);
  return array;
}

// A symbol by name, a resource by its file name without extension; images drawn in code have
// neither.
std::string ImageName(const qm::ui::Image& image) {
  // Prefers a symbol name, then a PNG file's stem ("icons/play.png" gives "play"), then the
  // accessibility description, and "(drawn)" when there is none.
  if (!image.symbolName().empty()) return image.symbolName();
  if (image.kind() == qm::ui::Image::Kind::PNGFile) return fs::path(image.filePath()).stem().string();
  return image.accessibilityDescription().empty() ? "(drawn)" : image.accessibilityDescription();
}

nlohmann::json LayerJSON(const qm::ui::Layer& layer) {
  nlohmann::json out;
  // A layer with no background colour has no "backgroundColor" key at all.
  if (layer.backgroundColor) {
    const qm::ui::RGBA c = layer.backgroundColor->rgba();
    out["backgroundColor"] = Numbers({c.red, c.green, c.blue, c.alpha});
  }
  out["cornerRadius"] = layer.cornerRadius;
  out["borderWidth"] = layer.borderWidth;
  nlohmann::json names = nlohmann::json::array();
  // Only named sublayers are listed, so unnamed ones leave no trace; "sublayers" is absent when
  // none has a name.
  for (const auto& sublayer : layer.sublayers()) {
    if (!sublayer->name.empty()) names.push_back(sublayer->name);
  }
  if (!names.empty()) out["sublayers"] = names;
  return out;
}

// The first existing candidate, or the first one when none exists.
std::string FirstExisting(const std::vector<fs::path>& candidates) {
  // An error while checking existence counts as "does not exist". Callers must pass at least one
  // candidate, since front() is taken.
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::exists(c, ec)) return c.lexically_normal().string();
  }
  return candidates.front().lexically_normal().string();
}

// The layout pass a windowing system runs at the end of each turn of its loop, before the next
// events are delivered: views that asked for layout are laid out (a text view grows to its text
// and scrolls its selection into view), in the window and in its child windows (popovers).
// Drawing, which follows it on a desktop, changes nothing an event meets, so it is left to the
// snapshots and the desktop window.
void LayOut(qm::ui::Window& window) {
  if (window.contentView()) window.contentView()->layoutSubtreeIfNeeded();
  // Iterates over a copy of the child list, so the loop does not rely on the window's own list
  // staying unchanged while layout runs.
  for (const auto& child : std::vector<std::shared_ptr<qm::ui::Window>>(window.childWindows())) LayOut(*child);
}

}  // namespace

fs::path ExecutableDirectory() {
  std::error_code ec;
  // Reads the executable's path from /proc; when the link cannot be read, the working directory
  // stands in.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

std::string DefaultBundlePath() {
  const fs::path exe = ExecutableDirectory();
  // The bundle one level above the executable's directory wins over one beside it; with neither
  // present, the first path is answered so errors name it.
  return FirstExisting({exe / ".." / "Quillomancer.aaxplugin", exe / "Quillomancer.aaxplugin"});
}

std::string DefaultClipPath() {
  const fs::path exe = ExecutableDirectory();
  // Prefers testdata in the working directory, then three and then two levels above the
  // executable.
  return FirstExisting({fs::current_path() / "testdata" / "speech.wav", exe / "../../../testdata/speech.wav",
                        exe / "../../testdata/speech.wav"});
}

std::string ViewClassName(const qm::ui::View& view) {
  const char* mangled = typeid(view).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // Demangling can fail; the mangled name then stands, and freeing a null result does nothing.
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  const std::string toolkit = "qm::ui::";
  // "qm::ui::Button" becomes "Button"; names from any other namespace keep their prefix.
  if (name.rfind(toolkit, 0) == 0) name.erase(0, toolkit.size());
  return name;
}

// Converting to a null view gives window coordinates.
qm::ui::Rect WindowFrame(const qm::ui::View& view) { return view.convertRectToView(view.bounds(), nullptr); }

qm::ui::Point Centre(const qm::ui::View& view) {
  const qm::ui::Rect r = WindowFrame(view);
  return qm::ui::Point{r.midX(), r.midY()};
}

qm::ui::View* FindView(qm::ui::View& root, const std::function<bool(qm::ui::View&)>& match, bool visibleOnly) {
  // A hidden or fully transparent view hides its whole subtree from a visible-only search. The
  // root itself is tested first, then subviews depth first, and the first match wins.
  if (visibleOnly && (root.isHidden() || root.alphaValue() <= 0.0)) return nullptr;
  if (match(root)) return &root;
  for (const auto& subview : root.subviews()) {
    if (qm::ui::View* found = FindView(*subview, match, visibleOnly)) return found;
  }
  return nullptr;
}

namespace {

// The view tree as the host sees it: class, frame in window points (origin lower left), hidden,
// alpha, texts, state, layer, subviews; keys sorted.
nlohmann::json ViewTreeJSON(const qm::ui::View& view) {
  nlohmann::json out;
  out["class"] = ViewClassName(view);
  const qm::ui::Rect frame = WindowFrame(view);
  out["frame"] = Numbers({frame.minX(), frame.minY(), frame.width(), frame.height()});
  out["hidden"] = view.isHidden();
  out["alpha"] = view.alphaValue();
  if (!view.toolTip().empty()) out["toolTip"] = view.toolTip();
  if (!view.identifier().empty()) out["identifier"] = view.identifier();
  if (const auto* control = dynamic_cast<const qm::ui::Control*>(&view)) {
    out["enabled"] = control->isEnabled();
    if (control->tag() != 0) out["tag"] = control->tag();
  }
  if (const auto* button = dynamic_cast<const qm::ui::Button*>(&view)) {
    out["title"] = button->title();
    out["state"] = button->state();
    if (button->image()) out["image"] = ImageName(*button->image());
  }
  if (const auto* image = dynamic_cast<const qm::ui::ImageView*>(&view)) {
    if (image->image()) out["image"] = ImageName(*image->image());
  }
  if (const auto* field = dynamic_cast<const qm::ui::TextField*>(&view)) {
    out["string"] = field->stringValue();
    if (!field->placeholderString().empty()) out["placeholder"] = field->placeholderString();
  }
  // The whole text as shown, struck (deleted) runs included.
  if (const auto* text = dynamic_cast<const qm::ui::TextView*>(&view)) out["string"] = qm::ui::utf8FromUTF16(text->string());
  // The keys below appear only for views that answer them, such as segmented or take controls.
  if (auto segment = view.valueForKeyAs<int32_t>("selectedSegment")) out["selectedSegment"] = *segment;
  if (auto takes = view.valueForKeyAs<int32_t>("selectedTakes")) out["selectedTakes"] = *takes;
  if (const qm::ui::Layer* layer = view.layer()) out["layer"] = LayerJSON(*layer);
  if (!view.subviews().empty()) {
    nlohmann::json subviews = nlohmann::json::array();
    for (const auto& subview : view.subviews()) subviews.push_back(ViewTreeJSON(*subview));
    out["subviews"] = subviews;
  }
  return out;
}

}  // namespace

// ---- the plug-in opened as a host opens it ---------------------------------------------------

PluginWindow::PluginWindow()
    : window_(qm::ui::Rect{0, 0, 480, 158}), hostView_(std::make_shared<qm::ui::View>(qm::ui::Rect{0, 0, 480, 158})) {
  // The host view fills the window; Open later resizes the window to the plug-in's own size.
  window_.setContentView(hostView_);
  window_.makeKeyWindow();
}

PluginWindow::~PluginWindow() {
  Close();
  window_.setContentView(nullptr);
  hostView_.reset();
}

std::optional<std::string> PluginWindow::Open(const std::string& bundlePath) {
  std::string error;
  module_ = qm::host::LoadedBundle::Load(bundlePath, &error);
  if (!module_) return "cannot load the bundle " + qm::host::LoadedBundle::ModulePath(bundlePath) + ": " + error;
  if (!module_->Missing().empty()) return "the bundle does not export " + module_->Missing().front();
  module_->Entry().startup(host_.Unknown());
  // Set right after startup, so Close calls shutdown even when a later step of Open fails.
  started_ = true;
  IACFPluginDefinition* definition = nullptr;
  const AAX_Result registered = module_->Entry().registerPlugin(host_.Unknown(), &definition);
  if (registered != AAX_SUCCESS) return "registration failed with " + std::to_string(registered);
  // Indexed by AAX proc-pointer ID. IDs outside 0–3 are ignored, and a later matching collection
  // overwrites an earlier one.
  void* create[4] = {};  // by creation-function kind
  for (auto* collection : host_.Collections()) {
    for (const auto& effect : collection->Effects()) {
      if (effect.id != kEffectID || !effect.descriptor) continue;
      for (const auto& proc : effect.descriptor->ProcPtrs()) {
        if (proc.id >= 0 && proc.id < 4) create[proc.id] = proc.proc;
      }
    }
  }
  // Parameters and GUI are required. The host processor is optional: without it processor_ stays
  // null, and HostPasses then refuses to start any pass.
  if (!create[AAX_eProcPtrID_EffectParameters] || !create[AAX_eProcPtrID_EffectGUI]) {
    return std::string("the bundle describes no window for ") + kEffectID;
  }
  parameters_ = reinterpret_cast<AAX_IEffectParameters* (*)()>(create[AAX_eProcPtrID_EffectParameters])();
  parameters_->AddRef();
  host_.SetEffectParameters(parameters_);
  parameters_->Initialize(host_.Unknown());
  if (create[AAX_eProcPtrID_HostProcessor]) {
    processor_ = reinterpret_cast<AAX_IHostProcessor* (*)()>(create[AAX_eProcPtrID_HostProcessor])();
    processor_->AddRef();
    processor_->Initialize(host_.Unknown());
  }
  gui_ = reinterpret_cast<AAX_IEffectGUI* (*)()>(create[AAX_eProcPtrID_EffectGUI])();
  gui_->AddRef();
  if (gui_->Initialize(host_.Unknown()) != AAX_SUCCESS) return "the window did not initialise";
  // The plug-in puts its view into hostView_ through this container, and GetViewSize then gives
  // the window its size.
  gui_->SetViewContainer(&host_.NewViewContainer(1, hostView_.get()));
  AAX_Point size;
  gui_->GetViewSize(&size);
  window_.setFrame(qm::ui::Rect{0, 0, size.horz, size.vert});
  // Exactly one subview is expected. Objects already made on any early return are released by
  // Close, which checks each pointer.
  if (hostView_->subviews().size() != 1) return "the window put no view into the host's view";
  return std::nullopt;
}

// [main-thread]
void PluginWindow::Tick() {
  // Queued main-thread work runs first, then the GUI's timer, and layout comes last, so views
  // changed by either are laid out before the next events.
  qm::platform::drainMainQueue();
  if (gui_) gui_->TimerWakeup();
  LayOut(window_);
}

void PluginWindow::Close() {
  // GUI and processor are released before waiting for queued work. Each pointer is nulled, so a
  // second Close, as from the destructor, does nothing.
  if (gui_) {
    gui_->SetViewContainer(nullptr);
    gui_->Uninitialize();
    gui_->Release();
    gui_ = nullptr;
  }
  if (processor_) {
    processor_->Uninitialize();
    processor_->Release();
    processor_ = nullptr;
  }
  // Work the plug-in queued on other threads runs out before its code goes.
  qm::platform::dispatchWaitForIdle(10.0);
  qm::platform::drainMainQueue();
  // Parameters go after the queues drain and are detached from the host before shutdown unloads
  // the module's entry.
  if (parameters_) {
    parameters_->Uninitialize();
    parameters_->Release();
    host_.SetEffectParameters(nullptr);
    parameters_ = nullptr;
  }
  if (started_) {
    module_->Entry().shutdown(host_.Unknown());
    started_ = false;
  }
}

std::optional<std::string> PluginWindow::WriteSnapshot(const fs::path& png, const fs::path& json, int* width,
                                                       int* height) {
  std::error_code ec;
  // Directory errors are ignored here; a missing directory surfaces as a write failure below.
  fs::create_directories(png.parent_path(), ec);
  fs::create_directories(json.parent_path(), ec);
  std::string error;
  const qm::ui::Bitmap picture = qm::ui::render::renderWindow(window_, kSnapshotScale);
  if (!qm::ui::render::writePNG(picture, png.string(), &error)) {
    // The writer's own message names the file already.
    return error.starts_with("cannot write ") ? error : "cannot write " + png.string() + ": " + error;
  }
  std::ofstream out(json, std::ios::binary | std::ios::trunc);
  // Invalid UTF-8 in view texts is replaced rather than making dump throw.
  out << ViewTreeJSON(PluginView()).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  out.close();
  // Checked after close, so a failed final flush also counts as a failure.
  if (!out) return "cannot write " + json.string();
  if (width) *width = picture.width;
  if (height) *height = picture.height;
  return std::nullopt;
}

// ---- the takes -------------------------------------------------------------------------------

std::string TakeFile::Description() const {
  // With made 3, rendered 2 and total 4, this reads "the service's take 3 of 4, rendered 2 of 4".
  return "the service's take " + std::to_string(made) + " of " + std::to_string(total) + ", rendered " +
         std::to_string(rendered) + " of " + std::to_string(total);
}

std::string TakeFile::Line() const { return "RENDER " + path.string() + " (" + Description() + ")"; }

std::optional<TakeFile> TakeFiles::Next(const QuillomancerStatusRecord& status) const {
  // A take is offered only in the has-takes state, with at least one ready and a valid index. Next
  // changes nothing; Written records the outcome.
  if (status.state != kQuillomancerState_HasTakes || status.takesReady < 1 || status.takeIndex < 0) return std::nullopt;
  TakeFile take;
  // Takes left over from the passes counted so far continue that count; any other number is a new
  // Process.
  const bool sameProcess = total_ > 0 && status.takesReady == total_ - rendered_;
  // Example: with total_ 4 and rendered_ 1, 3 takes ready continues the count, giving total 4 and
  // rendered 2. With 5 ready, a new count starts at total 5, rendered 1.
  take.total = sameProcess ? total_ : status.takesReady;
  take.rendered = (sameProcess ? rendered_ : 0) + 1;
  take.made = status.takeIndex + 1;
  // Files are named by the service's take number, so rendering the same take again writes over its
  // file.
  take.path = folder_ / ("take-" + std::to_string(take.made) + ".wav");
  return take;
}

void TakeFiles::Written(const TakeFile& take) {
  total_ = take.total;
  rendered_ = take.rendered;
  // A take number is listed only once, however often it is rendered.
  if (std::find(numbers_.begin(), numbers_.end(), take.made) == numbers_.end()) numbers_.push_back(take.made);
}

void TakeFiles::Seen(const QuillomancerStatusRecord& status) {
  // Leaving the has-takes state ends the count, so the next takes start a new one.
  if (status.state != kQuillomancerState_HasTakes) total_ = rendered_ = 0;
}

// ---- on the desktop --------------------------------------------------------------------------

Desktop UsersDesktop() {
  return Desktop{[](std::string* error) { return qm::ui::desktop::openDesktop(error); },
                 [](qm::ui::Window& window, const qm::ui::desktop::DesktopWindowOptions& options, std::string* error) {
                   return qm::ui::desktop::runDesktopWindow(window, options, error);
                 },
                 [](const std::string& line) {
                   // Flushed at once, so a reader on a pipe sees each line as it is said.
                   std::printf("%s\n", line.c_str());
                   std::fflush(stdout);
                 }};
}

HostStrip::HostStrip(PluginWindow& window, TimelineLoads loads, fs::path takesFolder,
                     std::function<void(const std::string&)> say)
    : window_(window),
      passes_(window.Processor()),
      store_(window.Parameters()),
      loads_(std::move(loads)),
      takes_(std::move(takesFolder)),
      say_(std::move(say)) {}

// Waits for a pass under way and reports how it ended.
HostStrip::~HostStrip() { Ended(/*wait=*/true); }

// A pass that has ended (or, with `wait`, the pass under way once it ends) says how it went,
// once, before another starts.
void HostStrip::Ended(bool wait) {
  // Join clears the pass's error, so each outcome is said once. A render's take is recorded only
  // when it succeeded.
  if (!wait && passes_.Running()) return;
  const std::string failed = passes_.Join();
  if (loading_ && !failed.empty()) say_("LOAD: " + failed);
  loading_ = false;
  if (rendering_) {
    if (failed.empty()) takes_.Written(*rendering_);
    say_(failed.empty() ? "      " + rendering_->Line() : "RENDER: " + failed);
    rendering_.reset();
  }
}

void HostStrip::Load() {
  Ended(false);
  // A pass already running makes Start answer null, so the key press is ignored without a message.
  if (loads_.Start(passes_, store_, window_.Host().Transport()) == nullptr) return;
  loading_ = true;
  say_("LOAD");
}

void HostStrip::Render() {
  // RENDER always covers the performance selection, whatever the last LOAD selected, and writes to
  // the path of the next take.
  if (passes_.Running()) return;
  Ended(false);
  const std::optional<TakeFile> take = takes_.Next(store_.ReadStatus());
  const ClipSelection& performance = loads_.Performance();
  if (!take) {
    say_("RENDER: no take is ready to render");
  } else if (passes_.StartRender(performance.clip, performance.from, performance.to, take->path.string())) {
    // Recorded only once the pass has started, so a refused start reports nothing later.
    rendering_ = take;
  }
}

void HostStrip::Turn() {
  window_.Tick();
  // The status is read every turn, so the take count resets as soon as the plug-in leaves the
  // has-takes state.
  takes_.Seen(store_.ReadStatus());
  Ended(false);
}

// [main-thread]
bool RunOnDesktop(PluginWindow& window, const std::string& title, TimelineLoads loads, const fs::path& takesFolder,
                  const Desktop& desktop, std::string* error, std::vector<int>* takesWritten) {
  HostStrip strip(window, std::move(loads), takesFolder, desktop.say);
  qm::ui::desktop::DesktopWindowOptions options;
  options.title = title;
  // Asked to stop, the window closes as on Ctrl+Q; a pass under way stops with it.
  options.onTick = [&] {
    strip.Turn();
    return !qm::host::StopRequested();
  };
  // F1 plus 4 is the F5 key for LOAD, and the next line binds F6 to RENDER.
  options.buttons.push_back({"LOAD", {std::u16string(1, qm::ui::desktop::kF1FunctionKey + 4), 0}, [&] { strip.Load(); }});
  options.buttons.push_back(
      {"RENDER", {std::u16string(1, qm::ui::desktop::kF1FunctionKey + 5), 0}, [&] { strip.Render(); }});
  // Flushed first so earlier output comes before the strip's lines.
  std::fflush(stdout);
  const bool shown = desktop.show(window.Window(), options, error);
  // The strip is finished before the written takes are read, so a pass running at close is counted
  // too.
  strip.Finish();
  if (takesWritten) *takesWritten = strip.TakesWritten();
  return shown;
}

}  // namespace qm::host::cli
