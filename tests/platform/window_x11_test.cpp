// The X11 back end under a virtual X server: the real window shows exactly
// the headless framebuffer, after the first display and after a partial
// redraw.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "../host/RunProgram.h"
#include "VirtualDisplay.h"
#include "cocoa/AppKit.h"
#include "swell/swell_menu.h"

namespace {

// One server for the process: the window layer keeps its connection.
VirtualDisplay& SharedDisplay() {
  static VirtualDisplay d;
  return d;
}

// Stripes, a box and a line of text: enough to catch swapped channels,
// mirrored rows or an offset.
struct Painter : NSView {
  using NSView::NSView;
  double shade = 0.2;
  int presses = 0;
  bool isOpaque() override { return true; }
  void mouseDown(NSEvent*) override { ++presses; }
  void drawRect(NSRect) override {
    CGContextRef cg = NSGraphicsContext::currentContext()->graphicsPort();
    for (int i = 0; i < 8; ++i) {
      CGContextSetRGBFillColor(cg, i / 7.0, 1 - i / 7.0, shade, 1);
      CGContextFillRect(cg, CGRectMake(i * 40, 0, 40, 200));
    }
    CGContextSetRGBFillColor(cg, 1, 1, 1, 1);
    CGContextFillRect(cg, CGRectMake(10, 150, 60, 30));
    NSRef<NSTextAttributes> at = NSRef<NSTextAttributes>::adopt(new NSTextAttributes);
    NSRef<NSFont> f = NSRef<NSFont>::adopt(NSFont::fontWithName("Arial", 14));
    at->setFont(f.get());
    NSStringDrawWithRect("KZ x11", NSMakeRect(100, 80, 120, 20), 0, at.get());
  }
};

int Mismatches(NSWindow* w) {
  std::vector<uint32_t> screen;
  if (!w->readScreenPixels(screen)) return -1;
  int bad = 0;
  for (int i = 0; i < w->width() * w->height(); ++i)
    bad += (screen[size_t(i)] & 0xFFFFFFu) != (w->pixels()[i] & 0xFFFFFFu);
  return bad;
}

TEST(X11Backend, TheRealWindowShowsTheHeadlessFramebuffer) {
  if (!SharedDisplay().ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  NSApplication::setBackend(NSBackendKind::kX11);
  ASSERT_TRUE(NSApplication::x11Available());
  auto* w = new NSWindow(NSMakeRect(0, 0, 320, 200), "window layer test");
  auto* v = new Painter(NSMakeRect(0, 0, 320, 200));
  w->setContentView(v);
  w->makeKeyAndOrderFront();  // mapped, drawn and shown
  ASSERT_TRUE(w->isOnScreen());
  ASSERT_EQ(w->displayCount(), 1);
  EXPECT_EQ(w->pixel(20, 30), 0xFFFFFFFFu);  // the white box, 20 rows from the top
  EXPECT_EQ(w->pixel(5, 100), 0xFF00FF33u);  // first stripe
  EXPECT_EQ(Mismatches(w), 0);

  v->shade = 0.9;
  v->setNeedsDisplayInRect(NSMakeRect(40, 40, 100, 50));
  ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return w->displayCount() == 2; }, kztest::kHangSeconds));
  EXPECT_EQ(Mismatches(w), 0);
  EXPECT_EQ(w->lastDisplayedRect().size.width, 100);

  v->release();
  delete w;
  NSApplication::setBackend(NSBackendKind::kHeadless);
}

}  // namespace

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "X11Windows.h"
#include <X11/keysym.h>

namespace {

struct EventLog : NSView {
  using NSView::NSView;
  std::vector<std::string> log;
  bool acceptsFirstResponder() override { return true; }
  void note(const char* what, NSEvent* e) {
    const NSPoint p = convertPoint(e->locationInWindow(), nullptr);
    std::string s = std::string(what) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    if (e->clickCount()) s += " c" + std::to_string(e->clickCount());
    if (e->modifierFlags() & NSShiftKeyMask) s += " shift";
    if (e->modifierFlags() & NSControlKeyMask) s += " ctrl";
    log.push_back(s);
  }
  void mouseDown(NSEvent* e) override { note("down", e); }
  void mouseUp(NSEvent* e) override { note("up", e); }
  void mouseDragged(NSEvent* e) override { note("drag", e); }
  void rightMouseDown(NSEvent* e) override { note("rdown", e); }
  void rightMouseUp(NSEvent* e) override { note("rup", e); }
  void mouseMoved(NSEvent* e) override { note("move", e); }
  void scrollWheel(NSEvent* e) override { log.push_back("wheel " + std::to_string(int(e->deltaY()))); }
  void keyDown(NSEvent* e) override {
    log.push_back("key " + std::to_string(e->keyCode()) + " " + (e->characters() == "\r" ? "CR" : e->characters()));
  }
};

TEST(X11Backend, PointerWheelAndKeysBecomeTheWindowsEvents) {
  if (!SharedDisplay().ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  // Clicks count on by the window layer's clock: held still, the second
  // press is a double click however long the machine takes between them.
  NSClock::setManual(true);
  NSApplication::setBackend(NSBackendKind::kX11);
  auto* w = new NSWindow(NSMakeRect(0, 0, 200, 100), "events");
  auto* v = new EventLog(NSMakeRect(0, 0, 200, 100));
  w->setContentView(v);
  w->makeKeyAndOrderFront();
  w->makeFirstResponder(v);
  w->setAcceptsMouseMovedEvents(true);
  ASSERT_NE(w->nativeWindowId(), 0u);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window win = w->nativeWindowId();
  auto button = [&](int type, unsigned b, int x, int y, unsigned state) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = win;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.state = state;
    e.xbutton.button = b;
    e.xbutton.same_screen = True;
    XSendEvent(d, win, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  };
  auto motion = [&](int x, int y, unsigned state) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.window = win;
    e.xmotion.root = DefaultRootWindow(d);
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    e.xmotion.same_screen = True;
    XSendEvent(d, win, True, PointerMotionMask, &e);
  };
  auto key = [&](KeySym sym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = win;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    e.xkey.same_screen = True;
    XSendEvent(d, win, True, KeyPressMask, &e);
  };
  button(ButtonPress, Button1, 24, 33, ShiftMask);
  motion(25, 35, Button1Mask | ShiftMask);
  button(ButtonRelease, Button1, 25, 35, Button1Mask);
  button(ButtonPress, Button1, 25, 35, 0);  // the second click of a double click
  button(ButtonRelease, Button1, 25, 35, Button1Mask);
  button(ButtonPress, Button3, 50, 10, ControlMask);
  button(ButtonRelease, Button3, 50, 10, Button3Mask);
  button(ButtonPress, Button4, 60, 60, 0);
  button(ButtonPress, Button5, 60, 60, 0);
  motion(70, 70, 0);
  key(XK_a);
  key(XK_Return);
  XFlush(d);
  const std::vector<std::string> expected = {
      "down 24,67 c1 shift", "drag 25,65 c1 shift", "up 25,65 c1", "down 25,65 c2", "up 25,65 c2",
      "rdown 50,90 c1 ctrl", "rup 50,90 c1",        "wheel 1",      "wheel -1",      "move 70,30",
      "key 65535 a",         "key 36 CR"};
  EXPECT_TRUE(
      NSRunLoop::mainRunLoop()->runUntil([&] { return v->log.size() >= expected.size(); }, kztest::kHangSeconds))
      << "hung";
  EXPECT_EQ(v->log, expected);
  XCloseDisplay(d);
  v->release();
  delete w;
  NSApplication::setBackend(NSBackendKind::kHeadless);
  NSClock::setManual(false);
}

// A popup menu tracked, or a question waiting for its answer, on the main
// thread leaves the window alive: its timer fires, what the timer
// invalidates is drawn and shown, and an area that another window uncovers
// is painted again at once.
TEST(X11Backend, AMenuOrAQuestionLeavesTheWindowRedrawnAndItsTimerRunning) {
  if (!SharedDisplay().ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  NSApplicationLoad();
  NSApplication::setBackend(NSBackendKind::kX11);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const int screenH = DisplayHeight(d, DefaultScreen(d));
  int answers[2];
  ASSERT_EQ(pipe(answers), 0);
  TerminalResponder terminal(answers[0]);

  // What waits for a person on the main thread, and how the person ends it.
  struct Case {
    const char* what;
    std::function<void()> wait;
    std::function<void()> end;
  };
  Window menuWin = 0;
  const Case cases[] = {
      {"menu",
       [&] {
         HMENU menu = CreatePopupMenu();
         for (const char* label : {"Open...", "Save"}) {
           MENUITEMINFO item;
           item.fMask = MIIM_ID | MIIM_TYPE;
           item.wID = 100;
           item.dwTypeData = label;
           InsertMenuItem(menu, -1, true, &item);
         }
         // Beside the window, its top-left corner 300 rows down (y runs up).
         EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 400, screenH - 300, 0, nullptr, nullptr), 0);
         DestroyMenu(menu);
       },
       [&] {
         XEvent e{};
         e.xkey.type = KeyPress;
         e.xkey.window = menuWin;
         e.xkey.root = DefaultRootWindow(d);
         e.xkey.keycode = XKeysymToKeycode(d, XK_Escape);
         e.xkey.same_screen = True;
         XSendEvent(d, menuWin, False, KeyPressMask, &e);
         XFlush(d);
       }},
      {"question",
       [&] {
         NSApplication::setResponder(&terminal);
         NSRef<NSSavePanel> save = NSRef<NSSavePanel>::adopt(NSSavePanel::savePanel());
         EXPECT_EQ(save->runModal(), NSModalResponseOK);
         NSApplication::setResponder(nullptr);
       },
       [&] { EXPECT_EQ(write(answers[1], "/tmp/x\n", 7), 7); }},
  };
  // The first stripe as the timer's change draws it.
  uint32_t changed = 0;
  {
    NSWindow reference(NSMakeRect(0, 0, 320, 200), "reference");
    NSRef<Painter> p = NSRef<Painter>::adopt(new Painter(NSMakeRect(0, 0, 320, 200)));
    p->shade = 0.9;
    reference.setContentView(p.get());
    reference.display();
    changed = reference.pixel(5, 100) & 0xFFFFFFu;
  }
  for (const Case& c : cases) {
    auto* w = new NSWindow(NSMakeRect(0, 0, 320, 200), "modal owner");
    auto* v = new Painter(NSMakeRect(0, 0, 320, 200));
    w->setContentView(v);
    w->makeKeyAndOrderFront();  // mapped, drawn and shown
    const Window win = w->nativeWindowId();
    ASSERT_NE(win, 0u);
    std::atomic<int> ticks{0};
    NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(1.0 / 30, nullptr, [&](NSTimer*) {
      if (++ticks == 5) {
        v->shade = 0.9;
        v->setNeedsDisplayInRect(NSMakeRect(0, 0, 320, 200));
      }
    }, true);
    std::atomic<int> ticksSeen{-1};
    std::atomic<uint32_t> shown{0};
    std::atomic<bool> hung{false};
    std::thread person([&] {
      auto shownNow = [&]() -> uint32_t {
        uint32_t px = 0xFFFFFFFFu;
        if (XImage* img = XGetImage(d, win, 5, 100, 1, 1, AllPlanes, ZPixmap)) {
          px = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFFu;
          XDestroyImage(img);
        }
        return px;
      };
      auto wait = [&](auto done) {
        if (!kztest::WaitUntil(done)) hung = true;
      };
      if (std::string(c.what) == "menu") {
        menuWin = 0;
        wait([&] { return (menuWin = FindWindow(d, "KZ menu")) != 0; });
      }
      // Frames go by while the person is asked, and what the timer changed
      // is drawn and shown.
      wait([&] { return ticks >= 20; });
      wait([&] { return shownNow() == changed; });
      // A click on the window meanwhile is not the window's.
      for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.window = win;
        e.xbutton.x = e.xbutton.y = 50;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(d, win, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
      }
      XSync(d, False);
      // Another window covers ours for a moment; the server clears what it
      // uncovers, and the window paints it again. The window takes its
      // events in order, so the click has been taken by then too.
      XSetWindowAttributes a{};
      a.override_redirect = True;
      const Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 320, 200, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect, &a);
      XMapRaised(d, cover);
      XSync(d, False);
      XDestroyWindow(d, cover);
      XSync(d, False);
      wait([&] { return shownNow() == changed; });
      ticksSeen = ticks.load();
      shown = shownNow();
      c.end();
    });
    c.wait();
    person.join();
    NSRunLoop::mainRunLoop()->runOnce();  // anything still queued for the window
    t->invalidate();
    EXPECT_FALSE(hung.load()) << c.what << ": a wait ran past " << kztest::kHangSeconds << " s";
    EXPECT_GE(ticksSeen.load(), 20) << c.what << ": the timer fires while the person is asked";
    EXPECT_EQ(shown.load(), w->pixel(5, 100) & 0xFFFFFFu) << c.what << ": the stripe after the timer's change";
    EXPECT_EQ(shown.load(), changed) << c.what;
    EXPECT_EQ(v->presses, 0) << c.what;
    v->release();
    delete w;
  }
  close(answers[0]);
  close(answers[1]);
  XCloseDisplay(d);
  NSApplication::setBackend(NSBackendKind::kHeadless);
}

}  // namespace
