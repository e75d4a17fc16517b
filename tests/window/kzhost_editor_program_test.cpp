// `kzhost editor` as a person runs it: what the host hears from every mouse
// action on every control of the test editor, and a real window that ends
// the program when it is closed or destroyed.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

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

// The program with its output read as it comes.
class Running {
 public:
  // withErrors: standard error comes through the same pipe, after what
  // was written before it.
  explicit Running(const std::vector<std::string>& args, bool withErrors = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      if (withErrors) dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      std::vector<char*> argv{const_cast<char*>(KZHOST_PROGRAM)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KZHOST_PROGRAM, argv.data());
      _exit(127);
    }
    close(fds[1]);
    mFd = fds[0];
  }
  ~Running() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mFd >= 0) close(mFd);
  }
  bool WaitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{mFd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[1024];
      const ssize_t n = read(mFd, buf, sizeof buf);
      if (n <= 0) return false;
      out.append(buf, size_t(n));
    }
    return true;
  }
  // The exit status once the program ends (within 20 s), else -1.
  int Exit() {
    for (int i = 0; i < 2000; ++i) {
      int st = 0;
      if (waitpid(mPid, &st, WNOHANG) == mPid) {
        mPid = -1;
        char buf[1024];
        ssize_t n;
        while ((n = read(mFd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string out;

 private:
  pid_t mPid = -1;
  int mFd = -1;
};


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

// A press and a drag upwards with the button held, and no release.
void PressAndDrag(Display* d, Window w, int x, int y) {
  Button(d, w, ButtonPress, x, y);
  for (int dy = 4; dy <= 40; dy += 4) {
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
  for (int i = 0; i < 200 && !w; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    w = FindWindow(d, "TestEditor View");
  return w;
}

}  // namespace

TEST(KzhostEditorProgram, ClosingOrDestroyingTheWindowEndsTheProgramAndPrintsTheEvents) {
  VirtualDisplay xvfb;
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (const bool destroy : {false, true}) {
    Running k({"editor", kBundle, "--window"});
    ASSERT_TRUE(k.WaitFor("(close the window to quit)")) << k.out;
    Window w = 0;
    for (int i = 0; i < 200 && !w; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      w = FindWindow(d, "TestEditor View");
    ASSERT_NE(w, 0u);
    Click(d, w, 90, 50);  // the bypass switch
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
    Running k({"editor", kBundle, "--window"}, true);
    ASSERT_TRUE(k.WaitFor("(close the window to quit)")) << k.out;
    const Window w = WaitForWindow(d);
    ASSERT_NE(w, 0u);
    PressAndDrag(d, w, 40, 50);  // the gain knob
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // read before the connection goes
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
