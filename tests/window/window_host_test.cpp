// kzhost opening the test editor bundle as a host opens an AudioUnit's
// Cocoa view: the view property and factory, the redraw timer, scripted
// mouse actions heard as parameter events, detaching and closing, and the
// editor command's snapshot against the bundle's images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "../platform/VirtualDisplay.h"
#include "cocoa/AppKit.h"
#include "kzhost/Cli.h"
#include "kzhost/EditorCommand.h"
#include "SnapshotCheck.h"
#include "lice/lice.h"

namespace fs = std::filesystem;
using kzhost::EditorEvent;
using kzhost::EditorSession;

namespace {

// Every test opens this bundle; the directory comes from the KZ_BUNDLE_DIR definition.
const std::string kBundle = std::string(KZ_BUNDLE_DIR) + "/TestEditor.component";
// Parameters and rectangles of the test editor.
constexpr AudioUnitParameterID kBypass = 0, kGain = 3;
// Window points count y from the bottom, so the knob that Drag and Click reach at y = 50 is at kH
// - 50 = 70 when postMouse is used.
constexpr int kW = 200, kH = 120;

class HostEditor : public ::testing::Test
{
protected:
  // The manual clock keeps frame timing independent of the machine. The scripted responder is
  // reset so nothing a previous test left there answers this one.
  void SetUp() override
  {
    NSClock::setManual(true);
    NSApplication::scriptedResponder().reset();
    std::string error;
    ASSERT_TRUE(s.Open(kBundle, error)) << error;
    // One frame lets the editor draw once, and clearing afterwards drops the events from opening,
    // so each test sees only its own actions.
    s.PumpFrames(1);
    s.ClearEvents();
  }
  void TearDown() override
  {
    // A hang the session recorded fails the test. The clock is then put back so tests outside this
    // fixture run on real time.
    EXPECT_EQ(s.HangReport(), "");
    NSClock::setManual(false);
  }
  // Encodes one parameter's events in the order heard: b for begin, e for end, v for anything
  // else, so a drag gives something like "bvve".
  std::string Kinds(AudioUnitParameterID id)
  {
    std::string k;
    for (const EditorEvent& e : s.Events())
      if (e.id == id) k += e.kind == EditorEvent::kBegin ? "b" : e.kind == EditorEvent::kEnd ? "e" : "v";
    return k;
  }
  // Returns -1 if GetParameter leaves v unwritten.
  float Value(AudioUnitParameterID id)
  {
    float v = -1;
    s.GetUnit().GetParameter(id, v);
    return v;
  }
  EditorSession s;
};

TEST_F(HostEditor, TheViewComesFromTheCocoaViewPropertyAndTheFactory)
{
  EXPECT_EQ(s.FactoryDescription(), "TestEditor View");
  EXPECT_EQ(s.ViewClassName(), "IGraphicsCocoa_VLTestEditor");
  EXPECT_EQ(s.Width(), kW);
  EXPECT_EQ(s.Height(), kH);
  EXPECT_TRUE(NSClassExists("TestEditor_View"));
  EXPECT_TRUE(NSClassExists("IGraphicsCocoa_VLTestEditor"));
}

// The redraw timer fires once per frame, but with nothing changed there is no display pass. A
// host-side change to the switch then redraws just its 24x24 rectangle; with its top at 40 from
// the top, the bottom-up origin is 120 - 40 - 24 = 56 = kH - 64.
TEST_F(HostEditor, ThirtyFramesFireThirtyTicksAndRedrawOnlyDirtyAreas)
{
  NSWindow* w = s.Window();
  const uint64_t fires = NSRunLoop::mainRunLoop()->timerFireCount();
  const int passes = w->displayCount();
  s.PumpFrames(30);
  EXPECT_EQ(NSRunLoop::mainRunLoop()->timerFireCount() - fires, 30u);
  EXPECT_EQ(w->displayCount(), passes);

  ASSERT_EQ(s.GetUnit().SetParameter(kBypass, 0.0f), noErr);
  s.PumpFrames(1);
  ASSERT_EQ(w->displayCount(), passes + 1);
  const NSRect r = w->lastDisplayedRect();
  EXPECT_EQ(r.origin.x, 80);
  EXPECT_EQ(r.origin.y, kH - 64);
  EXPECT_EQ(r.size.width, 24);
  EXPECT_EQ(r.size.height, 24);
}

TEST_F(HostEditor, ScriptedMouseActionsReachTheHostAsBeginValueEnd)
{
  const float g0 = Value(kGain);
  s.Drag(40, 50, 0, -40);
  EXPECT_GT(Value(kGain), g0);
  std::string k = Kinds(kGain);
  ASSERT_GE(k.size(), 3u);
  EXPECT_EQ(k.front(), 'b');
  EXPECT_EQ(k.back(), 'e');
  // The first value event comes right after the begin.
  EXPECT_EQ(k.find('v'), 1u);

  s.ClearEvents();
  s.Wheel(40, 50, -3);
  // Three wheel notches are three separate gestures, each with its own begin, value and end.
  EXPECT_EQ(Kinds(kGain), "bvebvebve");

  s.ClearEvents();
  s.DoubleClick(40, 50);
  EXPECT_FLOAT_EQ(Value(kGain), 0.0f);  // back to the default
  EXPECT_NE(Kinds(kGain).find('v'), std::string::npos);

  // A right click opens the typed-value prompt; Return applies it.
  s.ClearEvents();
  s.Click(40, 50, true);
  // The \x7f characters erase the prompt's current text before -12.5 and Return are typed.
  s.Type("\x7f\x7f\x7f\x7f\x7f\x7f-12.5\n");
  EXPECT_FLOAT_EQ(Value(kGain), -12.5f);
  k = Kinds(kGain);
  EXPECT_EQ(std::count(k.begin(), k.end(), 'v'), 1) << k;
  ASSERT_GE(s.Events().size(), 2u);
  // The prompt's answer makes exactly one value event, sent inside its own begin/end, and the
  // event just before the end carries the typed value.
  EXPECT_EQ(k.substr(k.size() - 3), "bve") << k;  // the typed value is a gesture of its own
  EXPECT_FLOAT_EQ(s.Events()[s.Events().size() - 2].value, -12.5f);
}

TEST_F(HostEditor, RemovingTheViewThenClosingIsClean)
{
  // Once the view is gone, pumping frames must leave no timer running.
  s.RemoveView();
  s.PumpFrames(3);
  EXPECT_EQ(NSRunLoop::mainRunLoop()->timerCount(), 0u);
  s.CloseUnit();
}

TEST_F(HostEditor, ClosingTheComponentWithTheViewOpenIsClean)
{
  NSView* v = s.View();
  // The extra retain keeps the view alive after CloseUnit, so the input and drawing below go to a
  // view whose editor is gone; the release balances it.
  v->retain();
  s.CloseUnit();  // the plug-in and its editor go; the view stays with the host
  EXPECT_EQ(s.Window()->contentView(), nullptr);
  EXPECT_EQ(NSRunLoop::mainRunLoop()->timerCount(), 0u);
  s.PumpFrames(3);
  NSEvent e = NSEvent::mouseEvent(NSLeftMouseDown, NSMakePoint(40, 70), 0, 1, nullptr);
  v->mouseDown(&e);
  v->scrollWheel(&e);
  v->drawRect(NSMakeRect(0, 0, kW, kH));
  v->release();
}

// On a slow machine (here every pass of the main loop takes 50 ms, longer
// than a frame) fewer frames fire in a second: a pump still runs the frames
// it was asked for, so what eases over frames has arrived. With the view
// gone, a timer of the host's counts them.
TEST(HostEditorFrames, APumpCountsFramesHoweverLongTheyTake)
{
  // This test does not use the fixture and runs on the real clock.
  NSClock::setManual(false);
  EditorSession s;
  std::string error;
  ASSERT_TRUE(s.Open(kBundle, error)) << error;
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  // The observer runs on each pass of the main loop and sleeps 50 ms there; its id is used to
  // remove it later.
  const int slow = loop->addObserver([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  uint64_t fires = loop->timerFireCount();
  const double start = NSClock::now();
  EXPECT_TRUE(s.PumpFrames(10)) << s.HangReport();
  EXPECT_EQ(loop->timerFireCount() - fires, 10u);
  // Ten passes of at least 50 ms each take at least 0.5 s.
  EXPECT_GE(NSClock::now() - start, 10 * 0.05) << "ten slow passes, not a third of a second";

  s.RemoveView();
  fires = loop->timerFireCount();
  EXPECT_TRUE(s.PumpFrames(3)) << s.HangReport();
  EXPECT_EQ(loop->timerFireCount() - fires, 3u);
  loop->removeObserver(slow);
  // One more pass without the slow observer, after which no timer may remain.
  loop->runOnce();
  EXPECT_EQ(loop->timerCount(), 0u) << "the host's timer is gone too";
}

// A view that goes while the knob is held (the host removes it, the window
// closes, the unit closes) ends the gesture the press began: every begin the
// host heard has its end.
TEST(HostEditorGone, MidDragTheHostHearsTheEndOfTheGesture)
{
  // Each way of losing the view runs on a fresh session.
  enum How { kRemoveView, kCloseWindow, kCloseUnit };
  NSClock::setManual(true);
  for (How how : {kRemoveView, kCloseWindow, kCloseUnit})
  {
    EditorSession s;
    std::string error;
    ASSERT_TRUE(s.Open(kBundle, error)) << error;
    s.PumpFrames(1);
    NSWindow* w = s.Window();
    // A press on the knob, then four drags 10 points apart; in bottom-up window points that moves
    // the mouse up.
    w->postMouse(NSLeftMouseDown, NSMakePoint(40, kH - 50));
    for (int dy = 1; dy <= 4; ++dy) w->postMouse(NSLeftMouseDragged, NSMakePoint(40, kH - 50 + 10 * dy));
    switch (how)
    {
      case kRemoveView: s.RemoveView(); break;
      case kCloseWindow: w->close(); break;
      case kCloseUnit: s.CloseUnit(); break;
    }
    std::string k;
    for (const EditorEvent& e : s.Events())
      if (e.id == kGain) k += e.kind == EditorEvent::kBegin ? "b" : e.kind == EditorEvent::kEnd ? "e" : "v";
    ASSERT_GE(k.size(), 3u) << how;
    EXPECT_EQ(k.front(), 'b') << how;
    EXPECT_EQ(k.back(), 'e') << how;
    // Exactly one end: teardown must not end the gesture twice.
    EXPECT_EQ(std::count(k.begin(), k.end(), 'e'), 1) << how << " " << k;
  }
  NSClock::setManual(false);
}

TEST(HostEditorCommand, SnapshotShowsTheBackgroundFramesAndText)
{
  // The process id in the name keeps parallel test runs from sharing the file.
  const fs::path out = fs::temp_directory_path() / ("kz_editor_cmd_" + std::to_string(getpid()) + ".png");
  std::ostringstream o, e;
  const int rc = kzhost::RunKzhost({"editor", kBundle, "--png", out.string(), "--frames", "2"}, o, e);
  ASSERT_EQ(rc, 0) << e.str();
  std::unique_ptr<LICE_IBitmap> got(LICE_LoadPNG(out.string().c_str()));
  // The file is removed before the check, so a failing check leaves nothing behind.
  fs::remove(out);
  // CheckSnapshot returns an empty string when the image matches the bundle's Resources images.
  EXPECT_EQ(wintest::CheckSnapshot(got.get(), kBundle + "/Contents/Resources"), "");
}

TEST(HostEditorCommand, ActionsAreAppliedAndReported)
{
  const fs::path out = fs::temp_directory_path() / ("kz_editor_act_" + std::to_string(getpid()) + ".png");
  std::ostringstream o, e;
  // Clicking at 90,50 hits the switch (parameter 0); the drag and the wheel at 40,50 hit the knob
  // (parameter 3).
  const int rc = kzhost::RunKzhost({"editor", kBundle, "--png", out.string(), "--frames", "1", "--click", "90,50",
                                    "--drag", "40,50,0,-30", "--wheel", "40,50,2"},
                                   o, e);
  fs::remove(out);
  ASSERT_EQ(rc, 0) << e.str();
  const std::string text = o.str();
  EXPECT_NE(text.find("begin 0\n"), std::string::npos) << text;  // the switch
  EXPECT_NE(text.find("begin 3\n"), std::string::npos) << text;  // the knob
  EXPECT_NE(text.find("end 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("wrote "), std::string::npos) << text;
}

// --type answers the next value prompt an action opens (--rclick on the
// knob), as a person types into its selected text, then Return.
TEST(HostEditorCommand, TypedAnswersGoToThePromptsTheActionsOpen)
{
  // Each case's args follow the common ones. The lines must appear in this order, and absent,
  // unless empty, must not appear at all. The cases cover: an answer given before the right click
  // still answers it, a second prompt showing the value the first one set, a non-number that sets
  // nothing, and a click that opens no prompt, which leaves its answer unused and fails.
  struct Case
  {
    std::vector<std::string> args;
    int rc;
    std::vector<std::string> lines;  // in this order in the output
    const char* absent;
  } cases[] = {
    {{"--rclick", "40,50", "--type", "0.3"}, 0, {"begin 3", "value 3 0.3", "end 3", "prompt \"0\": typed \"0.3\""}, ""},
    {{"--type", "5", "--rclick", "40,50"}, 0, {"value 3 5", "prompt \"0\": typed \"5\""}, ""},
    {{"--rclick", "40,50", "--type", "-3", "--rclick", "40,50", "--type", "-24"},
     0,
     {"value 3 -3", "value 3 -24", "prompt \"-3.0\": typed \"-24\""},
     ""},
    {{"--rclick", "40,50", "--type", "abc"}, 0, {"prompt \"0\": typed \"abc\""}, "value 3"},
    {{"--click", "90,50", "--type", "1"}, kzhost::kExitFailed, {"begin 0"}, "prompt"},
  };
  for (const Case& c : cases)
  {
    const fs::path out = fs::temp_directory_path() / ("kz_editor_type_" + std::to_string(getpid()) + ".png");
    std::vector<std::string> args{"editor", kBundle, "--png", out.string(), "--frames", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream o, e;
    const int rc = kzhost::RunKzhost(args, o, e);
    fs::remove(out);
    // The case's second argument labels its failure messages.
    const std::string text = o.str(), what = c.args[1];
    EXPECT_EQ(rc, c.rc) << what << "\n" << e.str();
    size_t at = 0;
    for (const std::string& line : c.lines)
    {
      // Searching from the previous match enforces the order; a missed line leaves at unchanged,
      // so the lines after it are still checked.
      const size_t found = text.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << what << ": " << line << "\n" << text;
      if (found != std::string::npos) at = found;
    }
    if (c.absent[0])
    {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << what << "\n" << text;
    }
    if (c.rc != 0)
    {
      EXPECT_NE(e.str().find("typed answer(s) not used"), std::string::npos) << e.str();
    }
  }
}

TEST(HostEditorX11, TheRealWindowShowsTheEditorsFramebuffer)
{
  VirtualDisplay xvfb;
  // The test is skipped, not failed, when no virtual X display can be started.
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  NSApplication::setBackend(NSBackendKind::kX11);
  {
    EditorSession s;
    std::string error;
    ASSERT_TRUE(s.Open(kBundle, error)) << error;
    ASSERT_TRUE(s.Window()->isOnScreen());
    // Counts framebuffer pixels whose RGB (alpha masked off) differs on screen, over all kW*kH
    // pixels; -1 means the screen could not be read.
    auto mismatches = [&] {
      std::vector<uint32_t> screen;
      if (!s.Window()->readScreenPixels(screen)) return -1;
      int bad = 0;
      for (int i = 0; i < kW * kH; ++i) bad += (screen[(size_t)i] & 0xFFFFFFu) != (s.Window()->pixels()[i] & 0xFFFFFFu);
      return bad;
    };
    ASSERT_TRUE(s.PumpFrames(3)) << s.HangReport();
    EXPECT_EQ(mismatches(), 0);
    // The drag redraws only the knob, so this checks that partial redraws reach the screen.
    s.Drag(40, 50, 0, -30);  // redraws of the knob only
    ASSERT_TRUE(s.PumpFrames(3)) << s.HangReport();
    EXPECT_EQ(mismatches(), 0);
    EXPECT_EQ(s.HangReport(), "");
    // The background pixels are the bundle's background image's.
    std::unique_ptr<LICE_IBitmap> bg(LICE_LoadPNG((kBundle + "/Contents/Resources/bg.png").c_str()));
    ASSERT_TRUE(bg);
    // Pixel (5,5) of bg.png, packed as R<<16 | G<<8 | B to compare with the window pixel's low 24
    // bits.
    const LICE_pixel p = bg->getBits()[5 * bg->getRowSpan() + 5];
    EXPECT_EQ(s.Window()->pixel(5, 5) & 0xFFFFFFu, LICE_GETR(p) << 16 | LICE_GETG(p) << 8 | LICE_GETB(p));
  }
  NSApplication::setBackend(NSBackendKind::kHeadless);
}

TEST(HostEditorCommand, BadCommandLinesAreUsageErrors)
{
  // Missing arguments, wrong counts of comma-separated numbers, a non-number, an empty field, zero
  // frames, unknown options and a --type with no value must all be usage errors.
  const std::vector<std::vector<std::string>> bad = {
    {"editor"},
    {"editor", kBundle},
    {"editor", kBundle, "--png"},
    {"editor", kBundle, "--png", "a.png", "--window"},
    {"editor", kBundle, "--png", "a.png", "--click", "1"},
    {"editor", kBundle, "--png", "a.png", "--click", "1,2,3"},
    {"editor", kBundle, "--png", "a.png", "--drag", "1,2,x,4"},
    {"editor", kBundle, "--png", "a.png", "--drag", "1,2,3"},
    {"editor", kBundle, "--png", "a.png", "--drag", "1,2,3,4,5"},
    {"editor", kBundle, "--png", "a.png", "--drag", "1,2,3,4,,"},
    {"editor", kBundle, "--png", "a.png", "--frames", "0"},
    {"editor", kBundle, "--png", "a.png", "--bogus"},
    {"editor", kBundle, "--png", "a.png", "--rclick", "1"},
    {"editor", kBundle, "--png", "a.png", "--type"},
  };
  for (const auto& args : bad)
  {
    std::ostringstream o, e;
    EXPECT_EQ(kzhost::RunKzhost(args, o, e), kzhost::kExitUsage) << args.back();
  }
  std::ostringstream o, e;
  // A bundle that cannot be found gets its own exit code, not the usage one.
  EXPECT_EQ(kzhost::RunKzhost({"editor", "/nonexistent/X.component", "--png", "a.png"}, o, e), kzhost::kExitBadBundle);
}

}  // namespace
