/*
 * Supplies the Foundation layer's runtime: rectangle math, reference counting with per-thread
 * autorelease pools, thread and activity bookkeeping, a process clock that can be switched to
 * manual time, a run loop with posted tasks, timers, fd sources and end-of-pass observers, URL
 * parsing, and a registry of object factories by name. Each run-loop pass runs queued tasks, fires
 * due timers against one NSClock sample, drops invalidated timers, then calls source handlers and
 * observers. Timers and the loop share state through friend access to mNextFire, mRepeats and
 * mTarget, guarded by the loop's mutex while listed. With the manual clock, only runForSeconds,
 * runTimersUntil and advanceManual move time forward.
 */
#include "cocoa/Foundation.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

// ---- geometry ----
NSRect NSUnionRect(NSRect a, NSRect b) {
  // An empty operand is ignored rather than stretching the result to include its origin; when both
  // are empty, b comes back unchanged.
  if (NSIsEmptyRect(a)) return b;
  if (NSIsEmptyRect(b)) return a;
  const double x0 = std::min(NSMinX(a), NSMinX(b)), y0 = std::min(NSMinY(a), NSMinY(b));
  const double x1 = std::max(NSMaxX(a), NSMaxX(b)), y1 = std::max(NSMaxY(a), NSMaxY(b));
  return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

NSRect NSIntersectionRect(NSRect a, NSRect b) {
  const double x0 = std::max(NSMinX(a), NSMinX(b)), y0 = std::max(NSMinY(a), NSMinY(b));
  const double x1 = std::min(NSMaxX(a), NSMaxX(b)), y1 = std::min(NSMaxY(a), NSMaxY(b));
  // Touching rectangles give the all-zero rect: (0,0,10,10) and (10,0,5,5) yield x0 = x1 = 10.
  if (x1 <= x0 || y1 <= y0) return NSRect{};
  return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

// Left edge counts and right edge does not; on y, unflipped keeps maxY and drops minY, flipped the
// reverse. For r = (0,0,10,10) and p = (5,0), unflipped answers false and flipped true.
bool NSMouseInRect(NSPoint p, NSRect r, bool flipped) {
  if (p.x < NSMinX(r) || p.x >= NSMaxX(r)) return false;
  if (flipped) return p.y >= NSMinY(r) && p.y < NSMaxY(r);
  return p.y > NSMinY(r) && p.y <= NSMaxY(r);
}

// ---- objects and pools ----
namespace {

// Lives per thread; its destructor at thread exit releases still-open pools innermost first, then
// the objects autoreleased while no pool was open.
struct PoolStack {
  std::vector<NSAutoreleasePool*> pools;
  std::vector<NSObject*> orphans;
  ~PoolStack() {
    while (!pools.empty()) pools.back()->release();
    for (NSObject* o : orphans) o->release();
  }
};

PoolStack& Pools() {
  thread_local PoolStack stack;
  return stack;
}

}  // namespace

NSObject::NSObject() = default;
NSObject::~NSObject() = default;

NSObject* NSObject::retain() {
  // Relaxed suffices for increments; the acq_rel decrement below makes earlier writes from other
  // threads visible to whichever thread deletes.
  mRefs.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void NSObject::release() {
  if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

NSObject* NSObject::autorelease() {
  NSAutoreleasePool::addObject(this);
  return this;
}

std::string NSObject::description() const { return "NSObject"; }
void* NSObject::protocolInterface(const char*) { return nullptr; }

// The new pool becomes the innermost one of the constructing thread, so autorelease calls there
// land in it.
NSAutoreleasePool::NSAutoreleasePool() { Pools().pools.push_back(this); }

NSAutoreleasePool::~NSAutoreleasePool() {
  mDraining = true;
  PoolStack& s = Pools();
  // A pool not found on this thread's stack only releases its own objects without unstacking
  // anything.
  auto it = std::find(s.pools.begin(), s.pools.end(), this);
  if (it != s.pools.end()) {
    // Pools opened after this one drain with it.
    while (s.pools.back() != this) s.pools.back()->release();
    s.pools.pop_back();
  }
  // Objects released here may autorelease more; they go to the outer pool.
  std::vector<NSObject*> objects;
  // An object autoreleased twice sits in the list twice and is released twice here.
  objects.swap(mObjects);
  for (NSObject* o : objects) o->release();
}

void NSAutoreleasePool::addObject(NSObject* o) {
  if (!o) return;
  PoolStack& s = Pools();
  // With no pool open, the object waits in orphans until the thread's PoolStack is destroyed.
  if (s.pools.empty())
    s.orphans.push_back(o);
  else
    s.pools.back()->mObjects.push_back(o);
}

int NSAutoreleasePool::depth() { return int(Pools().pools.size()); }

// ---- threads ----
namespace {
// Initialised during static initialisation, so it holds whichever thread ran the library's
// initialisers until setMainThread replaces it.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};
std::atomic<bool> gMultiThreaded{false};
}  // namespace

void NSThread::detachNewThread(std::function<void()> body) {
  // Set on the first detach and never cleared.
  gMultiThreaded = true;
  std::thread([b = std::move(body)] {
    if (b) b();
  }).detach();
}
bool NSThread::isMainThread() { return std::this_thread::get_id() == gMainThread.load(); }
bool NSThread::isMultiThreaded() { return gMultiThreaded.load(); }
void NSThread::setMainThread(std::thread::id id) { gMainThread = id; }

// ---- activities ----
namespace {
std::atomic<uint64_t> gNextActivity{1};
std::atomic<size_t> gActivities{0};
}  // namespace

uint64_t NSProcessInfo::beginActivity(const char*) {
  // The count is not tied to the id, so ending one id twice decrements twice; id 0 is never handed
  // out, and endActivity ignores it.
  gActivities.fetch_add(1);
  return gNextActivity.fetch_add(1);
}
void NSProcessInfo::endActivity(uint64_t activity) {
  if (activity) gActivities.fetch_sub(1);
}
size_t NSProcessInfo::activeActivityCount() { return gActivities.load(); }

// ---- clock ----
namespace {
std::atomic<bool> gManualClock{false};
std::atomic<int64_t> gManualNanos{0};
// Real time is measured from this static-initialisation moment, so nowNanos starts near zero.
const auto gClockStart = std::chrono::steady_clock::now();

int64_t RealNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              gClockStart)
      .count();
}
}  // namespace

int64_t NSClock::nowNanos() { return gManualClock ? gManualNanos.load() : RealNanos(); }

void NSClock::setManual(bool manual) {
  if (manual == gManualClock) return;
  // Entering manual mode freezes time at the current real reading so it does not jump back to
  // zero; leaving it resumes real time, which may jump forward past the frozen value.
  if (manual) gManualNanos = RealNanos();
  gManualClock = manual;
}
bool NSClock::isManual() { return gManualClock; }
void NSClock::advanceManual(int64_t nanos) {
  // Zero and negative steps are ignored, so manual time never goes backwards.
  if (nanos > 0) gManualNanos.fetch_add(nanos);
}

// ---- run loop ----
const char* const NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
const char* const NSRunLoopCommonModes = "kCFRunLoopCommonModes";
const char* const NSEventTrackingRunLoopMode = "NSEventTrackingRunLoopMode";
const char* const NSModalPanelRunLoopMode = "NSModalPanelRunLoopMode";

struct NSRunLoop::Impl {
  mutable std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  std::vector<NSTimer*> timers;  // retained
  // Observers and sources draw ids from the shared nextId, so an id is unique across both lists.
  std::vector<std::pair<int, std::function<void()>>> observers;
  struct Source {
    int id;
    int fd;
    std::function<void()> handler;
  };
  std::vector<Source> sources;
  int nextId = 1;
  // A self-pipe: poke writes a byte to wake[1] so a poll on wake[0] in another thread returns
  // early.
  int wake[2] = {-1, -1};
  std::atomic<bool> stopped{false};
  // Counts every fire this loop performed, including fires of timers already removed.
  std::atomic<uint64_t> fires{0};
  std::atomic<const char*> mode{NSDefaultRunLoopMode};

  Impl() {
    // On failure both ends stay -1; poll ignores negative descriptors, so waits then end only by
    // timeout or a source fd.
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  }
  ~Impl() {
    if (wake[0] >= 0) close(wake[0]);
    if (wake[1] >= 0) close(wake[1]);
    for (NSTimer* t : timers) t->release();
  }

  void poke() {
    if (wake[1] >= 0) {
      const char b = 1;
      // The write end is nonblocking; when the pipe is full the write fails harmlessly because
      // unread wake bytes already exist.
      ssize_t n = write(wake[1], &b, 1);
      (void)n;
    }
  }

  void drainWake() {
    char buf[64];
    // Reads until the nonblocking pipe is empty, so the next poll blocks again instead of
    // returning at once.
    while (wake[0] >= 0 && read(wake[0], buf, sizeof buf) > 0) {
    }
  }

  // Earliest fire date of a valid timer, or INT64_MAX.
  int64_t nextTimerDate() const {
    std::lock_guard<std::mutex> g(mutex);
    int64_t next = INT64_MAX;
    for (NSTimer* t : timers)
      if (t->isValid()) next = std::min(next, t->mNextFire);
    return next;
  }

  void waitReal(int64_t nanos) {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{wake[0], POLLIN, 0});
    {
      std::lock_guard<std::mutex> g(mutex);
      // Queued tasks mean the loop must not sleep; it returns before polling.
      if (!tasks.empty()) return;
      for (const Source& s : sources)
        if (s.fd >= 0) fds.push_back(pollfd{s.fd, POLLIN, 0});
    }
    // Rounds up to whole milliseconds and caps at 100 ms: 1.5 ms waits 2 ms, 250 ms waits 100 ms,
    // so the caller re-checks timers and stop at least every 100 ms.
    const int64_t ms = std::clamp<int64_t>((nanos + 999999) / 1000000, 0, 100);
    poll(fds.data(), fds.size(), int(ms));
    drainWake();
  }
};

NSRunLoop::NSRunLoop() : mImpl(new Impl) {}
NSRunLoop::~NSRunLoop() = default;

NSRunLoop* NSRunLoop::mainRunLoop() {
  // Never deleted, so the main loop stays usable during static destruction.
  static NSRunLoop* loop = new NSRunLoop;
  return loop;
}

NSRunLoop* NSRunLoop::currentRunLoop() {
  if (NSThread::isMainThread()) return mainRunLoop();
  // Each other thread gets its own loop, destroyed when that thread exits.
  thread_local std::unique_ptr<NSRunLoop> own(new NSRunLoop);
  return own.get();
}

void NSRunLoop::performBlock(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> g(mImpl->mutex);
    mImpl->tasks.push_back(std::move(task));
  }
  // Poked after the lock is dropped so the woken thread does not immediately block on the mutex.
  mImpl->poke();
}

void NSRunLoop::addTimer(NSTimer* timer, const char*) {
  // Invalid timers and timers already listed are ignored, so a timer is retained at most once per
  // loop; the mode is unused.
  if (!timer || !timer->isValid()) return;
  std::lock_guard<std::mutex> g(mImpl->mutex);
  if (std::find(mImpl->timers.begin(), mImpl->timers.end(), timer) != mImpl->timers.end()) return;
  timer->retain();
  timer->mLoop = this;
  mImpl->timers.push_back(timer);
}

void NSRunLoop::runOnce() { runOnceInMode(NSDefaultRunLoopMode); }

const char* NSRunLoop::currentMode() const { return mImpl->mode.load(); }

void NSRunLoop::runOnceInMode(const char* mode) {
  // Compared by content, not pointer; a null mode counts as the default.
  const bool modal = mode && std::strcmp(mode, NSDefaultRunLoopMode) != 0;
  // Restore puts the outer mode back on every exit from the pass, so nested modal passes unwind
  // correctly.
  const char* outer = mImpl->mode.exchange(modal ? mode : NSDefaultRunLoopMode);
  struct Restore {
    Impl* impl;
    const char* mode;
    ~Restore() { impl->mode.store(mode); }
  } restore{mImpl.get(), outer};
  // Tasks queued so far; tasks they post run on the next pass.
  std::deque<std::function<void()>> tasks;
  // A modal pass leaves queued tasks in place for the next default pass.
  if (!modal) {
    std::lock_guard<std::mutex> g(mImpl->mutex);
    tasks.swap(mImpl->tasks);
  }
  for (auto& t : tasks) t();

  // Due timers, earliest first, each at most once per pass.
  const int64_t now = NSClock::nowNanos();
  std::vector<NSTimer*> due;
  {
    std::lock_guard<std::mutex> g(mImpl->mutex);
    for (NSTimer* t : mImpl->timers)
      if (t->isValid() && t->mNextFire <= now) {
        // The extra retain keeps a timer alive even if an earlier action in this pass invalidates
        // it and the loop drops it.
        t->retain();
        due.push_back(t);
      }
  }
  // Stable, so timers with equal dates fire in the order they were added.
  std::stable_sort(due.begin(), due.end(),
                   [](NSTimer* a, NSTimer* b) { return a->mNextFire < b->mNextFire; });
  for (NSTimer* t : due) {
    // Re-checked because an earlier timer's action may have invalidated this one.
    if (t->isValid()) {
      if (t->mRepeats) {
        // Rescheduled before the action runs: interval 10 ms, date 100, now 135 gives 110, still
        // due, so the date becomes 145.
        t->mNextFire += t->mIntervalNanos;
        if (t->mNextFire <= now) t->mNextFire = now + t->mIntervalNanos;  // missed fires are skipped
      }
      t->fire();
      mImpl->fires.fetch_add(1);
      // Invalidating a one-shot drops its action and releases its target.
      if (!t->mRepeats) t->invalidate();
    }
    t->release();
  }
  // Invalidated timers leave the loop.
  std::vector<NSTimer*> dead;
  {
    std::lock_guard<std::mutex> g(mImpl->mutex);
    auto& v = mImpl->timers;
    for (auto it = v.begin(); it != v.end();) {
      if (!(*it)->isValid()) {
        dead.push_back(*it);
        it = v.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Released outside the lock, since a final release destroys the timer and its target, whose
  // destructors may call back into this loop.
  for (NSTimer* t : dead) t->release();

  std::vector<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> g(mImpl->mutex);
    // Handlers are copied so they run unlocked and may add or remove sources and observers;
    // sources run before observers.
    for (auto& s : mImpl->sources) calls.push_back(s.handler);
    for (auto& o : mImpl->observers) calls.push_back(o.second);
  }
  for (auto& c : calls) c();
}

void NSRunLoop::runForSeconds(double seconds) {
  // Negative spans become zero, so at least one pass always runs.
  const int64_t end = NSClock::nowNanos() + int64_t(std::llround(std::max(0.0, seconds) * 1e9));
  // Cleared first so a stop() from before this call does not end it.
  mImpl->stopped = false;
  for (;;) {
    runOnce();
    if (mImpl->stopped) break;
    const int64_t now = NSClock::nowNanos();
    if (now >= end) break;
    const int64_t next = std::min(mImpl->nextTimerDate(), end);
    if (NSClock::isManual()) {
      // Time advances only when no task is queued; otherwise the loop passes again at the same
      // time so tasks run first.
      if (pendingTaskCount() == 0) NSClock::advanceManual(std::max<int64_t>(next - now, 0));
    } else {
      mImpl->waitReal(std::max<int64_t>(next - now, 0));
    }
  }
}

bool NSRunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
  // Uses the real steady clock, not NSClock, so the manual clock never advances here; passes are
  // about 5 ms apart.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::nanoseconds(int64_t(std::max(0.0, timeoutSeconds) * 1e9));
  for (;;) {
    runOnce();
    if (condition()) return true;
    // The condition is checked once more after the deadline, so a last-moment change still yields
    // true.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    mImpl->waitReal(5000000);
  }
}

bool NSRunLoop::runTimersUntil(const std::function<bool()>& condition, double guardSeconds) {
  const auto guard =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(int64_t(std::max(0.0, guardSeconds) * 1e9));
  for (;;) {
    runOnce();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= guard) return false;
    const int64_t now = NSClock::nowNanos();
    const int64_t next = mImpl->nextTimerDate();
    // With the manual clock, time jumps only when some timer is valid and no task is queued;
    // otherwise it waits in real time, up to 100 ms when there is no timer.
    if (NSClock::isManual() && next != INT64_MAX && pendingTaskCount() == 0)
      NSClock::advanceManual(std::max<int64_t>(next - now, 0));
    else
      mImpl->waitReal(next == INT64_MAX ? 100000000 : std::max<int64_t>(next - now, 0));
  }
}

void NSRunLoop::run() {
  // A stop() from another thread sets this flag and pokes the pipe, ending the wait early.
  mImpl->stopped = false;
  while (!mImpl->stopped) {
    runOnce();
    if (mImpl->stopped) break;
    const int64_t now = NSClock::nowNanos();
    const int64_t next = mImpl->nextTimerDate();
    mImpl->waitReal(next == INT64_MAX ? 100000000 : std::max<int64_t>(next - now, 0));
  }
}

void NSRunLoop::stop() {
  mImpl->stopped = true;
  mImpl->poke();
}

int NSRunLoop::addObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  const int id = mImpl->nextId++;
  mImpl->observers.emplace_back(id, std::move(observer));
  return id;
}

void NSRunLoop::removeObserver(int id) {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  auto& v = mImpl->observers;
  // Unknown ids are a no-op.
  v.erase(std::remove_if(v.begin(), v.end(), [id](auto& o) { return o.first == id; }), v.end());
}

int NSRunLoop::addSource(int fd, std::function<void()> handler) {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  const int id = mImpl->nextId++;
  // A negative fd is never polled, but its handler still runs on every pass.
  mImpl->sources.push_back(Impl::Source{id, fd, std::move(handler)});
  return id;
}

void NSRunLoop::removeSource(int id) {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  auto& v = mImpl->sources;
  v.erase(std::remove_if(v.begin(), v.end(), [id](auto& s) { return s.id == id; }), v.end());
}

size_t NSRunLoop::pendingTaskCount() const {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  return mImpl->tasks.size();
}

uint64_t NSRunLoop::timerFireCount() const { return mImpl->fires.load(); }

uint64_t NSRunLoop::timerFireCount(const NSObject* target) const {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  uint64_t n = 0;
  for (NSTimer* t : mImpl->timers)
    if (t->isValid() && target && t->mTarget == target) n += t->fireCount();
  return n;
}

bool NSRunLoop::hasTimerFor(const NSObject* target) const {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  for (NSTimer* t : mImpl->timers)
    if (t->isValid() && target && t->mTarget == target) return true;
  return false;
}

size_t NSRunLoop::timerCount() const {
  std::lock_guard<std::mutex> g(mImpl->mutex);
  size_t n = 0;
  // Invalidated timers awaiting removal at the end of a pass are not counted.
  for (NSTimer* t : mImpl->timers) n += t->isValid() ? 1 : 0;
  return n;
}

// ---- timers ----
NSTimer* NSTimer::timerWithTimeInterval(NSTimeInterval interval, NSObject* target, Action action,
                                        bool repeats) {
  // Starts with one reference owned by the caller.
  auto* t = new NSTimer;
  // Cocoa treats intervals at or below zero as 0.1 ms.
  t->mInterval = interval > 0 ? interval : 0.0001;
  // Clamped to at least 1 ns: an interval of 0 becomes 0.0001 s, that is 100000 ns.
  t->mIntervalNanos = std::max<int64_t>(1, std::llround(t->mInterval * 1e9));
  // The first fire is due one interval after creation by NSClock.
  t->mNextFire = NSClock::nowNanos() + t->mIntervalNanos;
  t->mRepeats = repeats;
  t->mAction = std::move(action);
  if (target) t->mTarget = target->retain();
  return t;
}

NSTimer* NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, NSObject* target,
                                                 Action action, bool repeats) {
  NSTimer* t = timerWithTimeInterval(interval, target, std::move(action), repeats);
  NSRunLoop::currentRunLoop()->addTimer(t, NSDefaultRunLoopMode);
  // Drops the creation reference, leaving the loop's reference as the only one; the timer is
  // deleted after it is invalidated and removed.
  t->release();
  return t;
}

NSTimer::~NSTimer() {
  // Only a timer never invalidated still holds its target here.
  if (mTarget) mTarget->release();
}

void NSTimer::fire() {
  if (!isValid()) return;
  // Counted even when the action is empty.
  ++mFires;
  // The action may invalidate (and so release) this timer.
  retain();
  Action action = mAction;  // the action may invalidate the timer, clearing mAction
  if (action) action(this);
  release();
}

void NSTimer::invalidate() {
  // The exchange makes repeat calls return early, so the target is released only once.
  if (!mValid.exchange(false)) return;
  mAction = nullptr;
  NSObject* target = mTarget;
  // Cleared before releasing so the target's destruction sees the timer already emptied.
  mTarget = nullptr;
  if (target) target->release();
}

// ---- URLs ----
namespace {

// The RFC 3986 unreserved set; everything else except '/' is escaped in file URLs.
bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Decodes only a '%' followed by two hex digits: "a%20b" gives "a b", while "%zz" stays
    // literal; decoded bytes are not checked as UTF-8.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

NSURL* NSURL::URLWithString(const std::string& text) {
  const size_t colon = text.find(':');
  // Requires a non-empty scheme and at least one character after the colon, so "file:" and ":x"
  // are rejected.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return nullptr;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return nullptr;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = text[i];
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return nullptr;
  }
  // Bytes at or below space and DEL reject the text; bytes 0x80 and up pass.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return nullptr;
  auto* u = new NSURL;
  u->mText = text;
  std::string scheme = text.substr(0, colon);
  // The scheme is compared case-insensitively, while mText keeps the text as given.
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "file") {
    u->mFile = true;
    std::string rest = text.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
      const size_t slash = rest.find('/', 2);
      rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    u->mPath = PercentDecode(rest);
  }
  return u;
}

NSURL* NSURL::fileURLWithPath(const std::string& path) {
  if (path.empty()) return nullptr;
  std::string abs = path;
  if (abs[0] != '/') {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return nullptr;
    // Joined with the working directory without normalising, so "../x" keeps its "..".
    abs = (cwd / path).string();
  }
  auto* u = new NSURL;
  u->mFile = true;
  u->mPath = abs;
  std::string text = "file://";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : abs) {
    if (IsUnreserved(c) || c == '/') {
      text.push_back(char(c));
    } else {
      text.push_back('%');
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 15]);
    }
  }
  u->mText = text;
  return u;
}

// ---- classes by name ----
namespace {
struct ClassTable {
  std::mutex mutex;
  std::map<std::string, NSObjectFactory> classes;
};
ClassTable& Classes() {
  static ClassTable* t = new ClassTable;  // outlives every bundle's registrar
  return *t;
}
}  // namespace

bool NSRegisterClass(const std::string& name, NSObjectFactory factory) {
  if (name.empty() || !factory) return false;
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> g(t.mutex);
  // An existing name is not replaced: the first registration wins and this returns false.
  return t.classes.emplace(name, std::move(factory)).second;
}

void NSUnregisterClass(const std::string& name) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> g(t.mutex);
  t.classes.erase(name);
}

bool NSClassExists(const std::string& name) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> g(t.mutex);
  return t.classes.count(name) != 0;
}

NSObject* NSCreateObjectOfClass(const std::string& name) {
  NSObjectFactory f;
  {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.classes.find(name);
    if (it == t.classes.end()) return nullptr;
    // The factory is copied out and called unlocked, so it may itself register or create classes
    // without deadlock.
    f = it->second;
  }
  return f();
}

NSClassRegistration::NSClassRegistration(const std::string& name, NSObjectFactory factory)
    : mName(name), mRegistered(NSRegisterClass(name, std::move(factory))) {}

NSClassRegistration::~NSClassRegistration() {
  if (mRegistered) NSUnregisterClass(mName);
}
