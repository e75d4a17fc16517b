#pragma once
// Runs a program as a user would from a shell: arguments, a working folder,
// standard output and error captured, the exit status or the signal.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace kztest
