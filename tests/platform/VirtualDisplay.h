#pragma once
// A virtual X server for tests: starts Xvfb on a free display and points
// DISPLAY at it; stops it when destroyed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

// Starts Xvfb on a free display and points DISPLAY at it.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string fd = std::to_string(fds[1]);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"),
                    fd.data(), const_cast<char*>("-screen"),
                    const_cast<char*>("0"), const_cast<char*>("800x600x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
    const bool started = posix_spawnp(&mPid, "Xvfb", &fa, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (!started) {
      mPid = 0;
      close(fds[0]);
      return;
    }
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') num.push_back(c);
    close(fds[0]);
    if (num.empty()) return;
    setenv("DISPLAY", (":" + num).c_str(), 1);
    mOk = true;
  }
  ~VirtualDisplay() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      int st;
      waitpid(mPid, &st, 0);
    }
  }
  bool ok() const { return mOk; }

 private:
  pid_t mPid = 0;
  bool mOk = false;
};

}  // namespace
