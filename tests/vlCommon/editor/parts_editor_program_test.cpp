// The shared editor parts as a host shows them: `kzhost editor` on a bundle
// whose editor has every part, its snapshot, scripted menu choices, and a
// real menu on X11 chosen with the pointer.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <filesystem>

#include "../platform/VirtualDisplay.h"
#include "RunProgram.h"
#include "lice/lice.h"

namespace fs = std::filesystem;

namespace
{

const std::string kBundle = std::string(KZ_BUNDLE_DIR) + "/PartsEditor.component";

struct TempDir
{
  fs::path path = fs::temp_directory_path() / ("parts_editor_" + std::to_string(getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

kztest::ProgramResult Kzhost(const TempDir& dir, std::vector<std::string> args)
{
  args.insert(args.begin(), {"editor", kBundle, "--png", "parts.png", "--frames", "3"});
  return kztest::RunProgram(KZHOST_PROGRAM, args, dir.path.string());
}

}  // namespace

TEST(PartsEditorProgram, SnapshotShowsTheBitmapFontGlyphs)
{
  TempDir dir;
  const kztest::ProgramResult r = Kzhost(dir, {});
  ASSERT_EQ(r.code, 0) << r.err;
  LICE_IBitmap* png = LICE_LoadPNG((dir.path / "parts.png").c_str());
  ASSERT_NE(png, nullptr);
  auto ink = [&](int x, int y) {
    const LICE_pixel p = LICE_GetPixel(png, x, y);
    return LICE_GETR(p) > 200 && LICE_GETG(p) > 200;
  };
  // "!" of the 8-row font at (12, 106): ink on rows 1..4 and 6 of its cell,
  // nothing in the spacing column.
  for (int row = 0; row < 8; ++row)
  {
    EXPECT_EQ(ink(12, 106 + row), row >= 1 && row <= 6 && row != 5) << "row " << row;
    EXPECT_FALSE(ink(13, 106 + row)) << "spacing column, row " << row;
  }
  // The level readout at rest shows "-06.0" centred in (12, 70, 52, 82):
  // 21 pixels wide from x 21; its "-" is ink at row 4 of the text.
  EXPECT_TRUE(ink(21, 76) && ink(23, 76));
  EXPECT_FALSE(ink(20, 76));
  delete png;
}

TEST(PartsEditorProgram, ScriptedMenuChoicesReachThePlugin)
{
  TempDir dir;
  // The preset menu button lies at (284, 66), 64 x 16.
  const kztest::ProgramResult r = Kzhost(dir, {"--menu", "Factory Presets/Punch", "--click", "300,72"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("menu at "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Factory Presets >\n    Glue [2005]\n    Punch [2006]\n    Mastering >\n      Gentle [2008]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("chose 2006 (Factory Presets/Punch)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("value 3 "), std::string::npos) << "the plug-in took the preset\n" << r.out;

  // Nothing queued: the menu is dismissed and nothing reaches the plug-in.
  const kztest::ProgramResult d = Kzhost(dir, {"--click", "300,72"});
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("dismissed"), std::string::npos) << d.out;
  EXPECT_EQ(d.out.find("value 3 "), std::string::npos) << d.out;

  // A choice that names no item, and one no menu was opened for, fail.
  const kztest::ProgramResult bad = Kzhost(dir, {"--menu", "Factory Presets/Nope", "--click", "300,72", "--menu", "#2002"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("no menu item \"Factory Presets/Nope\""), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("1 menu choice(s) not used"), std::string::npos) << bad.err;
  const kztest::ProgramResult usage = Kzhost(dir, {"--menu"});
  EXPECT_EQ(usage.code, 2);
}

namespace
{

Window FindNamed(Display* d, const std::string& name, std::vector<Window>* all = nullptr)
{
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n; ++i)
  {
    char* title = nullptr;
    if (XFetchName(d, children[i], &title) && title)
    {
      if (name == title)
      {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
        {
          found = children[i];
          if (all) all->push_back(children[i]);
        }
      }
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

using kztest::WaitUntil;

void RootPos(Display* d, Window w, int& x, int& y)
{
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
}

// The server takes the move before any later request of ours (a press).
void PointerTo(Display* d, int x, int y)
{
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XFlush(d);
}

void ClickHere(Display* d)
{
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

}  // namespace

TEST(PartsEditorProgram, RealMenuOnX11IsChosenWithThePointer)
{
  VirtualDisplay xvfb;
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // Menu windows come and go while we look at them: a window gone between
  // listing and asking is no failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) GTEST_SKIP() << "the X server has no XTEST";
  kztest::LiveProgram k(KZHOST_PROGRAM, {"editor", kBundle, "--window"});
  ASSERT_TRUE(k.WaitFor("(close the window to quit)")) << k.out;
  Window w = 0;
  ASSERT_TRUE(WaitUntil([&] { return (w = FindNamed(d, "PartsEditor View")) != 0; }));
  int wx = 0, wy = 0;
  RootPos(d, w, wx, wy);

  // Press the preset menu button (284, 66; 64 x 16) with the pointer.
  PointerTo(d, wx + 300, wy + 72);
  ClickHere(d);
  Window menu = 0;
  ASSERT_TRUE(WaitUntil([&] { return (menu = FindNamed(d, "KZ menu")) != 0; })) << "no menu window";
  int mx = 0, my = 0;
  RootPos(d, menu, mx, my);
  EXPECT_EQ(mx, wx + 284) << "the menu opens under its button";
  EXPECT_EQ(my, wy + 66 + 16);

  // Rows: Refresh 2..22, separator, Default settings 29..49, separator,
  // Factory Presets 56..76: its submenu opens to the side.
  PointerTo(d, mx + 30, my + 66);
  std::vector<Window> menus;
  ASSERT_TRUE(WaitUntil([&] {
    menus.clear();
    FindNamed(d, "KZ menu", &menus);
    return menus.size() == 2;
  })) << "no submenu";
  Window sub = menus[0] == menu ? menus[1] : menus[0];
  int sx = 0, sy = 0;
  RootPos(d, sub, sx, sy);
  EXPECT_GT(sx, mx + 60) << "to the side of its menu";
  // Glue 2..22, Punch 22..42.
  PointerTo(d, sx + 20, sy + 32);
  ClickHere(d);
  ASSERT_TRUE(WaitUntil([&] { return FindNamed(d, "KZ menu") == 0; })) << "the menu stays open";

  // Open it again and dismiss it with Escape.
  PointerTo(d, wx + 300, wy + 72);
  ClickHere(d);
  ASSERT_TRUE(WaitUntil([&] { return FindNamed(d, "KZ menu") != 0; }));
  const KeyCode esc = XKeysymToKeycode(d, XStringToKeysym("Escape"));
  XTestFakeKeyEvent(d, esc, True, CurrentTime);
  XTestFakeKeyEvent(d, esc, False, CurrentTime);
  XFlush(d);
  ASSERT_TRUE(WaitUntil([&] { return FindNamed(d, "KZ menu") == 0; })) << "Escape does not dismiss";

  // And with the keys: Down, Down (past the separator), Return.
  PointerTo(d, wx + 300, wy + 72);
  ClickHere(d);
  ASSERT_TRUE(WaitUntil([&] { return FindNamed(d, "KZ menu") != 0; }));
  for (const char* key : {"Down", "Down", "Return"})
  {
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
  }
  ASSERT_TRUE(WaitUntil([&] { return FindNamed(d, "KZ menu") == 0; })) << "Return does not choose";

  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  EXPECT_EQ(k.Exit(), 0) << k.out;
  EXPECT_NE(k.out.find("chose 2006\n"), std::string::npos) << k.out;
  EXPECT_NE(k.out.find("chose 2002\n"), std::string::npos) << k.out;
  EXPECT_NE(k.out.find("dismissed\n"), std::string::npos) << k.out;
  EXPECT_NE(k.out.find("value 3 "), std::string::npos) << k.out;
  XCloseDisplay(d);
}
