// The X11 back end under a virtual X server: the real window shows exactly
// the headless framebuffer, after the first display and after a partial
// redraw.
#include <gtest/gtest.h>

#include "VirtualDisplay.h"
#include "cocoa/AppKit.h"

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
  bool isOpaque() override { return true; }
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
  w->makeKeyAndOrderFront();
  ASSERT_TRUE(w->isOnScreen());
  NSRunLoop::mainRunLoop()->runForSeconds(0.2);
  EXPECT_EQ(w->pixel(20, 30), 0xFFFFFFFFu);  // the white box, 20 rows from the top
  EXPECT_EQ(w->pixel(5, 100), 0xFF00FF33u);  // first stripe
  EXPECT_EQ(Mismatches(w), 0);

  v->shade = 0.9;
  v->setNeedsDisplayInRect(NSMakeRect(40, 40, 100, 50));
  NSRunLoop::mainRunLoop()->runForSeconds(0.1);
  EXPECT_EQ(Mismatches(w), 0);
  EXPECT_EQ(w->lastDisplayedRect().size.width, 100);

  v->release();
  delete w;
  NSApplication::setBackend(NSBackendKind::kHeadless);
}

}  // namespace

#include <X11/Xlib.h>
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
  NSRunLoop::mainRunLoop()->runUntil([&] { return v->log.size() >= expected.size(); }, 5);
  EXPECT_EQ(v->log, expected);
  XCloseDisplay(d);
  v->release();
  delete w;
  NSApplication::setBackend(NSBackendKind::kHeadless);
}

}  // namespace
