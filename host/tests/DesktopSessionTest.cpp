// `qmhost session --interactive` on a stand-in desktop: the same session, window and strip as on
// a display, the window clicked through its events and the strip's buttons pressed as the desktop
// window presses them for their shortcuts, the host's loop turned by the window's own tick.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "plugin_window.h"
#include "qm/host/stop_signals.h"
#include "qm/host/wav_file.h"
#include "qm/platform/dispatch.h"
#include "qm/ui/button.h"
#include "qm/ui/text_field.h"

namespace {

namespace fs = std::filesystem;
using qm::host::cli::FindView;
namespace desktop = qm::ui::desktop;

// The most a step waits for the window to show what it waits for: the slowest pass and answer.
constexpr double kStepSeconds = 180.0;

// A person at the stand-in desktop: reads the window, clicks it, presses the strip's keys.
struct Person {
  qm::ui::Window& window;
  const desktop::DesktopWindowOptions& options;
  const std::vector<std::string>& said;  // the strip's lines

  // Turns the host's loop until `done`; false when it never came.
  bool TurnUntil(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kStepSeconds)) return false;
      if (!options.onTick()) return false;
      qm::platform::waitForMainQueueWork(0.01);
    }
    return true;
  }
  qm::ui::View* Find(const std::function<bool(qm::ui::View&)>& match) {
    return window.contentView() ? FindView(*window.contentView(), match) : nullptr;
  }
  bool Shows(const std::string& text) {
    return Find([&](qm::ui::View& v) {
             auto* field = dynamic_cast<qm::ui::TextField*>(&v);
             return field && field->stringValue() == text;
           }) != nullptr;
  }
  bool Click(const std::string& title) {
    qm::ui::View* button = Find([&](qm::ui::View& v) {
      auto* b = dynamic_cast<qm::ui::Button*>(&v);
      return b && b->title() == title && b->isEnabled();
    });
    if (button != nullptr) window.click(qm::host::cli::Centre(*button));
    return button != nullptr;
  }
  // F5 until the strip says LOAD: it takes no press while the pass before is still ending.
  bool Load() {
    const size_t before = said.size();
    return TurnUntil([&] {
      for (const desktop::StripButton& button : options.buttons) {
        if (button.shortcut.key == std::u16string(1, desktop::kF1FunctionKey + 4)) button.action();
      }
      return std::find(said.begin() + std::ptrdiff_t(before), said.end(), "LOAD") != said.end();
    });
  }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(QM_BINARY_DIR) / "Quillomancer.aaxplugin")) GTEST_SKIP() << "the bundle is not built";
    folder_ = fs::temp_directory_path() / ("qm-desktop-session-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // The plug-in's log and the lent token stay in the test folder.
    if (const char* home = std::getenv("HOME")) home_ = home;
    setenv("HOME", folder_.c_str(), 1);
    qm::platform::setCurrentThreadAsMain();
  }
  void TearDown() override {
    if (folder_.empty()) return;
    if (home_) setenv("HOME", home_->c_str(), 1);
    unsetenv("QUILLOMANCER_SERVER_URL");  // the embedded stand-in's, gone with the session
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string Log() const {
    std::ifstream in(folder_ / "Library" / "Logs" / "Quillomancer" / "quillomancer.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // `qmhost session --interactive` with these arguments and a person at the desktop doing `work`;
  // the run's exit status.
  int Session(std::vector<std::string> arguments, const std::function<void(Person&)>& work) {
    arguments.insert(arguments.end(), {"--output", (folder_ / "takes").string(), "--interactive"});
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    std::vector<std::string> said;
    const qm::host::cli::Desktop standIn{
        [](std::string*) { return true; },
        [&](qm::ui::Window& window, const desktop::DesktopWindowOptions& options, std::string*) {
          Person person{window, options, said};
          work(person);
          return true;
        },
        [&](const std::string& line) { said.push_back(line); }};
    return qm::host::cli::RunSession(int(argv.size()), argv.data(), standIn);
  }

  fs::path folder_;
  std::optional<std::string> home_;
};

// Voice Change, LOAD, LOAD: the first LOAD selects the --voice clip for its own length, the second
// the performance; without --voice both select the performance. A performance refused keeps the
// voice, so the LOAD after it selects the performance again.
TEST_F(DesktopSession, VoiceChangesFirstLoadSelectsTheVoiceClip) {
  const std::string speech = std::string(QM_SOURCE_DIR) + "/testdata/speech.wav", voice = (folder_ / "V.wav").string();
  std::vector<float> samples(3 * 22050);  // 3 s at the built-in clip's rate
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i) * 0.05));
  std::string error;
  ASSERT_TRUE(qm::host::writeWav16(voice, {samples}, 22050, &error)) << error;
  qm::host::WavClip performance;
  ASSERT_TRUE(performance.open(speech, &error)) << error;

  struct Case {
    std::vector<std::string> options;
    int64_t voiceSamples;
    bool refused;  // the performance is too short, and LOAD is pressed once more
  };
  for (const Case& c : {Case{{"--voice", voice}, int64_t(samples.size()), false},
                        Case{{}, performance.frames(), false},
                        Case{{"--voice", voice, "--selection", "0.2"}, int64_t(samples.size()), true}}) {
    SCOPED_TRACE(c.options.empty() ? "without --voice" : c.options.back());
    const size_t logged = Log().size();
    const auto logOfRun = [&] { return Log().substr(logged); };
    std::vector<std::string> arguments{"--input", speech, "--mode", "voice"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const int status = Session(arguments, [&](Person& person) {
      ASSERT_TRUE(person.TurnUntil([&] { return person.Click("Voice Change"); }));
      ASSERT_TRUE(person.Load());
      ASSERT_TRUE(person.TurnUntil([&] { return person.Shows("Voice learned - load performance clip"); }));
      ASSERT_TRUE(person.Load());
      if (!c.refused) {
        ASSERT_TRUE(person.TurnUntil([&] { return person.Shows("Take 1/1 - ready to render"); }));
        return;
      }
      ASSERT_TRUE(person.TurnUntil([&] { return Count(logOfRun(), "Selection too short") == 1; }));
      ASSERT_TRUE(person.Load());
      ASSERT_TRUE(person.TurnUntil(
          [&] { return Count(logOfRun(), "Selection too short") == 2 || Count(logOfRun(), "Voice audio:") > 0; }));
    });
    EXPECT_EQ(status, 0);
    const std::string log = logOfRun(), n = std::to_string(c.voiceSamples);
    EXPECT_EQ(Count(log, "stored voice capture ("), 1u) << log;
    EXPECT_EQ(Count(log, "stored voice capture (" + n + " samples)"), 1u) << log;
    if (c.refused) {
      EXPECT_EQ(Count(log, "Selection too short: 0.20s"), 2u) << log;
      EXPECT_EQ(Count(log, "Voice audio:"), 0u) << log;
    } else {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.2fs", double(performance.frames()) / performance.sampleRate());
      EXPECT_EQ(Count(log, "Voice Change: performance " + std::string(seconds)), 1u) << log;
      EXPECT_EQ(Count(log, "Voice audio: " + n + " samples"), 1u) << log;
    }
  }
}

// Ctrl+C closes the desktop window as Ctrl+Q does, a LOAD under way stops, and the session ends
// with the signal's status.
TEST_F(DesktopSession, ASignalClosesTheWindowAndEndsTheSession) {
  const qm::platform::StopSignalGuard stopSignals(qm::platform::SecondStop::end);
  bool closed = false;
  const int status = Session({"--input", std::string(QM_SOURCE_DIR) + "/testdata/speech.wav"}, [&](Person& person) {
    ASSERT_TRUE(person.Load());
    ASSERT_EQ(std::raise(SIGINT), 0);
    closed = !person.options.onTick();
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(status, 130);
  EXPECT_EQ(qm::host::StopSignal(), SIGINT);
}

}  // namespace
