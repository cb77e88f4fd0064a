// Ctrl+C and SIGTERM on the built qmhost: the command ends on its own terms, with every file it
// writes whole or gone. Skipped when the program or the bundle has not been built.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "qm/host/wav_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// 14.5 s at 384 kHz in stereo: each RENDER pass over it writes 11 MB, so the later passes of a
// five-take run are still to come when the first take's line shows.
constexpr int32_t kRate = 384000;
constexpr int64_t kFrames = 14 * kRate + kRate / 2;

struct Ended {
  int status = -1;  // the exit status, or -1 when a signal ended the process
  std::string output;  // standard output and standard error
};

class StopSignal : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(QM_BINARY_DIR) / "bin" / "qmhost";
    if (!fs::exists(program_) || !fs::exists(fs::path(QM_BINARY_DIR) / "Quillomancer.aaxplugin"))
      GTEST_SKIP() << "qmhost or the bundle is not built";
    folder_ = fs::temp_directory_path() / ("qm-stop-" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "takes");
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  // A tone the service's transcription hears as speech.
  std::string LongClip() {
    const std::string path = (folder_ / "long.wav").string();
    if (fs::exists(path)) return path;
    qm::host::Wav16Writer writer(path, 2, kFrames, kRate);
    std::vector<float> block(4096);
    for (int64_t at = 0; at < kFrames; at += int64_t(block.size())) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * float(std::sin(double(at + int64_t(i)) * 2 * M_PI / 1920));
      const float* channels[2] = {block.data(), block.data()};
      writer.append(channels, int64_t(block.size()));
    }
    std::string error;
    EXPECT_TRUE(writer.finish(&error)) << error;
    return path;
  }

  // qmhost with `arguments` and HOME in the test folder; `signal` is sent once `due(output so far)`
  // answers true (or never, with 0). Standard input is a pipe kept open until the end.
  Ended Run(const std::vector<std::string>& arguments, int signal, const std::function<bool(pid_t, const std::string&)>& due) {
    int out[2], in[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::vector<std::string> args{program_.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"HOME=" + folder_.string()};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("HOME=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    Ended ended;
    bool sent = signal == 0;
    for (char buffer[4096];;) {
      if (!sent && due(pid, ended.output)) sent = kill(pid, signal) == 0;
      pollfd p{out[0], POLLIN, 0};
      // Only a wait for the readiness of /proc's signal mask polls at all; output wakes it at once.
      if (poll(&p, 1, sent ? -1 : 10) == 0) continue;
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      ended.output.append(buffer, size_t(n));
    }
    close(out[0]);
    close(in[1]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
  }

  // Files of the test folder (the output folder and HOME) a run must never leave.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".partial") || name.find(".tmp.") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  fs::path program_, folder_;
};

// The command has its handlers in place once /proc shows SIGINT and SIGTERM caught.
bool Catches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    const unsigned long long both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (caught & both) == both;
  }
  return false;
}

// A session stopped while its takes render: the take under way is gone, the ones finished before
// it are whole, an earlier run's take stays, nothing temporary is left, one line names the takes
// written, and the status is the signal's.
TEST_F(StopSignal, ASessionStoppedWhileRenderingKeepsWholeTakesOnly) {
  const std::string clip = LongClip();
  for (const auto& [signal, name, status] : {std::tuple{SIGINT, "SIGINT", 130}, std::tuple{SIGTERM, "SIGTERM", 143}}) {
    SCOPED_TRACE(name);
    fs::remove_all(folder_ / "takes");
    fs::create_directories(folder_ / "takes");
    std::ofstream(folder_ / "takes" / "take-9.wav") << "an earlier run's";
    // Signalled as the first take's line shows, with four passes of the run still to come. Should
    // a stalled test let them all end first, the run is tried again.
    Ended run;
    for (int attempt = 0; attempt < 3 && run.status != status; ++attempt) {
      run = Run({"session", "--input", clip, "--takes", "5", "--output", (folder_ / "takes").string()}, signal,
                [](pid_t, const std::string& output) { return output.find("      RENDER ") != std::string::npos; });
      if (run.status != 0) break;
    }
    if (run.status == 0) GTEST_SKIP() << "every run ended before the signal came";
    ASSERT_EQ(run.status, status) << run.output;
    const size_t at = run.output.find(std::string("qmhost session: stopped by ") + name + "; takes written: take-");
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Summary"), std::string::npos) << run.output;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(folder_ / "takes" / "take-9.wav"));

    // Every take named is whole; no other is there.
    std::string named = run.output.substr(at);
    named = named.substr(named.find("take-"), named.find('\n') - named.find("take-"));
    size_t whole = 0;
    for (const auto& entry : fs::directory_iterator(folder_ / "takes")) {
      const std::string file = entry.path().filename().string();
      if (file == "take-9.wav") continue;
      EXPECT_NE(named.find(file), std::string::npos) << file << " is not named in: " << named;
      qm::host::WavClip take;
      std::string error;
      ASSERT_TRUE(take.open(entry.path().string(), &error)) << error;
      EXPECT_EQ(take.frames(), kFrames);
      EXPECT_EQ(take.sampleRate(), kRate);
      EXPECT_EQ(take.channels(), 1);
      ++whole;
    }
    EXPECT_GE(whole, 1u);
    EXPECT_LT(whole, 5u);
  }
}

// The other commands stop too: validate after the pass under way, account set-token while it
// waits for its line. Signalled once the command catches the signals.
TEST_F(StopSignal, EveryCommandEndsWithTheSignalsStatus) {
  const std::string bundle = (fs::path(QM_BINARY_DIR) / "Quillomancer.aaxplugin").string();
  struct Case {
    std::vector<std::string> arguments;
    const char* said;
  };
  for (const Case& c : {Case{{"validate", bundle}, "qmhost validate: stopped by SIGINT"},
                        Case{{"account", "set-token", "-"}, "qmhost account: stopped by SIGINT"}}) {
    SCOPED_TRACE(c.arguments.front());
    const Ended run = Run(c.arguments, SIGINT, [](pid_t pid, const std::string&) { return Catches(pid); });
    EXPECT_EQ(run.status, 130) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists(folder_ / "Library" / "Application Support" / "Quillomancer" / "account.json"));
}

}  // namespace
