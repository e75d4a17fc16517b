#include "security/DirectAuthority.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace security {

namespace {

// pkexec's own answers when it did not run the tool.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// stat follows links; the target must be a regular file, and access tests execute permission for
// the real user.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The exit code is kept as it is; under pkexec, 126 and 127 also set authorization, so succeeded()
// is false and callers can tell a cancel from a denial. Example: pkexec exiting 127 gives Exited,
// 127, errAuthorizationDenied.
ToolExit decodeWaitStatus(int status, bool viaPkexec) {
  ToolExit exit;
  if (WIFEXITED(status)) {
    exit.how = ToolExit::How::Exited;
    exit.code = WEXITSTATUS(status);
    if (viaPkexec && exit.code == kPkexecDismissed) exit.authorization = errAuthorizationCanceled;
    if (viaPkexec && exit.code == kPkexecNotAuthorized) exit.authorization = errAuthorizationDenied;
  } else if (WIFSIGNALED(status)) {
    exit.how = ToolExit::How::Signaled;
    exit.code = WTERMSIG(status);
  }
  return exit;
}

ToolExit waitFor(pid_t pid, bool viaPkexec) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r == pid ? decodeWaitStatus(status, viaPkexec) : ToolExit{};
}

class DirectToolPipe final : public ToolPipe {
 public:
  DirectToolPipe(int fd, pid_t pid, bool viaPkexec) : fd_(fd), pid_(pid), viaPkexec_(viaPkexec) {}
  // Destroying the pipe closes it and reaps the tool, so it blocks until the tool ends.
  ~DirectToolPipe() override { close(); }

  long read(void* buffer, std::size_t size) override {
    if (fd_ < 0) {
      errno = EBADF;
      return -1;
    }
    ssize_t n;
    do {
      n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }

  ToolExit close() override {
    // The read end goes first: a tool still writing then ends instead of
    // blocking on a full pipe while we wait for it.
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (pid_ > 0) {
      exit_ = waitFor(pid_, viaPkexec_);
      pid_ = -1;
    }
    return exit_;
  }

 private:
  int fd_;
  pid_t pid_;
  bool viaPkexec_;
  ToolExit exit_;
};

// Starts argv[0] with standard input from /dev/null, standard output and
// standard error both to outFd (one stream, in the order written), no other
// descriptor, default signal handling and the fixed environment. Answers the
// pid or -1.
pid_t spawnTool(const std::vector<const char*>& argv, int outFd) {
  std::vector<char*> envp;
  for (const std::string& e : DirectAuthority::toolEnvironment()) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 leaves the new descriptors without close-on-exec, so standard output and error survive
  // the exec even though outFd itself was opened close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
  // Closes every descriptor from 3 up in the child, even those opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Sets an empty mask and default handlers, so signals this process blocks or ignores do not
  // carry into the tool.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // argv[0] is taken as a path and never searched for; posix_spawn returns its error instead of
  // setting errno.
  const int err = posix_spawn(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv.data()), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return pid;
}

}  // namespace

const std::vector<std::string>& DirectAuthority::toolEnvironment() {
  static const std::vector<std::string> env{
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/", "LC_ALL=C",
      "SHELL=/bin/sh"};
  return env;
}

DirectAuthority::DirectAuthority(DirectAuthorityOptions options) : options_(std::move(options)) {}

DirectAuthority::~DirectAuthority() {
  for (AuthorizationRef ref : live_) delete ref;
}

// Decided again on every call, so a change of user or of pkexec's presence takes effect at once;
// root never goes through pkexec.
DirectAuthority::Route DirectAuthority::route() const {
  const uid_t uid = options_.effectiveUid ? *options_.effectiveUid : geteuid();
  if (uid == 0) return Route::Direct;
  for (const std::string& p : options_.pkexecPaths) {
    if (isExecutableFile(p)) return Route::Pkexec;
  }
  return Route::None;
}

OSStatus DirectAuthority::create(const AuthorizationRights*, const AuthorizationEnvironment*,
                                 AuthorizationFlags, AuthorizationRef* authorization) {
  if (!authorization) return errAuthorizationInvalidPointer;
  *authorization = new AuthorizationOpaqueRef;
  live_.insert(*authorization);
  return errAuthorizationSuccess;
}

OSStatus DirectAuthority::acquire(AuthorizationRef authorization, AuthorizationFlags flags) {
  switch (route()) {
    case Route::Direct:
      authorization->adminGranted = true;
      return errAuthorizationSuccess;
    case Route::Pkexec:
      // pkexec's agent asks while the tool starts; without interaction it cannot.
      if (!(flags & kAuthorizationFlagInteractionAllowed)) return errAuthorizationInteractionNotAllowed;
      authorization->adminGranted = true;
      return errAuthorizationSuccess;
    case Route::None:
      break;
  }
  return errAuthorizationDenied;
}

// On success the requested rights are echoed as granted in full; the partial-rights flag is not
// looked at.
OSStatus DirectAuthority::copyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                     const AuthorizationEnvironment*, AuthorizationFlags flags,
                                     AuthorizationRights* authorizedRights) {
  if (!live_.count(authorization)) return errAuthorizationInvalidRef;
  if (!rights) return errAuthorizationInvalidSet;
  const OSStatus status = acquire(authorization, flags);
  if (status == errAuthorizationSuccess && authorizedRights) *authorizedRights = *rights;
  return status;
}

OSStatus DirectAuthority::executeWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                                AuthorizationFlags, char* const* arguments,
                                                std::unique_ptr<ToolPipe>* communicationsPipe) {
  if (!live_.count(authorization)) return errAuthorizationInvalidRef;
  // A relative path is refused, so neither the working directory nor PATH chooses the tool.
  if (!pathToTool || pathToTool[0] != '/') return errAuthorizationInvalidPointer;
  if (!authorization->adminGranted) {
    if (const OSStatus s = acquire(authorization, kAuthorizationFlagInteractionAllowed); s != 0) return s;
  }
  const Route how = route();
  if (how == Route::None) return errAuthorizationDenied;

  std::vector<const char*> argv;
  std::string pkexec;
  if (how == Route::Pkexec) {
    for (const std::string& p : options_.pkexecPaths) {
      if (isExecutableFile(p)) {
        pkexec = p;
        break;
      }
    }
    argv.push_back(pkexec.c_str());
  }
  argv.push_back(pathToTool);
  for (char* const* a = arguments; a && *a; ++a) argv.push_back(*a);
  argv.push_back(nullptr);

  int fds[2];
  if (communicationsPipe) {
    if (pipe2(fds, O_CLOEXEC) != 0) return errAuthorizationInternal;
  } else {
    fds[0] = -1;
    // Without a pipe, output goes to /dev/null so the tool never blocks on it.
    fds[1] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fds[1] < 0) return errAuthorizationInternal;
  }
  // The write end is closed right after spawning; while this process held it, the read end would
  // never see end-of-file.
  const pid_t pid = spawnTool(argv, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    if (fds[0] >= 0) ::close(fds[0]);
    return errAuthorizationToolExecuteFailure;
  }
  if (!communicationsPipe) {
    // The tool's exit is not reported: success here means the tool was started and has ended.
    waitFor(pid, how == Route::Pkexec);
    return errAuthorizationSuccess;
  }
  *communicationsPipe = std::make_unique<DirectToolPipe>(fds[0], pid, how == Route::Pkexec);
  return errAuthorizationSuccess;
}

OSStatus DirectAuthority::free(AuthorizationRef authorization, AuthorizationFlags) {
  // erase counts matches, so an unknown or already freed handle is rejected without being deleted.
  if (!live_.erase(authorization)) return errAuthorizationInvalidRef;
  delete authorization;
  return errAuthorizationSuccess;
}

}  // namespace security
