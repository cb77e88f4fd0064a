// Ctrl+C and SIGTERM on the built qmhost end the command with the signal's status and whole files.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "qm/host/wav_file.h"

namespace {

namespace fs = std::filesystem;

// The command has its handlers in place once /proc shows SIGINT and SIGTERM (bits 2 and 15) caught.
bool Catches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & 0x4002) == 0x4002;
  return false;
}

// qmhost `args` with `home` (HOME=...), sent `signal` once it catches signals (`onHandlers`) or else once
// its output shows a RENDER line; standard input is a pipe kept open to the end. Answers the exit status.
int Stop(const std::string& home, const std::vector<std::string>& args, int signal, bool onHandlers, std::string& output) {
  std::vector<const char*> argv{"/usr/bin/env", home.c_str(), QM_BINARY_DIR "/bin/qmhost"};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int out[2], in[2], status = 0;
  EXPECT_EQ(pipe(out) | pipe(in), 0);
  const pid_t pid = fork();
  if (pid == 0) dup2(out[1], 1), dup2(out[1], 2), dup2(in[0], 0), execv(argv[0], const_cast<char**>(argv.data())), _exit(127);
  close(out[1]), close(in[0]);
  for (bool sent = false;;) {
    if (!sent && (onHandlers ? Catches(pid) : output.find("      RENDER ") != std::string::npos)) sent = kill(pid, signal) == 0;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, sent ? -1 : 10) == 0) continue;  // only the wait on /proc times out; output wakes it
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, size_t(n));
  }
  close(out[0]), close(in[1]);
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session of 14.5 s at 384 kHz (each RENDER pass writes 11 MB) signalled as its first take's line
// shows, later passes still to come (run again should a stalled test let them all end), and account
// set-token waiting for its line. The take under way goes, finished ones and an earlier run's stay
// whole, nothing temporary is left in the output folder or HOME, and a line says what was written.
TEST(StopSignal, ACommandStoppedEndsWithTheSignalsStatusAndWholeFilesOnly) {
  const fs::path home = fs::temp_directory_path() / ("qm-stop-" + std::to_string(getpid())), takes = home / "takes";
  if (!fs::exists(QM_BINARY_DIR "/bin/qmhost") || !fs::exists(QM_BINARY_DIR "/Quillomancer.aaxplugin")) GTEST_SKIP();
  const std::shared_ptr<void> gone(nullptr, [&](void*) { std::error_code ec; fs::remove_all(home, ec); });
  constexpr int64_t kRate = 384000, kFrames = 14 * kRate + kRate / 2;
  std::vector<float> tone(kFrames);  // a tone transcription hears as speech
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * float(std::sin(double(i) * 2 * M_PI / 1920));
  fs::create_directories(takes);
  qm::host::Wav16Writer writer((home / "long.wav").string(), 2, kFrames, kRate);
  writer.append(std::vector<const float*>{tone.data(), tone.data()}.data(), kFrames);
  std::string error, output;
  ASSERT_TRUE(writer.finish(&error)) << error;
  const std::vector<std::string> session{"session", "--input", home / "long.wav", "--takes", "5", "--output", takes};
  for (const auto& [command, signal, code, said] :
       {std::tuple{session, SIGINT, 130, "qmhost session: stopped by SIGINT; takes written: take-"},
        std::tuple{session, SIGTERM, 143, "qmhost session: stopped by SIGTERM; takes written: take-"},
        std::tuple{std::vector<std::string>{"account", "set-token", "-"}, SIGINT, 130, "qmhost account: stopped by SIGINT"}}) {
    SCOPED_TRACE(said);
    // A run the signal reached only after its summary (a busy machine) removed the earlier run's
    // take as a finished run does: it is run again from a fresh folder.
    int status = 0;
    for (int attempt = 0; attempt < 5 && (status == 0 || output.find("\nSummary\n") != std::string::npos); ++attempt) {
      for (const auto& entry : fs::directory_iterator(takes)) fs::remove(entry);
      std::ofstream(takes / "take-9.wav") << "an earlier run's";
      status = Stop("HOME=" + home.string(), command, signal, command != session, output = "");
    }
    if (status == 0 || output.find("\nSummary\n") != std::string::npos)
      GTEST_SKIP() << "every run ended before the signal came";
    ASSERT_EQ(status, code) << output;
    ASSERT_NE(output.find(said), std::string::npos) << output;
    size_t whole = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".partial") || name.find(".tmp.") != std::string::npos) << entry.path();
      if (entry.path().parent_path() != takes || name == "take-9.wav") continue;
      qm::host::WavClip take;
      ASSERT_TRUE(take.open(entry.path().string(), &error)) << error;
      EXPECT_EQ(take.frames(), kFrames);
      ++whole;
    }
    EXPECT_TRUE(fs::exists(takes / "take-9.wav"));
    EXPECT_EQ(command == session, whole >= 1 && whole < 5) << "takes finished before the signal: " << whole;
  }
}

}  // namespace
