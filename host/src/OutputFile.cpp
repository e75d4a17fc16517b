/*
 * Writes an output file without exposing a half-written target, using a ".partial" sibling that
 * replaces the target only on Commit. ResolveOutputTarget follows symbolic links to the real file,
 * rejects non-regular or read-only targets and unwritable folders, and records the old mode and
 * owner. PartialFile::Create makes the sibling and registers its name in a fixed slot table. A
 * SIGINT, SIGTERM or SIGHUP handler unlinks every registered name before exiting. The destructor
 * removes an uncommitted partial file. Signals are blocked while names are registered, removed or
 * committed, so the handler never acts on a half-updated slot.
 */
#include "kzhost/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kzhost {
namespace fs = std::filesystem;

namespace {

// The strerror text for an errno value, used in every error message here.
std::string Why(int err) { return std::strerror(err); }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Retries on EINTR and continues after short writes. A zero-byte write or any other error returns
// false.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Partial files a stopping signal must take along. The handler may only
// unlink and leave, so the names live in fixed slots.
constexpr int kSlots = 4;
// Slot i holds a NUL-terminated path that is meaningful only while gPartialUsed[i] is nonzero.
char gPartialNames[kSlots][PATH_MAX];
volatile sig_atomic_t gPartialUsed[kSlots];

// Runs as the signal handler, so it does nothing but unlink and _exit. For SIGINT (2) the exit
// status is 130.
extern "C" void RemovePartialsAndLeave(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (gPartialUsed[i]) ::unlink(gPartialNames[i]);
  // The shell's convention for a program stopped by a signal.
  ::_exit(128 + sig);
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installed once, on the first Register. Each handler masks all three stop signals, so one stop
// signal cannot interrupt another's cleanup.
void CatchStopSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup and friends keep their say
    struct sigaction sa {};
    sa.sa_handler = RemovePartialsAndLeave;
    sigemptyset(&sa.sa_mask);
    for (int other : kStopSignals) sigaddset(&sa.sa_mask, other);
    ::sigaction(sig, &sa, nullptr);
  }
}

// Holds the stopping signals back while a partial file is named or put in
// place, so a signal sees either no file or a registered one.
class StopSignalsHeld {
 public:
  // Blocks the stop signals for this thread and saves the previous mask. The destructor restores
  // that mask, so nested holds unwind correctly.
  StopSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &mOld);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &mOld, nullptr); }

 private:
  sigset_t mOld;
};

// Returns the slot, or -1 if the path and its NUL do not fit PATH_MAX or all four slots are busy.
// A file in neither case survives a signal.
int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  CatchStopSignals();
  for (int i = 0; i < kSlots; ++i)
    if (!gPartialUsed[i]) {
      // The name is copied before its flag is set, so the handler never reads a half-written name.
      std::memcpy(gPartialNames[i], path.c_str(), path.size() + 1);
      gPartialUsed[i] = 1;
      return i;
    }
  return -1;
}

// A slot of -1 means the file was never registered and is ignored.
void Unregister(int slot) {
  if (slot >= 0) gPartialUsed[slot] = 0;
}

}  // namespace

// When both paths exist they match by device and inode, so hard links and symbolic links to one
// file count as the same. If only one exists the answer is false. If neither exists, their
// absolute canonical forms are compared, and any error gives false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool ea = ::stat(a.c_str(), &sa) == 0, eb = ::stat(b.c_str(), &sb) == 0;
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (ea != eb) return false;
  std::error_code e1, e2;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, e1), e1);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, e2), e2);
  return !e1 && !e2 && ca == cb;
}

// t is reset first. On success t.path is the final non-link path, and t.exists says whether a
// regular file is already there.
bool ResolveOutputTarget(const std::string& path, OutputTarget& t, std::string& error) {
  t = OutputTarget{};
  std::string p = path;
  struct stat st {};
  bool exists = false;
  // Follow symbolic links to the file they name: that file is the output.
  for (int hops = 0;; ++hops) {
    if (::lstat(p.c_str(), &st) != 0) {
      // ENOENT or ENOTDIR means nothing is there yet, so the output becomes a new file.
      if (errno != ENOENT && errno != ENOTDIR) {
        error = path + ": cannot be examined (" + Why(errno) + ")";
        return false;
      }
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (hops >= 40) {
      error = path + ": too many levels of symbolic links";
      return false;
    }
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) {
      error = path + ": cannot be examined (" + ec.message() + ")";
      return false;
    }
    // A relative link resolves against the link's own folder: "out/a.wav" pointing to "b.wav"
    // becomes "out/b.wav".
    p = link.is_absolute() ? link.string() : (fs::path(p).parent_path() / link).string();
  }
  std::string folder = fs::path(p).parent_path().string();
  // A bare file name has an empty parent, so the current folder is meant.
  if (folder.empty()) folder = ".";
  struct stat ds {};
  if (::stat(folder.c_str(), &ds) != 0) {
    error = path + ": the folder " + folder + " does not exist";
    return false;
  }
  if (!S_ISDIR(ds.st_mode)) {
    error = path + ": " + folder + " is not a folder";
    return false;
  }
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      error = path + ": exists and is " + KindOf(st.st_mode) + ", not a regular file; it was left untouched";
      return false;
    }
    // Root passes every access check; the permission bits still say read-only.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(p.c_str(), W_OK) != 0) {
      error = path + ": is read-only; it was left untouched";
      return false;
    }
    // Keeps the permission bits plus setuid, setgid and sticky, so the replacement can get them
    // back.
    t.mode = st.st_mode & 07777;
    t.uid = st.st_uid;
    t.gid = st.st_gid;
    // A file with more than one name is rewritten in place by Commit instead of being renamed
    // over.
    t.hardLinked = st.st_nlink > 1;
  }
  // Write and search rights on the folder are needed to create the partial file there, even when
  // the target will later be rewritten in place.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = path + ": the folder " + folder + " cannot be written to (" + Why(errno) + ")";
    return false;
  }
  t.path = p;
  t.exists = exists;
  return true;
}

PartialFile::PartialFile(OutputTarget target) : mTarget(std::move(target)) {}

// Holding the signals keeps the handler from running between the unlink and the slot release.
PartialFile::~PartialFile() {
  const StopSignalsHeld held;
  if (!mCommitted && !mPath.empty()) ::unlink(mPath.c_str());
  Unregister(mSlot);
}

bool PartialFile::Create(std::string& error) {
  // A fresh name of our own: an existing file or link there is never followed.
  std::string name = mTarget.path + ".XXXXXX.partial";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const StopSignalsHeld held;
  // mkstemps fills in the six X's and keeps the 8-character ".partial" suffix. It fails instead of
  // reusing a name that already exists.
  const int fd = ::mkstemps(buf.data(), 8);
  if (fd < 0) {
    error = mTarget.path + ": cannot be written (" + Why(errno) + ")";
    return false;
  }
  ::close(fd);
  // Only the name is kept. mkstemps creates the file with mode 0600, which Commit later replaces.
  mPath = buf.data();
  mSlot = Register(mPath);
  return true;
}

bool PartialFile::Commit(std::string& error) {
  // A signal now would cut the target's rewrite short or remove it as
  // the partial file it just stopped being.
  const StopSignalsHeld held;
  if (mPath.empty()) {
    error = mTarget.path + ": nothing was written";
    return false;
  }
  if (mTarget.exists && mTarget.hardLinked) {
    // Renaming would split the file from its other names; rewrite it instead.
    const int in = ::open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
    // O_TRUNC empties the target before copying. O_NOFOLLOW refuses the open if the target has
    // since become a symbolic link.
    const int out = in < 0 ? -1 : ::open(mTarget.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool ok = in >= 0 && out >= 0;
    char block[1 << 16];
    while (ok) {
      const ssize_t n = ::read(in, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      ok = WriteAll(out, block, static_cast<size_t>(n));
    }
    // errno is captured before close can overwrite it.
    const int why = errno;
    if (in >= 0) ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    if (!ok) {
      error = mTarget.path + ": cannot be written (" + Why(why) + ")";
      return false;
    }
    ::unlink(mPath.c_str());
    Unregister(mSlot);
    mSlot = -1;
    mCommitted = true;
    return true;
  }
  if (mTarget.exists) {
    ::chmod(mPath.c_str(), mTarget.mode);
    // Only root can give a file away, so chown is tried only then. chmod runs again because chown
    // can clear the setuid and setgid bits.
    if (::geteuid() == 0 && ::chown(mPath.c_str(), mTarget.uid, mTarget.gid) == 0) ::chmod(mPath.c_str(), mTarget.mode);
  } else {
    // The umask can only be read by setting it, so it is restored at once. With a mask of 022 the
    // new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(mPath.c_str(), 0666 & ~mask);
  }
  // rename swaps the target in one step. On failure the partial file stays registered and the
  // destructor removes it.
  if (::rename(mPath.c_str(), mTarget.path.c_str()) != 0) {
    error = mTarget.path + ": cannot be written (" + Why(errno) + ")";
    return false;
  }
  Unregister(mSlot);
  mSlot = -1;
  mCommitted = true;
  return true;
}

}  // namespace kzhost
