// The Foundation part of our window layer: reference-counted objects,
// autorelease pools, threads, the main run loop with its timers and posted
// tasks, a clock that tests can drive, URLs and a registry of classes by
// name (how a host finds a bundle's view factory).
//
// Ownership: constructors and the create functions give an object with one
// reference that the caller owns; containers (superviews, windows, run
// loops, timers for their targets) retain what they hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define KZ_COCOA_API __attribute__((visibility("default")))

// ---- geometry (Cocoa: origin bottom left, y up) ----
struct NSPoint {
  double x = 0, y = 0;
};
struct NSSize {
  double width = 0, height = 0;
};
struct NSRect {
  NSPoint origin;
  NSSize size;
};
typedef double NSTimeInterval;

inline NSPoint NSMakePoint(double x, double y) { return NSPoint{x, y}; }
inline NSSize NSMakeSize(double w, double h) { return NSSize{w, h}; }
inline NSRect NSMakeRect(double x, double y, double w, double h) {
  return NSRect{NSPoint{x, y}, NSSize{w, h}};
}
inline double NSMinX(NSRect r) { return r.origin.x; }
inline double NSMinY(NSRect r) { return r.origin.y; }
inline double NSMaxX(NSRect r) { return r.origin.x + r.size.width; }
inline double NSMaxY(NSRect r) { return r.origin.y + r.size.height; }
inline double NSWidth(NSRect r) { return r.size.width; }
inline double NSHeight(NSRect r) { return r.size.height; }
inline bool NSIsEmptyRect(NSRect r) { return !(r.size.width > 0 && r.size.height > 0); }
KZ_COCOA_API NSRect NSUnionRect(NSRect a, NSRect b);
KZ_COCOA_API NSRect NSIntersectionRect(NSRect a, NSRect b);
// Whether a point lies in a rectangle of an unflipped view: left and top
// edges in, right and bottom edges out.
KZ_COCOA_API bool NSMouseInRect(NSPoint p, NSRect r, bool flipped);

// ---- objects ----
class KZ_COCOA_API NSObject {
 public:
  NSObject();
  virtual ~NSObject();
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;

  NSObject* retain();
  void release();
  // Released when the innermost pool of the calling thread drains.
  NSObject* autorelease();
  int retainCount() const { return mRefs.load(); }

  virtual std::string description() const;
  // The interface of a protocol the object adopts, by name, or null
  // (stands in for conformsToProtocol: without needing RTTI across bundles).
  virtual void* protocolInterface(const char* protocolName);

 private:
  std::atomic<int> mRefs{1};
};

// A strong reference: retains what it holds, releases on reset.
template <class T>
class NSRef {
 public:
  NSRef() = default;
  // Adopts a reference the caller owns (from a constructor or create call).
  static NSRef adopt(T* p) {
    NSRef r;
    r.mPtr = p;
    return r;
  }
  static NSRef retain(T* p) {
    if (p) p->retain();
    return adopt(p);
  }
  NSRef(const NSRef& o) : mPtr(o.mPtr) {
    if (mPtr) mPtr->retain();
  }
  NSRef(NSRef&& o) noexcept : mPtr(o.mPtr) { o.mPtr = nullptr; }
  NSRef& operator=(NSRef o) noexcept {
    std::swap(mPtr, o.mPtr);
    return *this;
  }
  ~NSRef() { reset(); }
  void reset() {
    T* p = mPtr;
    mPtr = nullptr;
    if (p) p->release();
  }
  T* get() const { return mPtr; }
  T* operator->() const { return mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }

 private:
  T* mPtr = nullptr;
};

// Pools nest per thread; releasing one drains it (and any pool opened after
// it on the same thread). Objects autoreleased with no pool open are kept
// until the thread ends.
class KZ_COCOA_API NSAutoreleasePool : public NSObject {
 public:
  NSAutoreleasePool();
  ~NSAutoreleasePool() override;
  void drain() { release(); }
  static void addObject(NSObject* o);
  // Pools open on the calling thread.
  static int depth();

 private:
  friend class NSObject;
  std::vector<NSObject*> mObjects;
  bool mDraining = false;
};

// ---- threads ----
class KZ_COCOA_API NSThread {
 public:
  static void detachNewThread(std::function<void()> body);
  static bool isMainThread();
  static bool isMultiThreaded();
  // The main thread is the one that loaded the library; a host whose main
  // loop runs elsewhere says so here.
  static void setMainThread(std::thread::id id);
};

// ---- activities ----
// Work under way that a user waits for (NSProcessInfo's activities): a
// worker thread's job from its request until its result reached the main
// loop. A host that scripts an editor waits until none is left, as a person
// waits for a menu to fill before clicking.
class KZ_COCOA_API NSProcessInfo {
 public:
  static uint64_t beginActivity(const char* reason);
  static void endActivity(uint64_t activity);
  // Activities begun and not yet ended.
  static size_t activeActivityCount();
};

// ---- clock ----
// One clock for the process (timers, event time stamps, double clicks).
// Real by default; in manual mode time moves only when a run loop is run
// for a span of time or advanceManual is called.
class KZ_COCOA_API NSClock {
 public:
  static int64_t nowNanos();
  static double now() { return double(nowNanos()) * 1e-9; }
  static void setManual(bool manual);
  static bool isManual();
  static void advanceManual(int64_t nanos);
};

// ---- run loop ----
extern KZ_COCOA_API const char* const NSDefaultRunLoopMode;
extern KZ_COCOA_API const char* const NSRunLoopCommonModes;
// The modes a modal loop of the window layer runs the main loop in: while a
// menu is tracked, and while a panel or question waits for its answer.
extern KZ_COCOA_API const char* const NSEventTrackingRunLoopMode;
extern KZ_COCOA_API const char* const NSModalPanelRunLoopMode;

class NSTimer;

class KZ_COCOA_API NSRunLoop {
 public:
  // The loop of the main thread; created on first use.
  static NSRunLoop* mainRunLoop();
  // The main loop on the main thread; a loop of its own on any other thread.
  static NSRunLoop* currentRunLoop();

  // Thread safe: queues a task for the loop's thread and wakes the loop.
  void performBlock(std::function<void()> task);
  // Timers of every mode fire in this loop; the mode is accepted for
  // compatibility. The loop retains the timer until it is invalidated.
  void addTimer(NSTimer* timer, const char* mode);

  // Runs tasks, due timers and the display pass once, without waiting.
  void runOnce();
  // One pass in a modal mode, from inside a loop that waits for a person:
  // due timers, sources and the display pass, but no queued tasks (they may
  // open further modal requests; they run once the modal loop is over).
  // The default mode is runOnce().
  void runOnceInMode(const char* mode);
  // The mode of the pass in progress (NSDefaultRunLoopMode outside one).
  const char* currentMode() const;
  // Runs until the clock reaches now + seconds. With the manual clock the
  // time jumps from one timer date to the next, so a one-second run of a
  // 1/30 s timer fires it exactly 30 times.
  void runForSeconds(double seconds);
  // Runs (real time, short waits) until the condition holds or the real
  // timeout passes; answers the condition.
  bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
  // Runs as run() does (waiting for the next timer date or a task; with the
  // manual clock, time jumps to the next timer date) until the condition
  // holds after a pass. The real-time guard only stops a hang: false when
  // it passed first.
  bool runTimersUntil(const std::function<bool()>& condition, double guardSeconds);
  // Runs until stop() (a window closing, a host quitting).
  void run();
  void stop();

  // Called at the end of each pass, before waiting (the display pass).
  int addObserver(std::function<void()> observer);
  void removeObserver(int id);
  // A file descriptor to wait on; the handler runs on each pass too (it must
  // not block), since a library may have read events ahead.
  int addSource(int fd, std::function<void()> handler);
  void removeSource(int id);

  size_t pendingTaskCount() const;
  size_t timerCount() const;
  // Timer fires in this loop so far.
  uint64_t timerFireCount() const;
  // Fires so far of the valid timers in this loop whose target is `target`
  // (a view's redraw timer: the frames it has drawn), and whether it has one.
  uint64_t timerFireCount(const NSObject* target) const;
  bool hasTimerFor(const NSObject* target) const;

  ~NSRunLoop();
  struct Impl;

 private:
  NSRunLoop();
  std::unique_ptr<Impl> mImpl;
};

class KZ_COCOA_API NSTimer : public NSObject {
 public:
  using Action = std::function<void(NSTimer*)>;
  // A timer not yet scheduled. The target, when given, is retained until the
  // timer is invalidated (as Cocoa's timers retain their targets).
  static NSTimer* timerWithTimeInterval(NSTimeInterval interval, NSObject* target, Action action,
                                        bool repeats);
  // The same, added to the current run loop in the default mode; the loop
  // holds it (the caller gets no reference of its own).
  static NSTimer* scheduledTimerWithTimeInterval(NSTimeInterval interval, NSObject* target,
                                                 Action action, bool repeats);
  ~NSTimer() override;

  void fire();
  void invalidate();
  bool isValid() const { return mValid.load(); }
  NSTimeInterval timeInterval() const { return mInterval; }
  uint64_t fireCount() const { return mFires; }

 private:
  friend class NSRunLoop;
  NSTimer() = default;
  NSTimeInterval mInterval = 0;
  int64_t mIntervalNanos = 0;
  int64_t mNextFire = 0;
  bool mRepeats = false;
  std::atomic<bool> mValid{true};
  NSObject* mTarget = nullptr;
  Action mAction;
  uint64_t mFires = 0;
  NSRunLoop* mLoop = nullptr;
};

// ---- URLs ----
class KZ_COCOA_API NSURL : public NSObject {
 public:
  // Null when the text is no absolute URL (scheme, no blanks or controls).
  static NSURL* URLWithString(const std::string& text);
  // A file URL for a UTF-8 path (made absolute); null for an empty path.
  static NSURL* fileURLWithPath(const std::string& path);
  const std::string& absoluteString() const { return mText; }
  bool isFileURL() const { return mFile; }
  // The decoded path of a file URL (UTF-8), empty otherwise.
  const std::string& path() const { return mPath; }
  std::string description() const override { return mText; }

 private:
  std::string mText, mPath;
  bool mFile = false;
};

// ---- classes by name ----
// Bundles register the classes a host creates by name (view factories,
// views); a registration lives as long as its registrar object, so an
// unloaded bundle leaves nothing behind.
using NSObjectFactory = std::function<NSObject*()>;
KZ_COCOA_API bool NSRegisterClass(const std::string& name, NSObjectFactory factory);
KZ_COCOA_API void NSUnregisterClass(const std::string& name);
KZ_COCOA_API bool NSClassExists(const std::string& name);
// A new instance (one reference, the caller's) or null for an unknown name.
KZ_COCOA_API NSObject* NSCreateObjectOfClass(const std::string& name);

class KZ_COCOA_API NSClassRegistration {
 public:
  NSClassRegistration(const std::string& name, NSObjectFactory factory);
  ~NSClassRegistration();
  bool registered() const { return mRegistered; }

 private:
  std::string mName;
  bool mRegistered = false;
};
