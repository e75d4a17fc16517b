// The editor on our window layer (headless back end): the view's timer and
// dirty-area redraws, mouse routing with modifiers, typed-value prompts,
// panels and alerts through the scripted responder (also from worker
// threads), detaching and closing with the view open, text, images, paths
// and the snapshot against its own images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "IGraphicsCocoa.h"
#include "IGraphicsMac.h"
#include "IParam.h"
#include "TestPlug.h"
#include "SnapshotCheck.h"
#include "WindowTestEditor.h"
#include "corefoundation/CoreFoundation.h"
#include "lice/lice.h"

namespace fs = std::filesystem;
using wintest::kHeight;
using wintest::kWidth;
using Plug = TestPlugOf<TestHostBase>;

namespace {

// The same identifier is written into the bundle's Info.txt and passed to MakeTestEditor, so image
// and path lookups in the tests resolve to this bundle.
const char* const kBundleId = "com.kz.tests.window-editor";

// A bundle folder under a non-ASCII path, registered by identifier.
fs::path BundleFolder()
{
  // The static lambda runs only once per process, so every test shares one bundle. Its EXPECTs
  // report in whichever test calls it first.
  static fs::path folder = [] {
    // The process id in the name keeps concurrent runs from sharing a folder.
    const fs::path top = fs::temp_directory_path() / ("kz window " + std::to_string(getpid()));
    // The static object's destructor removes the whole tree at program exit. The error_code
    // overload reports failures there instead of throwing.
    static struct Cleanup
    {
      fs::path path;
      ~Cleanup()
      {
        std::error_code ec;
        fs::remove_all(path, ec);
      }
    } cleanup{top};
    fs::path root = top / "\xC3\x89" "diteur \xC3\xBC";
    fs::path b = root / "WinTest.component";
    fs::create_directories(b / "Contents" / "Resources");
    std::ofstream(b / "Contents" / "Info.txt") << "CFBundleIdentifier = " << kBundleId << "\n";
    // The snapshot test later reads these same files back from Contents/Resources.
    EXPECT_TRUE(wintest::WriteTestEditorResources((b / "Contents" / "Resources").string()));
    const std::string s = b.string();
    // The final true marks the URL as a directory.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, (const UInt8*)s.c_str(), (CFIndex)s.size(), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    EXPECT_NE(bundle, nullptr);
    // The URL is released once the bundle has been created from it.
    CFRelease(url);
    return b;
  }();
  return folder;
}

class EditorWindow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The bundle and its images must exist before MakeTestEditor loads them.
    BundleFolder();
    // In manual mode the tests move time with advanceManual. They step one second (1000000000)
    // before each click so it is not paired with an earlier click into a double click.
    NSClock::setManual(true);
    // The responder and its script are reset so panel and alert answers from an earlier test do
    // not leak into this one.
    NSApplication::setResponder(nullptr);
    NSApplication::scriptedResponder().reset();
    plug = new Plug();
    ed = wintest::MakeTestEditor(plug, kBundleId);
    plug->AttachGraphics(ed.graphics);
    view = static_cast<IGraphicsCocoa*>(ed.graphics->OpenWindow(nullptr));
    view->retain();  // the host's hold, as a window's content
    window = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight), "editor");
    window->setContentView(view);
    window->makeKeyAndOrderFront();
    NSRunLoop::mainRunLoop()->runForSeconds(1.0 / 30);  // first tick draws everything
    // The events from setup and the first draw are dropped, so each test sees only the events it
    // causes.
    plug->ClearHostEvents();
  }
  void TearDown() override
  {
    delete plug;  // closes the view if still open
    delete window;
    // This release balances the retain in SetUp, or the retain of the latest view when a test
    // replaces it.
    if (view) view->release();
    NSApplication::scriptedResponder().reset();
    NSClock::setManual(false);
  }
  // Editor coordinates to the window's.
  static NSPoint At(int x, int y) { return NSMakePoint(x, kHeight - y); }
  IParam* Param(int i) { return plug->GetParam(i); }
  // Keeps only the events for one parameter index, in the order the host received them.
  std::vector<HostEvent> Events(int idx)
  {
    std::vector<HostEvent> out;
    for (const HostEvent& e : plug->HostEvents())
      if (e.idx == idx) out.push_back(e);
    return out;
  }
  // For example, one wheel step on the knob gives "bve": begin, value, end.
  static std::string Kinds(const std::vector<HostEvent>& evs)
  {
    std::string s;
    for (const HostEvent& e : evs) s += e.kind == HostEvent::kBegin ? "b" : e.kind == HostEvent::kEnd ? "e" : "v";
    return s;
  }
  wintest::ProbeControl* Probe() { return static_cast<wintest::ProbeControl*>(ed.graphics->GetControl(ed.probe)); }

  Plug* plug = nullptr;
  wintest::TestEditor ed;
  IGraphicsCocoa* view = nullptr;
  NSWindow* window = nullptr;
};

TEST_F(EditorWindow, OneSecondPumpFiresThirtyTicksAndRedrawsOnlyDirtyAreas)
{
  ASSERT_NE(view->mTimer, nullptr);
  // The interval follows the 30 frames per second passed in MakeTestEditor.
  EXPECT_DOUBLE_EQ(view->mTimer->timeInterval(), 1.0 / 30);
  const uint64_t ticks = view->mTimer->fireCount();
  const int passes = window->displayCount();
  NSRunLoop::mainRunLoop()->runForSeconds(1.0);
  // One second of manual time at 1/30 second per tick gives exactly 30 fires.
  EXPECT_EQ(view->mTimer->fireCount() - ticks, 30u);
  EXPECT_EQ(window->displayCount(), passes) << "nothing dirty, nothing drawn";

  // Only the bypass switch changes, so only its rectangle should be redrawn on the next tick.
  plug->GetGUI()->SetParameterFromPlug(testplug::kBool, 0.0, true);
  NSRunLoop::mainRunLoop()->runForSeconds(1.0 / 30);
  ASSERT_EQ(window->displayCount(), passes + 1);
  const NSRect r = window->lastDisplayedRect();
  EXPECT_EQ(r.origin.x, wintest::kBypassRect.L);
  // Cocoa's y axis runs upward, so the rectangle's origin is 120 - 64 = 56 and its width and
  // height are both 24.
  EXPECT_EQ(r.origin.y, kHeight - wintest::kBypassRect.B);
  EXPECT_EQ(r.size.width, wintest::kBypassRect.R - wintest::kBypassRect.L);
  EXPECT_EQ(r.size.height, wintest::kBypassRect.B - wintest::kBypassRect.T);
  // The screen shows the back buffer (RGB) inside and outside that area.
  for (auto [x, y] : {std::pair{90, 50}, std::pair{5, 5}, std::pair{190, 100}})
  {
    const IColor c = ed.graphics->GetPoint(x, y);
    // Only the RGB part is compared, packed as R << 16 | G << 8 | B.
    EXPECT_EQ(window->pixel(x, y) & 0xFFFFFFu, (uint32_t)(c.R << 16 | c.G << 8 | c.B)) << x << "," << y;
  }
}

TEST_F(EditorWindow, ScriptedMouseActionsReachTheHostAsBeginValueEnd)
{
  const double before = Param(testplug::kGain)->Value();
  // Drag the knob up: the first drag only moves the remembered position.
  window->postMouse(NSLeftMouseDown, At(40, 50));
  // Four drags, 10 pixels apart, move the pointer from y 50 up to y 10.
  for (int dy = 1; dy <= 4; ++dy) window->postMouse(NSLeftMouseDragged, At(40, 50 - 10 * dy));
  window->postMouse(NSLeftMouseUp, At(40, 10));
  const double dragged = Param(testplug::kGain)->Value();
  EXPECT_GT(dragged, before);
  std::string k = Kinds(Events(testplug::kGain));
  EXPECT_EQ(k.front(), 'b');
  EXPECT_EQ(k.back(), 'e');
  EXPECT_NE(k.find('v'), std::string::npos);

  // Wheel over the knob: a gesture per step.
  plug->ClearHostEvents();
  // A single scroll step of 1.0 over the knob.
  window->postScroll(At(40, 50), 1.0);
  EXPECT_GT(Param(testplug::kGain)->Value(), dragged);
  EXPECT_EQ(Kinds(Events(testplug::kGain)), "bve");

  // A double click restores the default (the second click is no press).
  plug->ClearHostEvents();
  // Without this step, the press would pair with the drag's press and not count as the first
  // click.
  NSClock::advanceManual(1000000000);
  window->postMouse(NSLeftMouseDown, At(40, 50));
  window->postMouse(NSLeftMouseUp, At(40, 50));
  window->postMouse(NSLeftMouseDown, At(40, 50));
  window->postMouse(NSLeftMouseUp, At(40, 50));
  // 0.0 is the gain's default.
  EXPECT_DOUBLE_EQ(Param(testplug::kGain)->Value(), 0.0);
  EXPECT_NE(Kinds(Events(testplug::kGain)).find('v'), std::string::npos);

  // A click on the switch flips Bypass.
  plug->ClearHostEvents();
  NSClock::advanceManual(1000000000);
  const bool was = Param(testplug::kBool)->Value() > 0.5;
  window->postMouse(NSLeftMouseDown, At(90, 50));
  window->postMouse(NSLeftMouseUp, At(90, 50));
  EXPECT_NE(Param(testplug::kBool)->Value() > 0.5, was);
  k = Kinds(Events(testplug::kBool));  // the switch sets its value as it is pressed, inside the gesture
  EXPECT_EQ(k, "bve") << k;  // set as pressed; the release sends no second value
}

TEST_F(EditorWindow, RightClickPromptsApplyTypedValuesOnce)
{
  struct Case
  {
    unsigned long flags;
    NSEventType down, up;
    const char* typed;
    double value;
  };
  // A right click, and a Command-click with the left button.
  for (const Case& c : {Case{0, NSRightMouseDown, NSRightMouseUp, "12.5\n", 12.5},
                        Case{NSCommandKeyMask, NSLeftMouseDown, NSLeftMouseUp, "-7.5\n", -7.5}})
  {
    plug->ClearHostEvents();
    NSClock::advanceManual(1000000000);
    // Each case presses and releases at the knob's centre with the case's modifier flags.
    window->postMouse(c.down, At(40, 50), c.flags);
    window->postMouse(c.up, At(40, 50), c.flags);
    ASSERT_NE(view->mTextField, nullptr);
    const NSRect f = view->mTextField->frame();
    EXPECT_EQ(f.size.width, 60);  // no display texts
    EXPECT_EQ(f.size.height, 20);
    // The field is 60 pixels wide and starts 30 pixels left of x 40, which is both the click's x
    // and the knob's centre.
    EXPECT_EQ(f.origin.x, 40 - 30);
    EXPECT_EQ(window->firstResponder(), view->mTextField);
    window->typeText("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f");
    // The newline ends the edit, so the field is gone on the next line and the value is applied.
    window->typeText(c.typed);
    EXPECT_EQ(view->mTextField, nullptr);
    EXPECT_DOUBLE_EQ(Param(testplug::kGain)->Value(), c.value);
    std::string k = Kinds(Events(testplug::kGain));
    // The typed value must reach the host as exactly one value event.
    EXPECT_EQ(std::count(k.begin(), k.end(), 'v'), 1) << k;
    EXPECT_EQ(window->firstResponder(), view);
    EXPECT_EQ(ed.graphics->GetPromptControl(), nullptr);
  }

  // An enumerated parameter prompts with a combo box of its texts; a right
  // click elsewhere applies what was chosen before it is handled.
  NSClock::advanceManual(1000000000);
  window->postMouse(NSRightMouseDown, At(120, 50));
  window->postMouse(NSRightMouseUp, At(120, 50));
  auto* combo = dynamic_cast<NSComboBox*>(view->mTextField);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->numberOfItems(), 4);
  size_t longest = 0;
  for (int i = 0; i < 4; ++i) longest = std::max(longest, std::strlen(testplug::kModeTexts[i]));
  // Eight pixels per character of the longest text, plus 24. For example, a longest text of 6
  // characters gives 72.
  EXPECT_EQ(combo->frame().size.width, 8.0 * longest + 24);
  window->postKey(kVK_DownArrow, "");
  const std::string chosen = combo->stringValue();
  plug->ClearHostEvents();
  // The press on the knob must apply the combo's pending choice before the knob handles the click.
  window->postMouse(NSRightMouseDown, At(40, 50));
  EXPECT_STREQ(testplug::kModeTexts[(int)Param(testplug::kEnum)->Value()], chosen.c_str());
  // ... and that right click opened the knob's prompt.
  ASSERT_NE(view->mTextField, nullptr);
  EXPECT_EQ(dynamic_cast<NSComboBox*>(view->mTextField), nullptr);
  window->postMouse(NSRightMouseUp, At(40, 50));
  // Closes the knob's prompt without typing, so no field is left open for TearDown.
  ed.graphics->CloseUserInput();
  EXPECT_EQ(view->mTextField, nullptr);
}

TEST_F(EditorWindow, EventsArriveInEditorCoordinatesWithTheirModifiers)
{
  struct Case
  {
    double cocoaX, cocoaY;
    unsigned long flags;
    bool right;
    int x, y;
    IMouseMod mod;
  };
  // x is truncated, and y is kHeight minus the truncated Cocoa y. For example, 119.5 gives 120 -
  // 119 = 1, 120 gives 0, and 0.5 gives 120.
  const Case cases[] = {
    {160.0, kHeight - 10.0, 0, false, 160, 10, IMouseMod(true)},
    {170.7, kHeight - 0.5, NSShiftKeyMask, false, 170, 1, IMouseMod(true, false, true)},
    {155.2, kHeight, NSControlKeyMask | NSAlternateKeyMask, false, 155, 0, IMouseMod(true, false, false, true, true)},
    {160.0, kHeight - 20.0, NSCommandKeyMask, false, 160, 20, IMouseMod(true, true)},
    {160.0, kHeight - 20.0, 0, true, 160, 20, IMouseMod(false, true)},
  };
  for (const Case& c : cases)
  {
    Probe()->mEvents.clear();
    // One second between cases keeps each press a single click.
    NSClock::advanceManual(1000000000);
    NSEvent down = NSEvent::mouseEvent(c.right ? NSRightMouseDown : NSLeftMouseDown, NSMakePoint(c.cocoaX, c.cocoaY), c.flags, 1, window);
    window->sendEvent(&down);
    NSEvent up = NSEvent::mouseEvent(c.right ? NSRightMouseUp : NSLeftMouseUp, NSMakePoint(c.cocoaX, c.cocoaY), c.flags, 1, window);
    window->sendEvent(&up);
    // Every case lands inside the probe's rectangle (x 150 to 200, y 0 to 30), so the probe's
    // first event is the press.
    ASSERT_FALSE(Probe()->mEvents.empty()) << c.cocoaY;
    const auto& e = Probe()->mEvents.front();
    EXPECT_EQ(e.kind, "down");
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.y, c.y);
    EXPECT_EQ(e.mod.L, c.mod.L);
    EXPECT_EQ(e.mod.R, c.mod.R);
    EXPECT_EQ(e.mod.S, c.mod.S);
    EXPECT_EQ(e.mod.C, c.mod.C);
    EXPECT_EQ(e.mod.A, c.mod.A);
  }
  // The bottom pixel row arrives as y = H.
  NSEvent low = NSEvent::mouseEvent(NSLeftMouseDown, NSMakePoint(10.9, 0.5), 0, 1, window);
  int lx = -1, ly = -1;
  // Calls the conversion directly, because y = 120 is outside the probe and no control would
  // receive it.
  view->getMouseXY(&low, &lx, &ly);
  EXPECT_EQ(lx, 10);
  EXPECT_EQ(ly, kHeight);

  // Wheel deltas become at least one step, truncated toward zero.
  const std::pair<double, int> wheels[] = {{0.1, 1}, {-0.4, -1}, {0.0, 0}, {3.9, 3}, {-3.2, -3}, {2.7, 2}};
  Probe()->mEvents.clear();
  for (auto [d, expect] : wheels) window->postScroll(At(170, 10), d);
  ASSERT_EQ(Probe()->mEvents.size(), std::size(wheels));
  for (size_t i = 0; i < std::size(wheels); ++i) EXPECT_EQ(Probe()->mEvents[i].delta, wheels[i].second);

  // A double click: press, then double click; moves with the left Command
  // key held are not passed on.
  Probe()->mEvents.clear();
  NSClock::advanceManual(1000000000);
  // The clock does not move between these three clicks, so the second and third presses arrive as
  // dbl instead of down.
  for (int i = 0; i < 3; ++i)
  {
    window->postMouse(NSLeftMouseDown, At(170, 10));
    window->postMouse(NSLeftMouseUp, At(170, 10));
  }
  window->postMouse(NSMouseMoved, At(171, 11), NSCommandKeyMask | NSDeviceLeftCommandKeyMask);
  window->postMouse(NSMouseMoved, At(172, 12));
  std::string seq;
  for (const auto& e : Probe()->mEvents) seq += e.kind + " ";
  EXPECT_EQ(seq, "down up dbl up dbl up over ");
}

TEST_F(EditorWindow, PanelsAlertsAndURLsGoToTheResponder)
{
  ScriptedResponder& r = NSApplication::scriptedResponder();
  const std::string dir = (BundleFolder().parent_path() / "Pr\xC3\xA9sets").string();
  // The scripted paths are used in order: by the open panel, then the save panel, then the folder
  // panel.
  r.pushPanelPath(dir + "/a.kzms1xl");
  r.pushPanelPath(dir + "/saved");
  r.pushPanelPath(dir);
  std::string result = "stale";
  ed.graphics->PromptForFile(&result, IGraphics::kFileOpen, dir.c_str(), "kzms1xl fxp");
  EXPECT_EQ(result, dir + "/a.kzms1xl");
  ed.graphics->PromptForFile(&result, IGraphics::kFileSave, dir.c_str(), "kzms1xl");
  // The save panel's answer gets the first listed extension, so "saved" becomes "saved.kzms1xl".
  EXPECT_EQ(result, dir + "/saved.kzms1xl");
  ed.graphics->PromptForFolder("Choose the user preset folder", &result, dir.c_str());
  EXPECT_EQ(result, dir);
  // With nothing left to answer, the prompt counts as cancelled and the result is emptied rather
  // than left "stale".
  ed.graphics->PromptForFile(&result);  // nothing scripted: cancelled
  EXPECT_EQ(result, "");

  // Only one button is scripted. The first question gets button 0 (OK) and the second, unanswered,
  // counts as Cancel.
  r.pushAlertButton(0);
  EXPECT_TRUE(ed.graphics->InputMessage("Veltrano KZ", "Delete the preset?"));
  EXPECT_FALSE(ed.graphics->InputMessage("Veltrano KZ", "Delete the preset?"));  // Cancel
  EXPECT_TRUE(ed.graphics->ShowMessage("Veltrano KZ", "Saved."));
  EXPECT_TRUE(ed.graphics->OpenURL("https://example.org/manual"));
  EXPECT_TRUE(ed.graphics->OpenURL((dir + "/manual.pdf").c_str()));
  EXPECT_TRUE(ed.graphics->OpenURL("http//no scheme"));  // no URL: nothing opened

  const auto reqs = r.requests();
  // Nine requests in all: three panels, the cancelled prompt, two questions, the message and two
  // URLs. The URL without a scheme adds none.
  ASSERT_EQ(reqs.size(), 9u);
  EXPECT_EQ(reqs[0].kind, ModalRequest::kOpenPanel);
  EXPECT_EQ(reqs[0].directory, dir);
  // The space-separated type string is split into separate extensions.
  EXPECT_EQ(reqs[0].fileTypes, (std::vector<std::string>{"kzms1xl", "fxp"}));
  EXPECT_EQ(reqs[1].kind, ModalRequest::kSavePanel);
  EXPECT_EQ(reqs[2].kind, ModalRequest::kFolderPanel);
  EXPECT_EQ(reqs[2].title, "Choose the user preset folder");
  EXPECT_EQ(reqs[4].message, "Delete the preset?");
  EXPECT_EQ(reqs[4].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(reqs[6].buttons, (std::vector<std::string>{"OK"}));
  EXPECT_EQ(reqs[7].url, "https://example.org/manual");
  EXPECT_EQ(reqs[8].url.rfind("file://", 0), 0u);
  EXPECT_NE(reqs[8].url.find("Pr%C3%A9sets/manual.pdf"), std::string::npos);

  // Without a view the panels show nothing.
  window->contentView()->removeFromSuperview();
  result = "stale";
  ed.graphics->PromptForFile(&result);
  EXPECT_EQ(result, "");
  // The count is unchanged: with no view, the prompt never reached the responder.
  EXPECT_EQ(r.requestCount(), 9u);
}

TEST_F(EditorWindow, WorkerQuestionsAreAnsweredAndTheirFollowUpRunsOnTheMainLoop)
{
  ScriptedResponder& r = NSApplication::scriptedResponder();
  // The scripted OK answers the worker's question.
  r.pushAlertButton(0);
  std::atomic<bool> poolMade{false};
  std::thread worker([&] {
    void* pool = ed.graphics->CreateReleasePool();
    poolMade = pool != nullptr;
    if (ed.graphics->InputMessage("Veltrano KZ", "Overwrite?"))
      NSRunLoop::mainRunLoop()->performBlock([this] {
        // The change is recorded only on the main thread, so a recorded 1014 proves the follow-up
        // ran there.
        if (NSThread::isMainThread()) plug->OnGUIParamChange(1014);
      });
    ed.graphics->ShowMessage("Veltrano KZ", "Done.");
    ed.graphics->DoReleasePool(pool);
  });
  worker.join();
  EXPECT_TRUE(poolMade);
  EXPECT_TRUE(plug->GUIChanges().empty()) << "nothing runs before the main loop does";
  ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return !plug->GUIChanges().empty(); }, 120));
  EXPECT_EQ(plug->GUIChanges(), std::vector<int>{1014});
  const auto reqs = r.requests();
  // One request for the question and one for the message, and the first was asked from the worker
  // thread.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].onMainThread);
  // Answering from the worker leaves the keyboard focus on the view.
  EXPECT_EQ(window->firstResponder(), view);
}

TEST_F(EditorWindow, WorkersNeverTouchAViewTheMainThreadIsFreeing)
{
  std::atomic<bool> stop{false};
  IGraphics* g = ed.graphics;
  std::thread worker([&] {
    // Until stop is set, the worker keeps asking the editor for messages and window activation
    // while the main thread swaps views.
    while (!stop)
    {
      void* pool = g->CreateReleasePool();
      g->ShowMessage("Veltrano KZ", "tick");
      g->ActivateWindow();
      g->DoReleasePool(pool);
    }
  });
  // Twenty rounds, each removing the view, freeing the fixture's hold and opening a fresh view,
  // while the worker keeps running.
  for (int i = 0; i < 20; ++i)
  {
    NSRunLoop::mainRunLoop()->runOnce();
    window->contentView()->removeFromSuperview();  // the host takes the view away
    view->release();
    view = static_cast<IGraphicsCocoa*>(g->OpenWindow(nullptr));
    // The new view gets the fixture's hold, which TearDown releases.
    view->retain();
    window->setContentView(view);
  }
  stop = true;
  worker.join();
  delete plug;  // with work for the editor still queued
  plug = nullptr;
  NSRunLoop::mainRunLoop()->runOnce();  // the queued work finds no editor
  // The last view opened is detached from the editor once the plug-in is deleted.
  EXPECT_EQ(view->mGraphics, nullptr);
}

TEST_F(EditorWindow, HostRemovalDetachesTheViewCleanly)
{
  // The host removing the view from its window must detach it from the editor at once.
  window->contentView()->removeFromSuperview();
  EXPECT_EQ(view->mGraphics, nullptr);
  EXPECT_EQ(view->mTimer, nullptr);
  // With no Cocoa view attached, the editor reports Carbon.
  EXPECT_FALSE(ed.graphics->IsCocoa());
  EXPECT_TRUE(ed.graphics->IsCarbon());
  EXPECT_EQ(ed.graphics->GetWindow(), nullptr);
  EXPECT_EQ(ed.graphics->CreateReleasePool(), nullptr);
  // The view's 1/30-second timer is taken off the run loop as well.
  EXPECT_EQ(NSRunLoop::mainRunLoop()->timerCount(), 0u);
  EXPECT_EQ(view->retainCount(), 1) << "only the host's hold is left";
  // Late events, ticks and draws do nothing.
  NSEvent e = NSEvent::mouseEvent(NSLeftMouseDown, NSMakePoint(40, 70), 0, 1, window);
  // A late press lands where the knob is (Cocoa y 70 is editor y 50) but must reach no control.
  view->mouseDown(&e);
  view->drawRect(NSMakeRect(0, 0, kWidth, kHeight));
  EXPECT_TRUE(plug->HostEvents().empty());
  // Reopening gives a new view.
  NSView* again = static_cast<NSView*>(ed.graphics->OpenWindow(nullptr));
  EXPECT_NE(again, view);
  EXPECT_TRUE(ed.graphics->IsCocoa());
}

TEST_F(EditorWindow, ClosingTheComponentWithTheViewOpenLeavesAHarmlessView)
{
  delete plug;  // the plug-in deletes its editor, which closes the view
  plug = nullptr;
  EXPECT_EQ(view->mGraphics, nullptr);
  EXPECT_EQ(window->contentView(), nullptr) << "the view left the host's window";
  // Only the fixture's retain from SetUp remains.
  EXPECT_EQ(view->retainCount(), 1);
  // Runs the loop long enough for several ticks that would fire if the timer were still
  // registered.
  NSRunLoop::mainRunLoop()->runForSeconds(0.1);
  NSEvent e = NSEvent::mouseEvent(NSLeftMouseDown, NSMakePoint(40, 70), 0, 1, nullptr);
  view->mouseDown(&e);
  view->scrollWheel(&e);
  // Calls the view's handlers directly on the orphaned view, with no window and no timer behind
  // them.
  view->onTimer(nullptr);
}

TEST_F(EditorWindow, TextUsesTheFirstFontAndFollowsColourAndAlignment)
{
  struct Ink
  {
    int top = 1000, bottom = -1, left = 1000, right = -1, levels = 0;
  };
  auto draw = [&](int size, IText::EAlign align, IColor colour) {
    // IColor takes alpha first, so this is opaque black, and red below is (255, 255, 0, 0).
    IColor black(255, 0, 0, 0);
    IRECT all(0, 0, kWidth, kHeight);
    ed.graphics->FillIRect(&black, &all);
    IText style(size, &colour, "Arial", IText::kStyleNormal, align);
    IRECT box(20, 40, 180, 80);
    // "Hg" has both an ascender and a descender, so the ink's height covers the font's full range.
    ed.graphics->DrawIText(&style, "Hg", &box);
    Ink ink;
    std::set<int> levels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
      {
        const IColor c = ed.graphics->GetPoint(x, y);
        if (!c.R && !c.G && !c.B) continue;
        // Distinct sums of R + G + B: antialiased glyphs give many levels, one-bit glyphs give
        // exactly one.
        levels.insert(c.R + c.G + c.B);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
    ink.levels = (int)levels.size();
    return ink;
  };
  IColor white(255, 255, 255, 255), red(255, 255, 0, 0);
  // The first text fixes the font: Arial at (int)(16 * 0.9) = 14 points.
  const Ink a = draw(16, IText::kAlignNear, white);
  EXPECT_GT(a.levels, 2) << "antialiased above 11 points";
  EXPECT_GE(a.top, 40 - 3);
  EXPECT_LT(a.top, 40 + 6) << "three pixels higher than the rectangle";
  EXPECT_LE(a.left, 22);
  const Ink big = draw(40, IText::kAlignFar, red);
  EXPECT_EQ(big.bottom - big.top, a.bottom - a.top) << "still 14 points";
  // The box ends at x 180, so far-aligned text ends near its right edge.
  EXPECT_GE(big.right, 176) << "alignment follows";
  const IColor c = ed.graphics->GetPoint((big.left + big.right) / 2, (big.top + big.bottom) / 2);
  // The centre of the red ink has no green, so the colour passed in is used.
  EXPECT_EQ(c.G, 0) << "colour follows";
  // Size 10: 9 points, one-bit glyphs, two pixels higher.
  const Ink small = draw(10, IText::kAlignNear, white);
  EXPECT_EQ(small.levels, 1);
}

// A redraw of part of the text leaves the glyphs outside that part as they
// were: drawing them again over themselves would thicken their edges.
TEST_F(EditorWindow, TextRedrawnInPartTouchesNothingOutsideThePart)
{
  // cx is (10 + 190) / 2 = 100.
  const int cx = (wintest::kTextRect.L + wintest::kTextRect.R) / 2;
  // The left half of the text line, and a strip of the right half from y 81 to 91, which crosses
  // the text rectangle's top edge.
  const IRECT parts[] = {IRECT(wintest::kTextRect.L, wintest::kTextRect.T, cx, wintest::kTextRect.B),
                         IRECT(cx, wintest::kTextRect.T - 4, wintest::kTextRect.R, wintest::kTextRect.T + 6)};
  for (const IRECT& part : parts)
  {
    std::vector<IColor> before;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) before.push_back(ed.graphics->GetPoint(x, y));
    IRECT area = part;
    // Redraws only the given area.
    ed.graphics->Draw(&area);
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (!(x >= part.L && x < part.R && y >= part.T && y < part.B) &&
            !(ed.graphics->GetPoint(x, y) == before[size_t(y * kWidth + x)]))
          ++changed;
    EXPECT_EQ(changed, 0) << "part from x " << part.L << ", y " << part.T;
  }
}

TEST_F(EditorWindow, ImagesComeFromTheBundleResourcesByBaseName)
{
  struct Case
  {
    const char* name;
    bool found;
  };
  // Lookup uses only the base name, and its extension in any case, so directory parts are ignored.
  // Names that are not PNG, that have no base name, or that are not in the resources find nothing.
  const Case cases[] = {{"bg.png", true},       {"../img/bg.PNG", true}, {"/etc/../knob.png", true},
                        {"bg.gif", false},      {"bg", false},           {"missing.png", false},
                        {"../../Info.png", false}, {".png", false}};
  for (const Case& c : cases)
  {
    LICE_IBitmap* b = LoadImgFromResourceOSX(kBundleId, c.name);
    EXPECT_EQ(b != nullptr, c.found) << c.name;
    // The caller owns each bitmap it gets back.
    delete b;
  }
  EXPECT_EQ(LoadImgFromResourceOSX(kBundleId, nullptr), nullptr);
  EXPECT_EQ(LoadImgFromResourceOSX("com.kz.nowhere", "bg.png"), nullptr);
}

TEST_F(EditorWindow, BundlePathsAreUtf8AndUnknownBundlesLeaveTheOutputAlone)
{
  std::string p;
  ed.graphics->PluginPath(&p);
  // PluginPath gives the folder holding the bundle and PluginPathAndName the bundle itself, each
  // with a trailing slash.
  EXPECT_EQ(p, BundleFolder().parent_path().string() + "/");
  ed.graphics->PluginPathAndName(&p);
  EXPECT_EQ(p, BundleFolder().string() + "/");
  // An identifier with no registered bundle, so all three calls below should leave the string
  // unchanged.
  ed.graphics->mBundleIdentifier = "com.kz.nowhere";
  p = "unchanged";
  ed.graphics->PluginPath(&p);
  ed.graphics->PluginPathAndName(&p);
  ed.graphics->HostPath(&p);
  EXPECT_EQ(p, "unchanged");
}

TEST_F(EditorWindow, SnapshotShowsTheBackgroundFramesAndText)
{
  // Draws the whole view, so the file below holds a complete frame.
  window->display();
  const fs::path out = fs::temp_directory_path() / ("kz_window_snapshot_" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(window->writePNG(out.string()));
  std::unique_ptr<LICE_IBitmap> got(LICE_LoadPNG(out.string().c_str()));
  // The file is deleted as soon as it is loaded; the check uses the bitmap in memory.
  fs::remove(out);
  // Compares against the images in the bundle's resources, the same files the editor loaded.
  EXPECT_EQ(wintest::CheckSnapshot(got.get(), (BundleFolder() / "Contents" / "Resources").string()), "");
}

}  // namespace
