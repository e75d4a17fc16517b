/*
 * Answers modal requests in one of two ways. ScriptedResponder records each request under one
 * mutex and answers it from a handler, from per-kind queues that the push calls fill, or from
 * DefaultAnswer; one condition variable wakes both blocked answers and waitForRequests.
 * TerminalResponder prints the request on standard error and reads a line from a given descriptor
 * or from /dev/tty, starting from the same defaults. On the main thread, waiting for input or for
 * the terminal's lock keeps turning the main run loop in modal panel mode about every 15 ms.
 */
#include "cocoa/Responder.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>

extern char** environ;

ModalResponder::~ModalResponder() = default;

namespace {

// The fallback answer: an alert ends with its last button (three buttons give index 2, none give
// 0), a URL counts as opened, and any panel kind is cancelled with ok false and an empty path.
ModalAnswer DefaultAnswer(const ModalRequest& r) {
  ModalAnswer a;
  switch (r.kind) {
    case ModalRequest::kAlert:
      a.button = r.buttons.empty() ? 0 : int(r.buttons.size()) - 1;
      a.ok = true;
      break;
    case ModalRequest::kOpenURL:
      a.ok = true;
      break;
    default:
      a.ok = false;
      break;
  }
  return a;
}

}  // namespace

// The request is recorded and waiters are notified before anything answers it, so a test waiting
// in waitForRequests sees it even while this call blocks.
ModalAnswer ScriptedResponder::answer(const ModalRequest& request) {
  std::unique_lock<std::mutex> lock(mMutex);
  mRequests.push_back(request);
  mCond.notify_all();
  if (mHandler) {
    // The handler is copied and called without the mutex, so it may push answers or read requests
    // on this responder without deadlocking; a nullopt result takes the lock again and falls
    // through to the queues.
    auto handler = mHandler;
    lock.unlock();
    if (std::optional<ModalAnswer> a = handler(request)) return *a;
    lock.lock();
  }
  // Open, save and folder panels all read mPanels, so their answers are consumed in one shared
  // order.
  auto queued = [&] {
    switch (request.kind) {
      case ModalRequest::kAlert:
        return !mAlerts.empty();
      case ModalRequest::kOpenURL:
        return !mURLs.empty();
      default:
        return !mPanels.empty();
    }
  };
  // With waiting on, this blocks until a push fills the matching queue or the timeout passes; a
  // timeout is counted and then falls through to the default below.
  if (mWait && !mCond.wait_for(lock, std::chrono::duration<double>(mWaitTimeout), queued)) ++mTimedOut;
  // Also reached at once when waiting is off and the queue is empty.
  if (!queued()) return DefaultAnswer(request);
  ModalAnswer a;
  switch (request.kind) {
    case ModalRequest::kAlert:
      // The queued index is returned as given, unchecked against the request's button count.
      a.button = mAlerts.front();
      a.ok = true;
      mAlerts.pop_front();
      break;
    case ModalRequest::kOpenURL:
      a.ok = mURLs.front();
      mURLs.pop_front();
      break;
    default:
      // A queued cancel still uses up its slot and leaves ok false with no path.
      if (mPanels.front()) {
        a.ok = true;
        a.path = *mPanels.front();
      }
      mPanels.pop_front();
      break;
  }
  return a;
}

// Each push appends under the mutex and notifies all waiters, so an answer blocked in waiting mode
// rechecks its queue.
void ScriptedResponder::pushAlertButton(int index) {
  std::lock_guard<std::mutex> g(mMutex);
  mAlerts.push_back(index);
  mCond.notify_all();
}
void ScriptedResponder::pushPanelPath(const std::string& path) {
  std::lock_guard<std::mutex> g(mMutex);
  mPanels.emplace_back(path);
  mCond.notify_all();
}
void ScriptedResponder::pushPanelCancel() {
  std::lock_guard<std::mutex> g(mMutex);
  mPanels.emplace_back(std::nullopt);
  mCond.notify_all();
}
void ScriptedResponder::pushURLResult(bool opened) {
  std::lock_guard<std::mutex> g(mMutex);
  mURLs.push_back(opened);
  mCond.notify_all();
}
void ScriptedResponder::setWaitForAnswers(bool wait, double timeoutSeconds) {
  std::lock_guard<std::mutex> g(mMutex);
  mWait = wait;
  mWaitTimeout = timeoutSeconds;
  mCond.notify_all();
}
void ScriptedResponder::setHandler(
    std::function<std::optional<ModalAnswer>(const ModalRequest&)> handler) {
  std::lock_guard<std::mutex> g(mMutex);
  mHandler = std::move(handler);
}
size_t ScriptedResponder::waitsTimedOut() const {
  std::lock_guard<std::mutex> g(mMutex);
  return mTimedOut;
}
std::vector<ModalRequest> ScriptedResponder::requests() const {
  std::lock_guard<std::mutex> g(mMutex);
  return mRequests;
}
size_t ScriptedResponder::requestCount() const {
  std::lock_guard<std::mutex> g(mMutex);
  return mRequests.size();
}
// Counts requests since the last reset; false means fewer than n arrived before the timeout.
bool ScriptedResponder::waitForRequests(size_t n, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mCond.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                        [&] { return mRequests.size() >= n; });
}
// An answer already blocked in its wait keeps waiting after this, since only a push can satisfy
// its predicate.
void ScriptedResponder::reset() {
  std::lock_guard<std::mutex> g(mMutex);
  mAlerts.clear();
  mPanels.clear();
  mURLs.clear();
  mRequests.clear();
  mWait = false;
  mTimedOut = 0;
  mHandler = nullptr;
  mCond.notify_all();
}

// ---- terminal ----
namespace {

// A line from fd, byte by byte (nothing after it is taken). The main thread
// keeps its loop going meanwhile, as a modal panel does.
bool ReadLineFrom(int fd, std::string& line) {
  // On the main thread poll returns after 15 ms so the run loop can turn once; other threads block
  // in poll until input arrives.
  const bool main = NSThread::isMainThread();
  line.clear();
  bool any = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, main ? 15 : -1);
    // EINTR is retried like a timeout; any other poll error reports no line.
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) {
      if (main) NSRunLoop::mainRunLoop()->runOnceInMode(NSModalPanelRunLoopMode);
      continue;
    }
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input or a read error ends the line; bytes read before it are still returned.
    if (got <= 0) break;  // end of input
    any = true;
    if (c == '\n') break;
    // Bytes past 4096 are read and dropped, so an overlong line still ends at its newline.
    if (line.size() < 4096) line += c;
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  // True once any byte was read: a bare Enter gives true with an empty line, while end of input
  // with nothing read gives false.
  return any;
}

// A relative answer names a path in the folder the panel shows.
std::string InFolder(const std::string& folder, const std::string& answer) {
  // For example, folder /tmp or /tmp/ with answer a.txt both give /tmp/a.txt.
  if (answer.empty() || answer[0] == '/' || folder.empty()) return answer;
  return folder.back() == '/' ? folder + answer : folder + "/" + answer;
}

bool Launch(const std::string& url) {
  // argv only, no shell: the text cannot become a command.
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH; failing to start xdg-open reports not opened.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  // Only a normal exit with status 0 counts as opened; being ended by a signal does not.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool TerminalResponder::readLine(std::string& line) {
  // /dev/tty is opened for each line and closed again; without a controlling terminal this returns
  // false and the default answer stays.
  if (mInputFd >= 0) return ReadLineFrom(mInputFd, line);
  const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (tty < 0) return false;
  const bool ok = ReadLineFrom(tty, line);
  close(tty);
  return ok;
}

ModalAnswer TerminalResponder::answer(const ModalRequest& r) {
  // One question at a time on the terminal; the main thread keeps its loop
  // going while a worker's question is still being answered.
  if (NSThread::isMainThread()) {
    // try_lock in a loop keeps the main thread from blocking behind a worker's question; between
    // tries the run loop turns and the thread sleeps 15 ms.
    while (!mMutex.try_lock()) {
      NSRunLoop::mainRunLoop()->runOnceInMode(NSModalPanelRunLoopMode);
      poll(nullptr, 0, 15);
    }
  } else {
    mMutex.lock();
  }
  // Adopts the lock taken on either path, so every return releases it.
  std::lock_guard<std::mutex> g(mMutex, std::adopt_lock);
  // Starting from the default means no input, end of input or an unusable reply each leave the
  // scripted default.
  ModalAnswer a = DefaultAnswer(r);
  std::string line;
  switch (r.kind) {
    case ModalRequest::kAlert: {
      std::cerr << "\n[alert] " << r.message;
      if (!r.informative.empty()) std::cerr << "\n        " << r.informative;
      std::cerr << "\n";
      for (size_t i = 0; i < r.buttons.size(); ++i)
        std::cerr << "  " << (i + 1) << ") " << r.buttons[i] << "\n";
      // The bracketed choice is the 1-based default, for example 3 for three buttons.
      std::cerr << "choice [" << (a.button + 1) << "]: " << std::flush;
      if (readLine(line) && !line.empty()) {
        const int n = std::atoi(line.c_str());
        // atoi gives 0 for non-numeric text; anything outside 1 to the button count keeps the
        // default.
        if (n >= 1 && n <= int(r.buttons.size())) a.button = n - 1;
      }
      break;
    }
    case ModalRequest::kOpenPanel:
    case ModalRequest::kSavePanel:
    case ModalRequest::kFolderPanel: {
      const char* what = r.kind == ModalRequest::kSavePanel   ? "save as"
                         : r.kind == ModalRequest::kOpenPanel ? "open file"
                                                               : "choose folder";
      std::cerr << "\n[" << what << "] " << r.title;
      if (!r.directory.empty()) std::cerr << " (in " << r.directory << ")";
      if (!r.fileTypes.empty()) {
        std::cerr << " types:";
        for (auto& t : r.fileTypes) std::cerr << " " << t;
      }
      std::cerr << "\npath (empty cancels): " << std::flush;
      // An empty line or no terminal leaves ok false, which is a cancel.
      if (readLine(line) && !line.empty()) {
        a.ok = true;
        a.path = InFolder(r.directory, line);
      }
      break;
    }
    case ModalRequest::kOpenURL:
      std::cerr << "\n[open] " << r.url << "\n";
      // Unlike the scripted default, this really launches, and ok carries xdg-open's result.
      a.ok = Launch(r.url);
      break;
  }
  return a;
}
