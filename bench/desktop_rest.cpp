// The desktop window at rest: `qmhost window --interactive` on a private Xvfb display, left alone
// for 10 s of wall time after it opened, at the scale QM_WINDOW_SCALE gives. Reports the CPU time
// the process took over those 10 s as a share of one core (counter "cpu_percent"); the "load"
// runs press F5 (LOAD) first, wait for the transcript and put the caret in the editor. QMHOST picks another qmhost to measure
// (an older build, say); by default the one beside this program.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int stdoutFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);  // the first of a name wins
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int devnull = open("/dev/null", O_WRONLY);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 5);  // Xvfb -displayfd 5
  posix_spawn_file_actions_adddup2(&actions, devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// utime + stime of a process, in clock ticks; -1 when it is gone.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return utime + stime;
}

void DesktopAtRest(benchmark::State& state, bool load) {
  const std::string scale = std::to_string(state.range(0));
  const char* chosen = std::getenv("QMHOST");
  const std::string qmhost = chosen ? chosen : QM_BINARY_DIR "/bin/qmhost";
  const fs::path home = fs::temp_directory_path() / ("qm-desktop-rest-" + std::to_string(getpid()));
  fs::create_directories(home);
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", "5", "-screen", "0", "1920x1200x24", "-dpi", "96", "-nolisten", "tcp"}, {}, fds[1]);
    close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (xvfb <= 0 || n <= 0) {
      stop(xvfb);
      return state.SkipWithError("Xvfb did not start");
    }
    const std::string display = ":" + std::string(buffer, static_cast<size_t>(n)).substr(0, std::string(buffer).find('\n'));
    const std::vector<std::string> env{"DISPLAY=" + display, "HOME=" + home.string(), "QM_WINDOW_SCALE=" + scale};
    const pid_t host = spawn({qmhost, "window", "--interactive"}, env);
    std::this_thread::sleep_for(4s);  // opened and settled
    if (load) {
      const pid_t key = spawn({"xdotool", "search", "--sync", "--name", "qmhost window", "windowactivate", "--sync", "key", "F5"}, env);
      if (key > 0) waitpid(key, nullptr, 0);
      std::this_thread::sleep_for(4s);  // the transcript arrives from the embedded service
      // The caret in the editor (the middle of its line: 240, 84.5 points from the lower left of
      // the 480 x 158 point window).
      const int s = std::stoi(scale);
      const pid_t click = spawn({"xdotool", "search", "--sync", "--name", "qmhost window", "mousemove", "--window", "%1",
                                 std::to_string(240 * s), std::to_string(static_cast<int>((158 - 84.5) * s)), "click", "1"},
                                env);
      if (click > 0) waitpid(click, nullptr, 0);
      std::this_thread::sleep_for(1s);
    }
    const long before = cpuTicks(host);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    const long after = cpuTicks(host);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop(host);
    stop(xvfb);
    if (before < 0 || after < 0) return state.SkipWithError("qmhost ended early");
    state.counters["cpu_percent"] = 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
  }
  fs::remove_all(home);
}

BENCHMARK_CAPTURE(DesktopAtRest, idle, false)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(DesktopAtRest, load, true)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
