/*
 * Implements a small AppKit whose windows render into an in-memory bitmap. Views form a retained
 * tree under a window's content view; events posted to a window are routed by hit testing, the
 * first responder and a captured mouse target. Drawing collects dirty rects, walks the views into
 * a CoreGraphics bitmap context and, with the X11 backend, presents the changed box on a surface;
 * a main run loop observer redraws every registered window. Alerts, panels and workspace calls
 * become ModalRequest records answered by the application's responder, while the mouse position,
 * cursor hide count and current graphics context live in process or per-thread state.
 */
#include "cocoa/AppKit.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cocoa/AUCocoaUIBase.h"
#include "cocoa/WindowSurface.h"

namespace {

// Guards gMouseScreen, which sendEvent and warpMouseLocation write and mouseLocation reads.
std::mutex gMouseMutex;
// Last known mouse position in screen coordinates, answered when no X11 display is asked.
NSPoint gMouseScreen{100, 100};
// Nesting count of NSCursor::hide calls; unhide never takes it below zero.
std::atomic<int> gCursorHides{0};

void SetMouseScreen(NSPoint p) {
  std::lock_guard<std::mutex> g(gMouseMutex);
  gMouseScreen = p;
}

// Bytes of the UTF-8 sequence that starts with c.
size_t Utf8Length(unsigned char c) {
  // Classifies by the lead byte's high bits: 0xC3 gives 2, 0xE2 gives 3; a continuation or invalid
  // byte counts as 1 so callers always advance.
  if (c < 0x80) return 1;
  if ((c >> 5) == 6) return 2;
  if ((c >> 4) == 14) return 3;
  if ((c >> 3) == 30) return 4;
  return 1;
}

void EraseLastUtf8(std::string& s) {
  if (s.empty()) return;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

}  // namespace

// ---- events ----
NSEvent NSEvent::mouseEvent(NSEventType type, NSPoint loc, unsigned long flags, int clickCount,
                            NSWindow* window) {
  NSEvent e;
  e.mType = type;
  e.mLocation = loc;
  e.mFlags = flags;
  e.mClicks = clickCount;
  // Each event is stamped with the clock time; scroll and key events are built on this one.
  e.mTime = NSClock::now();
  e.mWindow = window;
  return e;
}

NSEvent NSEvent::scrollEvent(NSPoint loc, double dx, double dy, unsigned long flags,
                             NSWindow* window) {
  NSEvent e = mouseEvent(NSScrollWheel, loc, flags, 0, window);
  e.mDeltaX = dx;
  e.mDeltaY = dy;
  return e;
}

NSEvent NSEvent::keyEvent(NSEventType type, unsigned short keyCode, const std::string& chars,
                          unsigned long flags, NSWindow* window) {
  // Key events carry no location, so it stays zero.
  NSEvent e = mouseEvent(type, NSPoint{}, flags, 0, window);
  e.mKeyCode = keyCode;
  e.mChars = chars;
  return e;
}

NSPoint NSEvent::mouseLocation() {
  if (NSApplication::backend() == NSBackendKind::kX11 && kzx11::DisplayAvailable()) {
    int x = 0, y = 0, w = 0, h = 0;
    // X11 counts y down from the top; subtracting from the screen height gives the bottom-up
    // coordinates used here, so y 100 on a 1080-high screen is 980.
    if (kzx11::QueryPointer(x, y) && kzx11::ScreenSize(w, h)) return NSPoint{double(x), double(h - y)};
  }
  std::lock_guard<std::mutex> g(gMouseMutex);
  return gMouseScreen;
}

bool NSEvent::warpMouseLocation(NSPoint p) {
  if (NSApplication::backend() == NSBackendKind::kX11 && kzx11::DisplayAvailable()) {
    int w = 0, h = 0;
    // Converted back to X11's top-down y before warping; if the screen size cannot be read, the
    // stored position is set instead.
    if (kzx11::ScreenSize(w, h)) return kzx11::WarpPointer(int(p.x), int(h - p.y));
  }
  SetMouseScreen(p);
  return true;
}

// ---- responder chain ----
#define KZ_FORWARD(method)                          \
  void NSResponder::method(NSEvent* e) {            \
    if (NSResponder* n = nextResponder()) n->method(e); \
  }
// Each default handler passes the event up the responder chain and does nothing at its end.
KZ_FORWARD(mouseDown)
KZ_FORWARD(rightMouseDown)
KZ_FORWARD(mouseUp)
KZ_FORWARD(rightMouseUp)
KZ_FORWARD(mouseMoved)
KZ_FORWARD(mouseDragged)
KZ_FORWARD(rightMouseDragged)
KZ_FORWARD(scrollWheel)
KZ_FORWARD(keyDown)
KZ_FORWARD(keyUp)
#undef KZ_FORWARD

// ---- graphics context ----
namespace {
// Per-thread current context and stack of saved contexts, each entry holding one reference; a null
// entry records that no context was current.
struct ContextState {
  NSGraphicsContext* current = nullptr;  // retained
  std::vector<NSGraphicsContext*> saved;  // retained (may be null)
};
ContextState& Contexts() {
  thread_local ContextState s;
  return s;
}
}  // namespace

NSGraphicsContext* NSGraphicsContext::graphicsContextWithGraphicsPort(CGContextRef port,
                                                                       bool flipped) {
  auto* c = new NSGraphicsContext;
  // The port is retained here and released by the destructor.
  c->mPort = CGContextRetain(port);
  c->mFlipped = flipped;
  return c;
}

NSGraphicsContext::~NSGraphicsContext() { CGContextRelease(mPort); }

NSGraphicsContext* NSGraphicsContext::currentContext() { return Contexts().current; }

void NSGraphicsContext::setCurrentContext(NSGraphicsContext* context) {
  ContextState& s = Contexts();
  // Retain before release, so setting the same context again does not free it.
  if (context) context->retain();
  if (s.current) s.current->release();
  s.current = context;
}

void NSGraphicsContext::saveGraphicsState() {
  ContextState& s = Contexts();
  if (s.current) {
    // The saved entry owns this extra reference, dropped by restoreGraphicsState once the context
    // is current again.
    s.current->retain();
    CGContextSaveGState(s.current->mPort);
  }
  s.saved.push_back(s.current);
}

void NSGraphicsContext::restoreGraphicsState() {
  ContextState& s = Contexts();
  // A restore without a matching save is ignored.
  if (s.saved.empty()) return;
  NSGraphicsContext* c = s.saved.back();
  s.saved.pop_back();
  if (c) CGContextRestoreGState(c->mPort);
  // setCurrentContext takes its own reference, so the saved one is released right after.
  setCurrentContext(c);
  if (c) c->release();
}

void NSGraphicsContext::setShouldAntialias(bool on) { CGContextSetShouldAntialias(mPort, on); }
bool NSGraphicsContext::shouldAntialias() const { return kzcg::ShouldAntialias(mPort); }

// ---- attributes ----
NSTextAttributes::~NSTextAttributes() {
  // The font was retained by setFont.
  if (mFont) mFont->release();
}

void NSTextAttributes::setFont(NSFont* font) {
  if (font) font->retain();
  if (mFont) mFont->release();
  mFont = font;
}

// ---- views ----
NSView::NSView(NSRect frame) : mFrame(frame) {}

NSView::~NSView() {
  // Each subview is detached from its window and loses the reference addSubview took; it lives on
  // only if something else holds it.
  for (NSView* v : mSubviews) {
    v->mSuperview = nullptr;
    v->setWindowRecursive(nullptr);
    v->release();
  }
}

void NSView::setFrame(NSRect frame) {
  // The old area is dirtied in the superview so it is repainted where the view no longer covers.
  if (mSuperview) mSuperview->setNeedsDisplayInRect(mFrame);
  mFrame = frame;
  setNeedsDisplay(true);
}
void NSView::setFrameSize(NSSize size) { setFrame(NSRect{mFrame.origin, size}); }
void NSView::setFrameOrigin(NSPoint origin) { setFrame(NSRect{origin, mFrame.size}); }

void NSView::addSubview(NSView* view) {
  // A null view, the view itself or one already here is ignored; re-adding does not reorder.
  if (!view || view == this || view->mSuperview == this) return;
  // Retained for the new parent before any release below, so a view whose only owner was its old
  // parent survives the move.
  view->retain();
  // Taken out of its old place without the overridable removal.
  if (NSView* old = view->mSuperview) {
    auto& s = old->mSubviews;
    s.erase(std::remove(s.begin(), s.end(), view), s.end());
    view->mSuperview = nullptr;
    view->release();
  } else if (view->mWindow && view->mWindow->contentView() == view) {
    // The extra reference keeps the view alive while setContentView drops the window's.
    view->retain();
    view->mWindow->setContentView(nullptr);
    view->release();
  }
  mSubviews.push_back(view);
  view->mSuperview = this;
  // Subviews take this view's window, which is null when this view is in none.
  view->setWindowRecursive(mWindow);
  view->setNeedsDisplay(true);
}

void NSView::removeFromSuperview() {
  if (NSView* sup = mSuperview) {
    // The vacated area is dirtied in the superview before the view leaves it.
    sup->setNeedsDisplayInRect(mFrame);
    auto& s = sup->mSubviews;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    mSuperview = nullptr;
    setWindowRecursive(nullptr);
    release();  // the superview's reference; may end this view
  } else if (mWindow && mWindow->contentView() == this) {
    // A content view leaves its window through setContentView, which drops the window's reference.
    mWindow->setContentView(nullptr);
  }
}

void NSView::drawRect(NSRect) {}

void NSView::setNeedsDisplayInRect(NSRect rect) {
  // The request is clipped to bounds and merged into the earlier dirty area.
  mInvalid = NSUnionRect(mInvalid, NSIntersectionRect(rect, bounds()));
}

void NSView::setNeedsDisplay(bool needed) {
  if (needed)
    setNeedsDisplayInRect(bounds());
  else
    mInvalid = NSRect{};
}

NSRect NSView::convertRectToWindow(NSRect r) const {
  // Sums frame origins up to the root: a view at (10,5) inside one at (100,200) maps local (0,0)
  // to (110,205).
  for (const NSView* v = this; v; v = v->mSuperview) {
    r.origin.x += v->mFrame.origin.x;
    r.origin.y += v->mFrame.origin.y;
  }
  return r;
}

NSPoint NSView::convertPoint(NSPoint p, NSView* fromView) const {
  if (fromView) {
    // Goes through window coordinates: the point is lifted out of fromView, then the receiver's
    // window offset is subtracted.
    NSRect r = fromView->convertRectToWindow(NSRect{p, NSSize{}});
    p = r.origin;
  }
  NSRect mine = convertRectToWindow(NSRect{});
  return NSPoint{p.x - mine.origin.x, p.y - mine.origin.y};
}

NSView* NSView::hitTest(NSPoint p) {
  // p is in the superview's coordinates; it is made local before asking subviews, last added
  // first, so the topmost one wins.
  if (!NSMouseInRect(p, mFrame, false)) return nullptr;
  NSPoint local{p.x - mFrame.origin.x, p.y - mFrame.origin.y};
  for (auto it = mSubviews.rbegin(); it != mSubviews.rend(); ++it)
    if (NSView* hit = (*it)->hitTest(local)) return hit;
  return this;
}

NSResponder* NSView::nextResponder() const {
  if (mSuperview) return mSuperview;
  // Only a window's content view chains to the window; a detached view ends the chain.
  if (mWindow && mWindow->contentView() == this) return mWindow;
  return nullptr;
}

void NSView::setWindowRecursive(NSWindow* w) {
  // A view already in w is left as it is, along with its subviews.
  if (mWindow == w) return;
  NSWindow* old = mWindow;
  if (old) {
    // Leaving a window drops this view as first responder and as mouse capture; the capture held a
    // reference, released here.
    if (old->mFirstResponder == this) old->mFirstResponder = nullptr;
    if (old->mMouseTarget == this) {
      old->mMouseTarget = nullptr;
      release();
    }
  }
  mWindow = w;
  // Keep this view alive while subviews and overrides run.
  retain();
  // Iterates a copy because subviews and viewDidMoveToWindow overrides may change the list.
  for (NSView* v : std::vector<NSView*>(mSubviews)) v->setWindowRecursive(w);
  viewDidMoveToWindow();
  release();
}

void NSView::clearInvalidRecursive() {
  mInvalid = NSRect{};
  for (NSView* v : mSubviews) v->clearInvalidRecursive();
}

// ---- application state ----
namespace {

// Backend choice, visible windows and the run loop observer id, guarded by mutex; only
// KZ_WINDOW_BACKEND equal to "x11" selects X11.
struct AppState {
  std::mutex mutex;
  NSBackendKind backend = NSBackendKind::kHeadless;
  std::vector<NSWindow*> windows;
  int observer = 0;
  AppState() {
    const char* env = std::getenv("KZ_WINDOW_BACKEND");
    if (env && std::strcmp(env, "x11") == 0) backend = NSBackendKind::kX11;
  }
};
AppState& App() {
  // Allocated once and never deleted, so it outlives other static objects.
  static AppState* s = new AppState;
  return *s;
}
// Installed modal responder; null means the scripted responder answers.
std::atomic<ModalResponder*> gResponder{nullptr};

void RegisterWindow(NSWindow* w) {
  AppState& a = App();
  std::lock_guard<std::mutex> g(a.mutex);
  // A window shown twice keeps one entry.
  if (std::find(a.windows.begin(), a.windows.end(), w) == a.windows.end()) a.windows.push_back(w);
  // The observer is installed on the first registration only and redraws every registered window's
  // dirty views when the main run loop calls it.
  if (!a.observer)
    a.observer = NSRunLoop::mainRunLoop()->addObserver([] {
      // windows() returns a copy taken under the lock, so displayIfNeeded runs without holding it.
      for (NSWindow* win : NSApplication::windows()) win->displayIfNeeded();
    });
}

void UnregisterWindow(NSWindow* w) {
  AppState& a = App();
  std::lock_guard<std::mutex> g(a.mutex);
  a.windows.erase(std::remove(a.windows.begin(), a.windows.end(), w), a.windows.end());
}

}  // namespace

void NSApplication::setBackend(NSBackendKind kind) {
  std::lock_guard<std::mutex> g(App().mutex);
  App().backend = kind;
}
NSBackendKind NSApplication::backend() {
  std::lock_guard<std::mutex> g(App().mutex);
  return App().backend;
}
bool NSApplication::x11Available() { return kzx11::DisplayAvailable(); }
bool NSApplication::x11ConnectionLost() { return kzx11::ConnectionLost(); }
void NSApplication::setResponder(ModalResponder* r) { gResponder = r; }
ModalResponder* NSApplication::responder() {
  ModalResponder* r = gResponder.load();
  return r ? r : &scriptedResponder();
}
ScriptedResponder& NSApplication::scriptedResponder() {
  static ScriptedResponder* r = new ScriptedResponder;
  return *r;
}
std::vector<NSWindow*> NSApplication::windows() {
  std::lock_guard<std::mutex> g(App().mutex);
  return App().windows;
}

void KZInstallSwellMouseBackend();
void KZInstallSwellMenuBackend();

bool NSApplicationLoad(void) {
  NSRunLoop::mainRunLoop();
  // The comma expression installs both backends once per process, on the first call.
  static const bool once = (KZInstallSwellMouseBackend(), KZInstallSwellMenuBackend(), true);
  (void)once;
  return true;
}

// ---- windows ----
NSWindow::NSWindow(NSRect contentRect, const std::string& title)
    : mTitle(title), mFrame(contentRect) {
  // Sizes are rounded and at least one pixel, so a 0.4-wide rect gets a 1-pixel bitmap, and the
  // frame is snapped to the bitmap.
  mWidth = std::max(1, int(std::lround(contentRect.size.width)));
  mHeight = std::max(1, int(std::lround(contentRect.size.height)));
  mFrame.size = NSSize{double(mWidth), double(mHeight)};
  // Pixels are 32-bit words, premultiplied alpha first, little-endian, so 0xAARRGGBB; they start
  // as the grey displayIfNeeded paints behind non-opaque content.
  mPixels.assign(size_t(mWidth) * size_t(mHeight), 0xFFECECECu);
  mContext = CGBitmapContextCreate(mPixels.data(), size_t(mWidth), size_t(mHeight), 8,
                                   size_t(mWidth) * 4, nullptr,
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
}

NSWindow::~NSWindow() {
  // close detaches content and mouse capture before the bitmap context is released.
  close();
  CGContextRelease(mContext);
}

void NSWindow::setContentView(NSView* view) {
  if (view == mContent) return;
  if (view) {
    // Retained first because leaving its superview drops that superview's reference.
    view->retain();
    // The qualified call skips overrides of removeFromSuperview.
    if (view->superview()) view->NSView::removeFromSuperview();
  }
  if (NSView* old = mContent) {
    // mContent is cleared first so the departing view no longer counts as the content view while
    // it is detached.
    mContent = nullptr;
    old->setWindowRecursive(nullptr);
    old->release();
  }
  mContent = view;
  if (view) {
    // The content view always fills the window, whatever frame it had.
    view->mFrame = NSMakeRect(0, 0, mWidth, mHeight);
    view->setWindowRecursive(this);
    view->setNeedsDisplay(true);
  }
}

void NSWindow::setTitle(const std::string& title) {
  mTitle = title;
  if (mSurface) mSurface->setTitle(title);
}

void NSWindow::setFrameOrigin(NSPoint o) { mFrame.origin = o; }
NSPoint NSWindow::convertBaseToScreen(NSPoint p) const {
  return NSPoint{p.x + mFrame.origin.x, p.y + mFrame.origin.y};
}
NSPoint NSWindow::convertScreenToBase(NSPoint p) const {
  return NSPoint{p.x - mFrame.origin.x, p.y - mFrame.origin.y};
}

bool NSWindow::makeFirstResponder(NSResponder* r) {
  if (r == mFirstResponder) return true;
  // A responder that refuses leaves the current first responder in place.
  if (r && !r->acceptsFirstResponder()) return false;
  NSResponder* old = mFirstResponder;
  // Cleared first: resigning may re-enter (a field ending its editing).
  mFirstResponder = nullptr;
  if (old) {
    NSRef<NSResponder> keep = NSRef<NSResponder>::retain(old);
    if (!old->resignFirstResponder()) {
      // A responder that refused to resign stays first, unless the resign call already set
      // another.
      if (!mFirstResponder) mFirstResponder = old;
      return false;
    }
  }
  mFirstResponder = r;
  // A null r clears the first responder and always succeeds.
  if (r && !r->becomeFirstResponder()) {
    mFirstResponder = nullptr;
    return false;
  }
  return true;
}

void NSWindow::makeKeyAndOrderFront() {
  if (!mVisible) {
    mVisible = true;
    // Only the X11 backend gets a surface; headless windows draw into the bitmap and isOnScreen
    // stays false.
    if (NSApplication::backend() == NSBackendKind::kX11 && !mSurface)
      mSurface = kzx11::CreateSurface(this, mWidth, mHeight, mTitle);
    // Registration puts the window under the run loop redraw.
    RegisterWindow(this);
  }
  // Redraws everything, even when already visible.
  display();
}

bool NSWindow::isOnScreen() const { return mSurface != nullptr; }

void NSWindow::orderOut() {
  mVisible = false;
  // Dropping the surface takes the window off screen; bitmap and content stay.
  mSurface.reset();
  UnregisterWindow(this);
}

void NSWindow::close() {
  orderOut();
  // Releases a view captured by a press whose release never came.
  if (mMouseTarget) {
    NSView* t = mMouseTarget;
    mMouseTarget = nullptr;
    t->release();
  }
  setContentView(nullptr);
  mFirstResponder = nullptr;
}

void NSWindow::surfaceClosed() {
  if (mOnClose) mOnClose();
}

NSView* NSWindow::hitTestWindow(NSPoint p) { return mContent ? mContent->hitTest(p) : nullptr; }

void NSWindow::sendEvent(NSEvent* e) {
  if (!e) return;
  const NSEventType t = e->type();
  // Mouse and scroll events update the stored mouse position in screen coordinates; key events
  // have no location.
  if (t != NSKeyDown && t != NSKeyUp) SetMouseScreen(convertBaseToScreen(e->locationInWindow()));
  switch (t) {
    case NSLeftMouseDown:
    case NSRightMouseDown: {
      // The press goes to the deepest view under the point, which then gets the drags and the
      // release until the button goes up.
      NSView* target = hitTestWindow(e->locationInWindow());
      if (!target) return;
      // Held across the calls because makeFirstResponder or the handler may remove the view.
      NSRef<NSView> keep = NSRef<NSView>::retain(target);
      if (target->acceptsFirstResponder()) makeFirstResponder(target);
      if (target->window() != this) return;  // it left the window meanwhile
      if (mMouseTarget) mMouseTarget->release();
      mMouseTarget = target;
      target->retain();
      if (t == NSLeftMouseDown)
        target->mouseDown(e);
      else
        target->rightMouseDown(e);
      return;
    }
    case NSLeftMouseDragged:
    case NSRightMouseDragged:
    case NSLeftMouseUp:
    case NSRightMouseUp: {
      if (!mMouseTarget) return;
      NSRef<NSView> keep = NSRef<NSView>::retain(mMouseTarget);
      NSView* target = mMouseTarget;
      if (t == NSLeftMouseDragged) target->mouseDragged(e);
      if (t == NSRightMouseDragged) target->rightMouseDragged(e);
      if (t == NSLeftMouseUp) target->mouseUp(e);
      if (t == NSRightMouseUp) target->rightMouseUp(e);
      // Capture ends on release unless the handler already replaced it.
      if ((t == NSLeftMouseUp || t == NSRightMouseUp) && mMouseTarget == target) {
        mMouseTarget = nullptr;
        target->release();
      }
      return;
    }
    case NSMouseMoved: {
      // Moves reach only the first responder, and only while mMouseMoved is set.
      if (!mMouseMoved || !mFirstResponder || mFirstResponder == this) return;
      NSRef<NSResponder> keep = NSRef<NSResponder>::retain(mFirstResponder);
      mFirstResponder->mouseMoved(e);
      return;
    }
    case NSScrollWheel: {
      NSView* target = hitTestWindow(e->locationInWindow());
      if (!target) return;
      NSRef<NSView> keep = NSRef<NSView>::retain(target);
      target->scrollWheel(e);
      return;
    }
    case NSKeyDown:
    case NSKeyUp: {
      // With no first responder keys go to the window, which hands them to mUnhandled.
      NSResponder* r = mFirstResponder ? mFirstResponder : this;
      NSRef<NSResponder> keep = NSRef<NSResponder>::retain(r);
      if (t == NSKeyDown)
        r->keyDown(e);
      else
        r->keyUp(e);
      return;
    }
  }
}

void NSWindow::mouseDown(NSEvent*) {}
void NSWindow::keyDown(NSEvent* e) {
  // Keys no responder took reach the unhandled-key callback, when one is set.
  if (mUnhandled) mUnhandled(e);
}
void NSWindow::keyUp(NSEvent* e) {
  if (mUnhandled) mUnhandled(e);
}

void NSWindow::postMouse(NSEventType type, NSPoint loc, unsigned long flags) {
  int clicks = 0;
  if (type == NSLeftMouseDown || type == NSRightMouseDown) {
    const double now = NSClock::now();
    // A repeat needs the same button, within the double-click interval and within 4 points on each
    // axis: a second left press 2 points away in time gives clickCount 2, a third gives 3.
    const bool again = type == mLastPressType && now - mLastPressTime <= doubleClickInterval() &&
                       std::fabs(loc.x - mLastPressAt.x) <= 4 &&
                       std::fabs(loc.y - mLastPressAt.y) <= 4;
    mClickCount = again ? mClickCount + 1 : 1;
    mLastPressType = type;
    mLastPressTime = now;
    mLastPressAt = loc;
    clicks = mClickCount;
    (type == NSLeftMouseDown ? mLeftDown : mRightDown) = true;
  } else if (type == NSLeftMouseUp || type == NSRightMouseUp) {
    // Releases and drags carry the count of the press that began them.
    clicks = mClickCount;
    (type == NSLeftMouseUp ? mLeftDown : mRightDown) = false;
  } else if (type == NSLeftMouseDragged || type == NSRightMouseDragged) {
    clicks = mClickCount;
  }
  NSEvent e = NSEvent::mouseEvent(type, loc, flags, clicks, this);
  sendEvent(&e);
}

void NSWindow::postScroll(NSPoint loc, double deltaY, unsigned long flags) {
  NSEvent e = NSEvent::scrollEvent(loc, 0, deltaY, flags, this);
  sendEvent(&e);
}

void NSWindow::postKey(unsigned short keyCode, const std::string& chars, unsigned long flags) {
  // Each key is delivered as a press then a release with the same code and characters.
  NSEvent down = NSEvent::keyEvent(NSKeyDown, keyCode, chars, flags, this);
  sendEvent(&down);
  NSEvent up = NSEvent::keyEvent(NSKeyUp, keyCode, chars, flags, this);
  sendEvent(&up);
}

void NSWindow::typeText(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size();) {
    // Clamped so a cut-short sequence at the end is taken as is rather than read past the end.
    const size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::string ch = utf8.substr(i, n);
    i += n;
    // Newline and return send Return, backspace and DEL send Delete with 0x7f, escape sends
    // Escape; every other character, multi-byte ones included, goes as kVK_Other.
    if (ch == "\n" || ch == "\r")
      postKey(kVK_Return, "\r");
    else if (ch == "\t")
      postKey(kVK_Tab, "\t");
    else if (ch == "\b" || ch == "\x7f")
      postKey(kVK_Delete, "\x7f");
    else if (ch == "\x1b")
      postKey(kVK_Escape, "\x1b");
    else
      postKey(kVK_Other, ch);
  }
}

void NSWindow::drawView(NSView* v, NSRect dirty, CGContextRef cg) {
  // dirty is in window coordinates; a view whose bounds miss it returns at once, skipping its
  // subviews too.
  const NSRect inWindow = v->convertRectToWindow(v->bounds());
  const NSRect area = NSIntersectionRect(dirty, inWindow);
  if (NSIsEmptyRect(area)) return;
  NSRef<NSView> keep = NSRef<NSView>::retain(v);
  // The dirty part in the view's own coordinates, which drawRect receives.
  const NSRect local = NSMakeRect(area.origin.x - inWindow.origin.x,
                                  area.origin.y - inWindow.origin.y, area.size.width,
                                  area.size.height);
  CGContextSaveGState(cg);
  // Translating to the view's window origin lets drawRect use local coordinates, clipped to its
  // dirty part.
  CGContextTranslateCTM(cg, inWindow.origin.x, inWindow.origin.y);
  CGContextClipToRect(cg, CGRectMake(local.origin.x, local.origin.y, local.size.width,
                                     local.size.height));
  // The caller's current NSGraphicsContext comes back after this view draws.
  NSGraphicsContext::saveGraphicsState();
  NSRef<NSGraphicsContext> ctx =
      NSRef<NSGraphicsContext>::adopt(NSGraphicsContext::graphicsContextWithGraphicsPort(cg, v->isFlipped()));
  NSGraphicsContext::setCurrentContext(ctx.get());
  v->drawRect(local);
  NSGraphicsContext::restoreGraphicsState();
  CGContextRestoreGState(cg);
  // Subviews draw after their parent, from a copy, skipping any removed during drawing.
  for (NSView* s : std::vector<NSView*>(v->subviews()))
    if (s->superview() == v) drawView(s, dirty, cg);
}

void NSWindow::displayIfNeeded() {
  if (!mContent) return;
  NSRef<NSView> keep = NSRef<NSView>::retain(mContent);
  NSRect dirty{};
  // Unions every view's dirty rect, in window coordinates.
  std::function<void(NSView*)> collect = [&](NSView* v) {
    if (v->needsDisplay()) dirty = NSUnionRect(dirty, v->convertRectToWindow(v->invalidRect()));
    for (NSView* s : v->subviews()) collect(s);
  };
  collect(mContent);
  // Clipped to the window; invalid rects are cleared before drawing, so a view marked during
  // drawRect stays dirty for the next pass.
  dirty = NSIntersectionRect(dirty, NSMakeRect(0, 0, mWidth, mHeight));
  mContent->clearInvalidRecursive();
  if (NSIsEmptyRect(dirty)) return;
  // A non-opaque content view gets the window grey painted under it first.
  if (!mContent->isOpaque()) {
    CGContextSaveGState(mContext);
    CGContextSetRGBFillColor(mContext, 0xEC / 255.0, 0xEC / 255.0, 0xEC / 255.0, 1);
    CGContextFillRect(mContext, CGRectMake(dirty.origin.x, dirty.origin.y, dirty.size.width,
                                           dirty.size.height));
    CGContextRestoreGState(mContext);
  }
  drawView(mContent, dirty, mContext);
  ++mDisplayCount;
  mLastDisplayed = dirty;
  if (mSurface) {
    // The dirty rect becomes pixel bounds through the context's transform, clamped to the bitmap,
    // and only that box is presented.
    kzcg::PixelBox b = kzcg::UserRectToPixels(
        mContext, CGRectMake(dirty.origin.x, dirty.origin.y, dirty.size.width, dirty.size.height));
    mSurface->present(mPixels.data(), mWidth, mHeight, std::max(0, b.x0), std::max(0, b.y0),
                      std::min(mWidth, b.x1), std::min(mHeight, b.y1));
  }
}

void NSWindow::display() {
  // Marks the whole content dirty to force a full redraw.
  if (mContent) mContent->setNeedsDisplay(true);
  displayIfNeeded();
}

uint32_t NSWindow::pixel(int x, int y) const {
  // Coordinates outside the bitmap answer 0.
  if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
  return mPixels[size_t(y) * size_t(mWidth) + size_t(x)];
}

bool NSWindow::writePNG(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    if (png) png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> row(size_t(mWidth) * 3);
  // libpng reports write errors by jumping back here; the structures are freed and the file
  // closed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(mWidth), png_uint_32(mHeight), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < mHeight; ++y) {
    for (int x = 0; x < mWidth; ++x) {
      const uint32_t p = mPixels[size_t(y) * size_t(mWidth) + size_t(x)];
      // Writes red, green and blue from the 0xAARRGGBB word, dropping alpha.
      row[size_t(x) * 3 + 0] = uint8_t(p >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Succeeds only when the final close, which flushes the data, succeeds.
  return std::fclose(f) == 0;
}

unsigned long NSWindow::nativeWindowId() const { return mSurface ? mSurface->nativeId() : 0; }

bool NSWindow::readScreenPixels(std::vector<uint32_t>& out) const {
  return mSurface && mSurface->readPixels(out);
}

// ---- text fields ----
NSTextFieldDelegate::~NSTextFieldDelegate() = default;

NSTextField::NSTextField(NSRect frame) : NSView(frame) {}

void NSTextField::setStringValue(const std::string& s) {
  mText = s;
  setNeedsDisplay(true);
}

bool NSTextField::becomeFirstResponder() {
  mEditing = true;  // a selectable field ends its editing too
  // Focus selects all text, so the first typed character replaces it.
  mAllSelected = true;
  setNeedsDisplay(true);
  return true;
}

bool NSTextField::resignFirstResponder() {
  mAllSelected = false;
  endEditing();
  return true;
}

void NSTextField::endEditing() {
  // Runs once per editing session; the delegate hears only when editing was on.
  if (!mEditing) return;
  mEditing = false;
  setNeedsDisplay(true);
  // Kept alive because the delegate may remove or release the field.
  NSRef<NSView> keep = NSRef<NSView>::retain(this);
  if (mDelegate) mDelegate->controlTextDidEndEditing(this);
}

void NSTextField::mouseDown(NSEvent*) {
  if (window() && window()->firstResponder() != this) window()->makeFirstResponder(this);
}

void NSTextField::keyDown(NSEvent* e) {
  // A field not editing passes keys up the responder chain.
  if (!mEditing) {
    NSView::keyDown(e);
    return;
  }
  switch (e->keyCode()) {
    case kVK_Return:
    case kVK_ANSI_KeypadEnter:
    // Return, keypad Enter and Tab end editing without moving focus.
    case kVK_Tab:
      endEditing();
      return;
    case kVK_Delete:
      if (mEditable) {
        // With all selected, Delete clears the text; otherwise it removes the last whole
        // character.
        if (mAllSelected)
          mText.clear();
        else
          EraseLastUtf8(mText);
        mAllSelected = false;
      }
      setNeedsDisplay(true);
      return;
    case kVK_Escape: {
      NSRef<NSView> keep = NSRef<NSView>::retain(this);
      // Escape is offered to the delegate as a cancel command; the text stays.
      if (mDelegate) mDelegate->controlTextDoCommand(this, "cancelOperation:");
      return;
    }
    default:
      break;
  }
  const std::string& c = e->characters();
  // Control characters and DEL are never inserted, and a non-editable field takes no typing.
  if (!mEditable || c.empty() || static_cast<unsigned char>(c[0]) < 0x20 || c[0] == 0x7f) return;
  if (mAllSelected) mText.clear();
  mAllSelected = false;
  mText += c;
  setNeedsDisplay(true);
}

std::string NSTextField::displayText() const { return mText; }

std::string NSSecureTextField::displayText() const {
  std::string out;
  for (size_t i = 0; i < stringValue().size();) {
    i += Utf8Length(static_cast<unsigned char>(stringValue()[i]));
    // Counts characters by UTF-8 lead bytes, so "é" gives one bullet, not two.
    out += "\xE2\x80\xA2";  // a bullet per character
  }
  return out;
}

namespace {

NSTextAttributes* FieldAttributes() {
  // Built once and never freed; the local font reference is dropped after setFont takes its own.
  static NSTextAttributes* a = [] {
    auto* at = new NSTextAttributes;
    NSFont* f = NSFont::fontWithName("Arial", 12);
    at->setFont(f);
    if (f) f->release();
    at->setForegroundColor(NSColor{0, 0, 0, 1});
    return at;
  }();
  return a;
}

void FillRect(CGContextRef cg, NSRect r, double grey) {
  CGContextSetRGBFillColor(cg, grey, grey, grey, 1);
  CGContextFillRect(cg, CGRectMake(r.origin.x, r.origin.y, r.size.width, r.size.height));
}

void DrawFieldFrame(NSView* v, bool editing, double textRight, const std::string& text, bool selected) {
  NSGraphicsContext* ctx = NSGraphicsContext::currentContext();
  if (!ctx) return;
  CGContextRef cg = ctx->graphicsPort();
  const NSRect b = v->bounds();
  // A 1-point border, darker while editing, around a white interior.
  FillRect(cg, b, editing ? 0.45 : 0.6);
  FillRect(cg, NSMakeRect(1, 1, b.size.width - 2, b.size.height - 2), 1.0);
  NSTextAttributes* at = FieldAttributes();
  const double lh = at->font() ? at->font()->lineHeight() : 14;
  // Centres one line vertically: height 22 with line height 14 puts the line from y 4 to 18.
  const double top = (b.size.height + lh) / 2;
  std::string shown = text;
  if (selected) {
    // The highlight spans the text width, capped at the text area.
    const double w = std::min(NSStringWidth(text, at), textRight - 3);
    CGContextSetRGBFillColor(cg, 0.7, 0.82, 1.0, 1);
    CGContextFillRect(cg, CGRectMake(3, top - lh, w, lh));
  } else if (editing) {
    // An editing field without selection shows a bar as caret at the end.
    shown += "|";
  }
  NSStringDrawWithRect(shown, NSMakeRect(3, top - lh, textRight - 3, lh),
                       NSStringDrawingUsesLineFragmentOrigin, at);
}

}  // namespace

void NSTextField::drawRect(NSRect) {
  DrawFieldFrame(this, mEditing, bounds().size.width - 3, displayText(), mEditing && hasSelectedText());
}

void NSComboBox::selectItemAtIndex(int i) {
  // Indices outside the item list are ignored.
  if (i < 0 || i >= numberOfItems()) return;
  mSelected = i;
  setStringValue(mItems[size_t(i)]);
}

void NSComboBox::keyDown(NSEvent* e) {
  if (isEditing() && (e->keyCode() == kVK_UpArrow || e->keyCode() == kVK_DownArrow) &&
      !mItems.empty()) {
    int i = mSelected;
    // Arrows step through items while editing; Up stops at item 0 and Down at the last item.
    if (e->keyCode() == kVK_DownArrow)
      i = std::min(numberOfItems() - 1, i + 1);
    else
      i = std::max(0, i - 1);
    selectItemAtIndex(i);
    return;
  }
  NSTextField::keyDown(e);
}

void NSComboBox::drawRect(NSRect) {
  // The arrow box is 16 points wide, or a third of a narrower field: a 30-wide field gets 10.
  const double arrow = std::min(16.0, bounds().size.width / 3);
  DrawFieldFrame(this, isEditing(), bounds().size.width - arrow - 2, displayText(), isEditing() && hasSelectedText());
  if (NSGraphicsContext* ctx = NSGraphicsContext::currentContext()) {
    const NSRect b = bounds();
    FillRect(ctx->graphicsPort(), NSMakeRect(b.size.width - arrow - 1, 1, arrow, b.size.height - 2), 0.8);
  }
}

AUCocoaUIBase::~AUCocoaUIBase() = default;

// ---- alerts, panels, workspace ----
namespace {
ModalRequest NewRequest(ModalRequest::Kind kind) {
  ModalRequest r;
  r.kind = kind;
  // Records the asking thread so the responder can tell where the request came from.
  r.onMainThread = NSThread::isMainThread();
  r.thread = std::this_thread::get_id();
  return r;
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so "/a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

bool TypeAllowed(const std::string& path, const std::vector<std::string>& types) {
  // No types allows any path.
  if (types.empty()) return true;
  const std::string e = LowerExtension(path);
  for (std::string t : types) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Compared lower-cased and without a leading dot: "WAV" and ".wav" both match "x.Wav".
    if (!t.empty() && t[0] == '.') t.erase(0, 1);
    if (t == e) return true;
  }
  return false;
}
}  // namespace

int NSAlert::runModal() {
  ModalRequest r = NewRequest(ModalRequest::kAlert);
  r.message = mMessage;
  r.informative = mInformative;
  // An alert without buttons offers a single OK.
  r.buttons = mButtons.empty() ? std::vector<std::string>{"OK"} : mButtons;
  const ModalAnswer a = NSApplication::responder()->answer(r);
  // The answer is clamped to the buttons there are: with two buttons an answer of 5 returns the
  // second button's code.
  return NSAlertFirstButtonReturn + std::clamp(a.button, 0, int(r.buttons.size()) - 1);
}

int NSSavePanel::runModal() {
  ModalRequest r = NewRequest(mKind);
  r.title = mTitle;
  r.directory = mDirectory;
  r.fileTypes = mTypes;
  const ModalAnswer a = NSApplication::responder()->answer(r);
  mPath.clear();
  // Cancel or an empty path leaves the path empty.
  if (!a.ok || a.path.empty()) return NSModalResponseCancel;
  mPath = a.path;
  // A saved file gets the first allowed extension when it has none of them.
  if (!TypeAllowed(mPath, mTypes)) {
    // Reached only with a non-empty list, since an empty one allows any path; "mix" with types
    // {".wav"} becomes "mix.wav".
    std::string t = mTypes.front();
    if (!t.empty() && t[0] == '.') t.erase(0, 1);
    mPath += "." + t;
  }
  return NSModalResponseOK;
}

int NSOpenPanel::runModal() {
  // Allowing folders but not files asks for a folder; anything else is a file panel.
  mKind = (mDirs && !mFiles) ? ModalRequest::kFolderPanel : ModalRequest::kOpenPanel;
  ModalRequest r = NewRequest(mKind);
  r.title = mTitle;
  r.directory = mDirectory;
  r.fileTypes = mTypes;
  const ModalAnswer a = NSApplication::responder()->answer(r);
  mPath.clear();
  if (!a.ok || a.path.empty()) return NSModalResponseCancel;
  // The panel only offers files of the allowed types.
  if (mKind == ModalRequest::kOpenPanel && !offers(a.path, mTypes)) return NSModalResponseCancel;
  mPath = a.path;
  return NSModalResponseOK;
}

bool NSOpenPanel::offers(const std::string& path, const std::vector<std::string>& fileTypes) {
  return TypeAllowed(path, fileTypes);
}

NSWorkspace* NSWorkspace::sharedWorkspace() {
  static NSWorkspace w;
  return &w;
}

bool NSWorkspace::openURL(NSURL* url) {
  if (!url) return false;
  ModalRequest r = NewRequest(ModalRequest::kOpenURL);
  r.url = url->absoluteString();
  // Opening is left to the responder; its ok flag is the result.
  return NSApplication::responder()->answer(r).ok;
}

bool NSWorkspace::openFile(const std::string& path) {
  NSRef<NSURL> u = NSRef<NSURL>::adopt(NSURL::fileURLWithPath(path));
  return openURL(u.get());
}

// ---- screen and cursor ----
NSRect NSScreen::mainScreenFrame() {
  int w = 0, h = 0;
  if (NSApplication::backend() == NSBackendKind::kX11 && kzx11::ScreenSize(w, h))
    return NSMakeRect(0, 0, w, h);
  // Without an X11 screen a 1920 by 1080 screen is assumed.
  return NSMakeRect(0, 0, 1920, 1080);
}

void NSCursor::hide() { gCursorHides.fetch_add(1); }
void NSCursor::unhide() {
  int v = gCursorHides.load();
  // Decrements only while positive, retrying when another thread changed the count between load
  // and exchange.
  while (v > 0 && !gCursorHides.compare_exchange_weak(v, v - 1)) {
  }
}
bool NSCursor::isHidden() { return gCursorHides.load() > 0; }
