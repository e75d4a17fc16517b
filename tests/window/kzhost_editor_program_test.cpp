// `kzhost editor` as a person runs it: what the host hears from every mouse
// action on every control of the test editor, and a real window that ends
// the program when it is closed or destroyed.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "../platform/VirtualDisplay.h"
#include "../platform/X11Windows.h"
#include "RunProgram.h"

namespace fs = std::filesystem;

namespace {

const std::string kBundle = std::string(KZ_BUNDLE_DIR) + "/TestEditor.component";

// Empty when every parameter's lines read (begin value* end)*.
std::string GestureFault(const std::string& out) {
  std::map<int, bool> open;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string kind;
    int id = -1;
    if (!(w >> kind >> id) || (kind != "begin" && kind != "value" && kind != "end")) continue;
    bool& isOpen = open[id];
    if (kind == "begin" && isOpen) return "second begin: " + line;
    if (kind != "begin" && !isOpen) return "outside a gesture: " + line;
    isOpen = kind != "end";
  }
  for (const auto& [id, isOpen] : open)
    if (isOpen) return "no end for " + std::to_string(id);
  return "";
}

}  // namespace

TEST(KzhostEditorProgram, EveryMouseActionOnEveryControlIsAPairedGesture) {
  const fs::path dir = fs::temp_directory_path() / ("kzhost_editor_program_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Knob, two-state switch, four-state switch, text, probe.
  const char* points[] = {"40,50", "90,50", "120,50", "100,95", "170,10"};
  for (const char* p : points) {
    const std::string at(p);
    const auto comma = at.find(',');
    const std::string drag = at + ",3,-25";
    const std::vector<std::string> args{"editor", kBundle, "--png", "e.png", "--frames", "1", "--click", at,
                                        "--dblclick", at, "--drag", drag, "--wheel", at + ",2", "--wheel",
                                        at + ",-3"};
    const kztest::ProgramResult r = kztest::RunProgram(KZHOST_PROGRAM, args, dir.string());
    ASSERT_EQ(r.code, 0) << at << "\n" << r.err;
    EXPECT_EQ(GestureFault(r.out), "") << at << "\n" << r.out;
    if (at.substr(0, comma) == "40") {
      EXPECT_NE(r.out.find("begin 3"), std::string::npos) << r.out;
    }
  }
  fs::remove_all(dir);
}

namespace {

void Button(Display* d, Window w, int type, int x, int y) {
  XEvent e{};
  e.xbutton.type = type;
  e.xbutton.window = w;
  e.xbutton.x = x;
  e.xbutton.y = y;
  e.xbutton.button = Button1;
  e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
  e.xbutton.same_screen = True;
  XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
}

void Click(Display* d, Window w, int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) Button(d, w, type, x, y);
  XFlush(d);
}

// A press and a drag upwards with the button held, and no release: far
// enough for the knob to show a new frame.
void PressAndDrag(Display* d, Window w, int x, int y) {
  Button(d, w, ButtonPress, x, y);
  for (int dy = 10; dy <= 100; dy += 10) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.window = w;
    e.xmotion.x = x;
    e.xmotion.y = y - dy;
    e.xmotion.state = Button1Mask;
    e.xmotion.same_screen = True;
    XSendEvent(d, w, False, PointerMotionMask, &e);
  }
  XFlush(d);
}

void SendClose(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, w, False, NoEventMask, &e);
}

Window WaitForWindow(Display* d) {
  Window w = 0;
  kztest::WaitUntil([&] { return (w = FindWindow(d, "TestEditor View")) != 0; });
  return w;
}

// Test editor rectangles, in window pixels.
struct Area {
  int x, y, w, h;
};
constexpr Area kKnob{20, 30, 40, 40}, kBypass{80, 40, 24, 24};

// What the X server shows of the window in an area; empty once it is gone.
std::vector<unsigned long> Shown(Display* d, Window w, Area a) {
  std::vector<unsigned long> px;
  XImage* img = XGetImage(d, w, a.x, a.y, unsigned(a.w), unsigned(a.h), AllPlanes, ZPixmap);
  if (!img) return px;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) px.push_back(XGetPixel(img, x, y));
  XDestroyImage(img);
  return px;
}

// The area as first drawn (the window starts black); empty after the
// guard.
std::vector<unsigned long> Drawn(Display* d, Window w, Area a) {
  std::vector<unsigned long> px;
  kztest::WaitUntil([&] {
    px = Shown(d, w, a);
    for (unsigned long p : px)
      if (p & 0xFFFFFF) return true;
    return false;
  });
  return px;
}

// Waits until the area shows something other than `before`: the program
// has taken the input that changed it and drawn the result.
bool Redrawn(Display* d, Window w, Area a, const std::vector<unsigned long>& before) {
  return kztest::WaitUntil([&] {
    const auto now = Shown(d, w, a);
    return !now.empty() && now != before;
  });
}

}  // namespace

TEST(KzhostEditorProgram, ClosingOrDestroyingTheWindowEndsTheProgramAndPrintsTheEvents) {
  VirtualDisplay xvfb;
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // The window may go while we read it.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (const bool destroy : {false, true}) {
    kztest::LiveProgram k(KZHOST_PROGRAM, {"editor", kBundle, "--window"});
    ASSERT_TRUE(k.WaitFor("(close the window to quit)")) << k.out;
    const Window w = WaitForWindow(d);
    ASSERT_NE(w, 0u);
    const auto before = Drawn(d, w, kBypass);
    ASSERT_FALSE(before.empty()) << "the window was never drawn";
    Click(d, w, 90, 50);  // the bypass switch
    ASSERT_TRUE(Redrawn(d, w, kBypass, before)) << "the click never showed";
    if (destroy) {
      XDestroyWindow(d, w);
    } else {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
      XSendEvent(d, w, False, NoEventMask, &e);
    }
    XFlush(d);
    EXPECT_EQ(k.Exit(), 0) << (destroy ? "destroyed" : "closed") << "\n" << k.out;
    EXPECT_NE(k.out.find("begin 0\nvalue 0 "), std::string::npos) << k.out;
    EXPECT_NE(k.out.find("end 0\n"), std::string::npos) << k.out;
  }
  XCloseDisplay(d);
}

// However the window goes while a knob is held (closed by the window
// manager, destroyed by another client, or the program's connection killed
// from outside), the host hears the end of the gesture, and the events print.
TEST(KzhostEditorProgram, AWindowGoneMidDragEndsItsGestureAndPrintsTheEvents) {
  VirtualDisplay xvfb;
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  enum How { kClose, kDestroy, kKillClient };
  struct Case {
    How how;
    const char* name;
    int exit;
    const char* says;
  } cases[] = {
      {kClose, "closed", 0, nullptr},
      {kDestroy, "destroyed", 0, nullptr},
      {kKillClient, "client killed", 1, "kzhost: the connection to the X display was lost\n"},
  };
  for (const Case& c : cases) {
    kztest::LiveProgram k(KZHOST_PROGRAM, {"editor", kBundle, "--window"}, true);
    ASSERT_TRUE(k.WaitFor("(close the window to quit)")) << k.out;
    const Window w = WaitForWindow(d);
    ASSERT_NE(w, 0u);
    const auto before = Drawn(d, w, kKnob);
    ASSERT_FALSE(before.empty()) << "the window was never drawn";
    PressAndDrag(d, w, 40, 50);  // the gain knob
    // The knob turned on screen: the program has read the drag before its
    // connection goes.
    ASSERT_TRUE(Redrawn(d, w, kKnob, before)) << c.name << ": the drag never showed";
    switch (c.how) {
      case kClose: SendClose(d, w); break;
      case kDestroy: XDestroyWindow(d, w); break;
      case kKillClient: XKillClient(d, w); break;
    }
    XFlush(d);
    EXPECT_EQ(k.Exit(), c.exit) << c.name << "\n" << k.out;
    EXPECT_NE(k.out.find("begin 3\nvalue 3 "), std::string::npos) << c.name << "\n" << k.out;
    EXPECT_EQ(GestureFault(k.out), "") << c.name << "\n" << k.out;
    if (c.says) {
      const auto said = k.out.find(c.says);
      EXPECT_NE(said, std::string::npos) << c.name << "\n" << k.out;
      EXPECT_GT(said, k.out.find("end 3\n")) << c.name << "\n" << k.out;
    }
  }
  XCloseDisplay(d);
}
