#include "qm/platform/stop_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qm/platform/files.h"

namespace fs = std::filesystem;
using namespace qm::platform;

// A stop recorded under guards is forgotten only as the outermost one ends.
TEST(StopSignals, RecordedStopEndsWithTheOutermostGuard) {
  {
    const StopSignalGuard outer;
    { const StopSignalGuard inner; ::raise(SIGTERM); }
    EXPECT_EQ(requestedStopSignal(), SIGTERM);
  }
  EXPECT_EQ(requestedStopSignal(), 0);
}

// Two stops in a row, in a child of the test: recorded as the first was, or the process ended by
// the second with its unfinished file removed.
TEST(StopSignals, ASecondStopIsRecordedOrEndsTheProcessWithoutItsUnfinishedFiles) {
  for (const SecondStop second : {SecondStop::record, SecondStop::end}) {
    const fs::path file = fs::temp_directory_path() / ("qm-stop-" + std::to_string(getpid()) + ".partial");
    std::ofstream(file) << "half a take";
    const pid_t pid = fork();
    if (pid == 0) {
      const StopSignalGuard guard(second);
      const UnfinishedFile unfinished(file.string());
      ::raise(SIGINT);
      ::raise(SIGTERM);
      _exit(requestedStopSignal() == SIGTERM ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (second == SecondStop::record) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_TRUE(fs::exists(file));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_FALSE(fs::exists(file));
    }
    fs::remove(file);
  }
}
