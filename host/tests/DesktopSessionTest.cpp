// `qmhost session --interactive` on a stand-in desktop: the same session, window and strip as on
// a display, the window clicked through its events and the strip's buttons pressed as the desktop
// window presses them for their shortcuts, the host's loop turned by the window's own tick.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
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

const char16_t kF5 = desktop::kF1FunctionKey + 4;

// A person at the stand-in desktop: what the strip says, the window's texts, clicks and keys.
class Person {
 public:
  Person(qm::ui::Window& window, const desktop::DesktopWindowOptions& options, const std::vector<std::string>& said)
      : window_(window), options_(options), said_(said) {}

  // Turns the host's loop until `done`; false when it never came.
  bool TurnUntil(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kStepSeconds)) return false;
      if (!options_.onTick()) return false;
      qm::platform::waitForMainQueueWork(0.01);
    }
    return true;
  }
  bool Shows(const std::string& text) {
    return Find([&](qm::ui::View& v) {
             auto* field = dynamic_cast<qm::ui::TextField*>(&v);
             return field && field->stringValue() == text;
           }) != nullptr;
  }
  // Clicks the button with this title where it shows.
  bool Click(const std::string& title) {
    qm::ui::View* button = Find([&](qm::ui::View& v) {
      auto* b = dynamic_cast<qm::ui::Button*>(&v);
      return b && b->title() == title && b->isEnabled();
    });
    if (button != nullptr) window_.click(qm::host::cli::Centre(*button));
    return button != nullptr;
  }
  // LOAD pressed with its key until it starts a pass: the strip takes no press while the pass
  // before is still ending, as a busy host's button does not.
  bool Load() {
    const size_t before = said_.size();
    return TurnUntil([&] {
      Press(kF5);
      for (size_t i = before; i < said_.size(); ++i) {
        if (said_[i] == "LOAD") return true;
      }
      return false;
    });
  }

 private:
  void Press(char16_t key) {
    for (const desktop::StripButton& button : options_.buttons) {
      if (button.shortcut.key == std::u16string(1, key) && button.shortcut.modifiers == 0) button.action();
    }
  }
  qm::ui::View* Find(const std::function<bool(qm::ui::View&)>& match) {
    return window_.contentView() ? FindView(*window_.contentView(), match) : nullptr;
  }

  qm::ui::Window& window_;
  const desktop::DesktopWindowOptions& options_;
  const std::vector<std::string>& said_;
};

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path module = fs::path(QM_BINARY_DIR) / "Quillomancer.aaxplugin" / "Contents" / "x86_64-linux" /
                            "Quillomancer.so";
    if (!fs::exists(module)) GTEST_SKIP() << "the bundle is not built";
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
  // `qmhost session --interactive` with these arguments, a person at the desktop doing `work`;
  // the run's status.
  int Session(std::vector<std::string> arguments, const std::function<void(Person&)>& work) {
    arguments.insert(arguments.end(), {"--output", (folder_ / "takes").string(), "--interactive"});
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    std::vector<std::string> said;
    qm::host::cli::Desktop standIn;
    standIn.open = [](std::string*) { return true; };
    standIn.say = [&](const std::string& line) { said.push_back(line); };
    standIn.show = [&](qm::ui::Window& window, const desktop::DesktopWindowOptions& options, std::string*) {
      Person person(window, options, said);
      work(person);
      return true;
    };
    return qm::host::cli::RunSession(int(argv.size()), argv.data(), standIn);
  }

  fs::path folder_;
  std::optional<std::string> home_;
};

// Voice Change, LOAD, LOAD: the first LOAD selects the --voice clip for its own length, the second
// the performance; without --voice both select the performance. A performance refused keeps the
// voice: the LOAD after it selects the performance again.
TEST_F(DesktopSession, VoiceChangesFirstLoadSelectsTheVoiceClip) {
  const std::string speech = std::string(QM_SOURCE_DIR) + "/testdata/speech.wav", voice = (folder_ / "V.wav").string();
  std::vector<float> samples(3 * 22050);  // 3 s at the built-in clip's rate
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i) * 0.05));
  std::string error;
  ASSERT_TRUE(qm::host::writeWav16(voice, {samples}, 22050, &error)) << error;
  qm::host::WavClip performance;
  ASSERT_TRUE(performance.open(speech, &error)) << error;
  const auto secondsOf = [&](int64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", double(frames) / performance.sampleRate());
    return std::string(text);
  };
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };

  struct Case {
    std::vector<std::string> options;
    int64_t voiceSamples;
    int64_t performanceSamples;  // 0: the performance is refused as too short, twice
  };
  const int64_t brief = 22050 / 5;
  for (const Case& c : {Case{{"--voice", voice}, int64_t(samples.size()), performance.frames()},
                        Case{{}, performance.frames(), performance.frames()},
                        Case{{"--voice", voice, "--selection", "0.2"}, int64_t(samples.size()), 0}}) {
    std::string name;
    for (const auto& option : c.options) name += option + " ";
    SCOPED_TRACE(name);
    const size_t logged = Log().size();
    const auto logOfRun = [&] { return Log().substr(logged); };
    std::vector<std::string> arguments{"--input", speech, "--mode", "voice"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const int status = Session(arguments, [&](Person& person) {
      ASSERT_TRUE(person.TurnUntil([&] { return person.Click("Voice Change"); }));
      ASSERT_TRUE(person.Load());
      ASSERT_TRUE(person.TurnUntil([&] { return person.Shows("Voice learned - load performance clip"); }));
      ASSERT_TRUE(person.Load());
      if (c.performanceSamples > 0) {
        ASSERT_TRUE(person.TurnUntil([&] { return person.Shows("Take 1/1 - ready to render"); }));
        return;
      }
      ASSERT_TRUE(person.TurnUntil([&] { return count(logOfRun(), "Selection too short") == 1; }));
      ASSERT_TRUE(person.Load());
      ASSERT_TRUE(person.TurnUntil([&] {
        return count(logOfRun(), "Selection too short") == 2 || count(logOfRun(), "Voice audio:") > 0;
      }));
    });
    EXPECT_EQ(status, 0);
    const std::string log = logOfRun();
    const std::string n = std::to_string(c.voiceSamples);
    EXPECT_EQ(count(log, "stored voice capture ("), 1u) << log;
    EXPECT_NE(log.find("stored voice capture (" + n + " samples)"), std::string::npos) << log;
    if (c.performanceSamples > 0) {
      EXPECT_NE(log.find("Voice Change: performance " + secondsOf(c.performanceSamples)), std::string::npos) << log;
      EXPECT_NE(log.find("Voice audio: " + n + " samples"), std::string::npos) << log;
    } else {
      EXPECT_EQ(count(log, "*** Selection too short: " + secondsOf(brief)), 2u) << log;
      EXPECT_EQ(count(log, "Voice audio:"), 0u) << log;
    }
  }
}

}  // namespace
