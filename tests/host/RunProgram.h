#pragma once
// Runs a program as a user would from a shell: arguments, a working folder,
// standard output and error captured, the exit status or the signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Waiting.h"  // kHangSeconds, WaitUntil

extern char** environ;

namespace kztest {

struct ProgramResult {
  int code = -1;    // exit status, or -1 when the program did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A program started and not yet waited for.
struct RunningProgram {
  pid_t pid = -1;
  std::string outPath, errPath;
};

// Starts the program with the stopping signals at their defaults and none
// blocked, whatever the test runner set.
inline RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workDir) {
  RunningProgram p;
  p.outPath = workDir + "/.stdout";
  p.errPath = workDir + "/.stderr";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &stops);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (posix_spawn(&p.pid, program.c_str(), &fa, &attr, argv.data(), environ) != 0) p.pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return p;
}

inline ProgramResult WaitProgram(const RunningProgram& p) {
  ProgramResult r;
  if (p.pid > 0) {
    int status = 0;
    waitpid(p.pid, &status, 0);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  r.out = Slurp(p.outPath);
  r.err = Slurp(p.errPath);
  unlink(p.outPath.c_str());
  unlink(p.errPath.c_str());
  return r;
}

inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workDir) {
  return WaitProgram(StartProgram(program, args, workDir));
}

// A program whose standard output (and error, when asked, after what was
// written before it) is read as it comes; killed if still running at the end.
class LiveProgram {
 public:
  LiveProgram(const std::string& program, const std::vector<std::string>& args, bool withErrors = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      if (withErrors) dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    mFd = fds[0];
  }
  ~LiveProgram() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mFd >= 0) close(mFd);
  }
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  // Reads until the output holds `text`; false when the program closed its
  // output first, or the guard ran out.
  bool WaitFor(const std::string& text, double guardSeconds = kHangSeconds) {
    const auto end = Deadline(guardSeconds);
    while (out.find(text) == std::string::npos)
      if (!ReadSome(end)) return out.find(text) != std::string::npos;
    return true;
  }
  // Reads the output to its end, then the exit status (128 + the signal
  // that ended it); -1 when it did not end within the guard.
  int Exit(double guardSeconds = kHangSeconds) {
    const auto end = Deadline(guardSeconds);
    while (ReadSome(end)) {}
    int st = 0;
    if (mPid <= 0 || !WaitUntil([&] { return waitpid(mPid, &st, WNOHANG) == mPid; },
                                std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count()))
      return -1;
    mPid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::string out;

 private:
  static std::chrono::steady_clock::time_point Deadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  }
  // False at the end of the output or of the time.
  bool ReadSome(std::chrono::steady_clock::time_point end) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (mFd < 0 || left.count() <= 0) return false;
      pollfd p{mFd, POLLIN, 0};
      const int n = poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
      if (n < 0 && errno != EINTR) return false;
      if (n <= 0) continue;
      char buf[4096];
      const ssize_t got = read(mFd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out.append(buf, size_t(got));
      return true;
    }
  }
  pid_t mPid = -1;
  int mFd = -1;
};

}  // namespace kztest
