/*
 * Hosts a plug-in's Cocoa editor view in the window layer's window to take a snapshot or to show
 * it live. EditorSession opens the unit, registers a listener that records begin-gesture, value
 * and end-gesture events, builds the view through the unit's view factory and places it in a
 * window. Scripted clicks, drags and wheel turns are posted at top-left coordinates flipped to the
 * view's, and each is followed by a count of drawn frames. EditorCommand queues scripted menu
 * choices, panel paths and alert answers, runs the session either headless on a manual clock or
 * live on X11, then prints events, menus and modals and writes the PNG. It clears the shared menu
 * and responder queues at its start and restores the clock mode and tick source at its end.
 */
#include "kzhost/EditorCommand.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "cocoa/AUCocoaUIBase.h"
#include "cocoa/AppKit.h"
#include "kzhost/Cli.h"
#include "swell/GetTickCount.h"
#include "swell/swell_menu.h"

namespace kzhost {

namespace {
// One frame of the editor's 30 per second.
constexpr double kFrame = 1.0 / 30;

// Milliseconds of the window layer's clock, for the tick counters.
uint64_t ClockTicks() { return uint64_t(NSClock::nowNanos() / 1000000); }
// After a scripted action: frames enough for what it changed to settle on
// screen (a knob eases over a few), 0.6 s at the editor's rate.
constexpr int kActionFrames = 18;
}  // namespace

EditorSession::EditorSession() = default;

// The view leaves its window before the unit closes; the window, factory and listener are freed
// after both.
EditorSession::~EditorSession() {
  RemoveView();
  CloseUnit();
  if (mWindow) delete mWindow;
  if (mFactory) mFactory->release();
  if (mListener) AUListenerDispose(mListener);
}

// The bundle path is kept for OpenView's messages; the Component overload leaves it as it was.
bool EditorSession::Open(const std::string& bundle, std::string& error) {
  NSApplicationLoad();
  Component component = nullptr;
  if (!LoadBundle(bundle, component, error)) return false;
  mBundle = bundle;
  return Open(component, error);
}

bool EditorSession::Open(Component component, std::string& error) {
  NSApplicationLoad();
  if (!mUnit.Open(component, error)) return false;

  // `this` is the callback's context, so OnEvent appends to this session's event list; the
  // listener is registered for any parameter of this instance.
  AUEventListenerCreate(&EditorSession::OnEvent, this, &mListener);
  for (AudioUnitEventType t : {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                               kAudioUnitEvent_EndParameterChangeGesture}) {
    AudioUnitEvent e{};
    e.mEventType = t;
    e.mArgument.mParameter.mAudioUnit = mUnit.Instance();
    e.mArgument.mParameter.mParameterID = kAUParameterListener_AnyParameter;
    AUEventListenerAddEventType(mListener, nullptr, &e);
  }
  return OpenView(error);
}

bool EditorSession::OpenView(std::string& error) {
  const std::string& bundle = mBundle;

  // The Cocoa view property: the bundle and the factory class's name.
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  const OSStatus rc = mUnit.GetProperty(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size);
  if (rc != noErr) {
    // Recorded so EditorCommand can tell a unit without an editor (kExitNoEditor) from a bundle
    // that fails to load.
    mNoEditor = true;
    error = bundle + ": the plug-in has no editor (it offers no Cocoa view: " + ResultText(rc) + ")";
    return false;
  }
  // Only the first view class name is used; both copied CF objects are released once read.
  const std::string className = ToStdString(info.mCocoaAUViewClass[0]);
  if (info.mCocoaAUViewClass[0]) CFRelease(info.mCocoaAUViewClass[0]);
  if (info.mCocoaAUViewBundleLocation) CFRelease(info.mCocoaAUViewBundleLocation);

  // A later OpenView replaces the earlier factory instead of leaking it.
  if (mFactory) mFactory->release();
  mFactory = NSCreateObjectOfClass(className);
  AUCocoaUIBase* factory = AUCocoaUIBase::of(mFactory);
  if (!factory) {
    error = bundle + ": no view factory class \"" + className + "\"";
    return false;
  }
  mFactoryDescription = mFactory->description();
  mView = factory->uiViewForAudioUnit(mUnit.Instance(), NSMakeSize(0, 0));
  if (!mView) {
    error = bundle + ": the view factory made no view";
    return false;
  }
  // Retained here; RemoveView releases it.
  mView->retain();
  mViewClassName = mView->description();
  const NSRect frame = mView->frame();
  // The window is created once, sized to the view's frame, and reused on a later OpenView.
  if (!mWindow) mWindow = new NSWindow(NSMakeRect(100, 100, frame.size.width, frame.size.height), mFactoryDescription);
  mWindow->setContentView(mView);
  mWindow->makeKeyAndOrderFront();
  return true;
}

// Both sizes are 0 while no view is present.
int EditorSession::Width() const { return mView ? (int)mView->frame().size.width : 0; }
int EditorSession::Height() const { return mView ? (int)mView->frame().size.height : 0; }

void EditorSession::OnEvent(void* ref, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue v) {
  auto* s = static_cast<EditorSession*>(ref);
  // Any event type other than begin or end gesture is recorded as a value change.
  EditorEvent::Kind k = e->mEventType == kAudioUnitEvent_BeginParameterChangeGesture ? EditorEvent::kBegin
                        : e->mEventType == kAudioUnitEvent_EndParameterChangeGesture ? EditorEvent::kEnd
                                                                                      : EditorEvent::kValue;
  s->mEvents.push_back({k, e->mArgument.mParameter.mParameterID, v});
}

// Script coordinates start at the top left and the view's at the bottom left: with a height of
// 300, y 10 becomes 290.
NSPoint EditorSession::At(int x, int y) const { return NSMakePoint(x, Height() - y); }

bool EditorSession::PumpFrames(int n) { return RunFrames(n, 0.0); }

// Frames are counted, never timed: a busy machine or a sanitizer build draws
// fewer of them in a second. The next press must still not make a double
// click of this one.
void EditorSession::Settle() { RunFrames(kActionFrames, NSWindow::doubleClickInterval()); }

// Counts n frames from the view's own timer while it runs, switching to a host timer at kFrame
// once it is gone, and also waits until clockSeconds have passed. A run that takes longer than
// kHangSeconds plus one second per frame fails and leaves a report in mHang.
bool EditorSession::RunFrames(int n, double clockSeconds) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  const int64_t clockEnd = NSClock::nowNanos() + int64_t(clockSeconds * 1e9);
  // The view's timer counts while it runs; once it is gone (the view
  // removed, the unit closed) a timer of the host's at the same rate does.
  const NSObject* view = mView && loop->hasTimerFor(mView) ? mView : nullptr;
  const uint64_t viewStart = view ? loop->timerFireCount(view) : 0;
  uint64_t viewFrames = 0;
  NSRef<NSTimer> stand;
  auto frames = [&]() -> uint64_t {
    if (view) {
      if (loop->hasTimerFor(view)) return viewFrames = loop->timerFireCount(view) - viewStart;
      view = nullptr;
    }
    if (!stand) {
      stand = NSRef<NSTimer>::adopt(NSTimer::timerWithTimeInterval(kFrame, nullptr, nullptr, true));
      loop->addTimer(stand.get(), NSRunLoopCommonModes);
    }
    return viewFrames + stand->fireCount();
  };
  // For 18 frames the limit is kHangSeconds + 18 seconds.
  const double guard = kHangSeconds + n * 1.0;
  const bool ok = loop->runTimersUntil(
      [&] { return frames() >= uint64_t(std::max(n, 0)) && NSClock::nowNanos() >= clockEnd; }, guard);
  if (!ok) {
    mHang = "the editor drew " + std::to_string(frames()) + " of " + std::to_string(n) + " frames in " +
            std::to_string(int(guard)) + " s (hung?)";
  }
  if (stand) stand->invalidate();
  return ok;
}

bool SettleEditorJobs(double guardSeconds) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  // Done when no activity is running and the main loop has no pending task, or false after
  // guardSeconds.
  return loop->runUntil([loop] { return NSProcessInfo::activeActivityCount() == 0 && loop->pendingTaskCount() == 0; },
                        guardSeconds);
}

bool EditorSession::SettleWorkers() {
  if (SettleEditorJobs()) return true;
  mHang = "the editor's worker threads were still busy after " + std::to_string(int(kHangSeconds)) + " s (hung?)";
  return false;
}

void EditorSession::Click(int x, int y, bool right, bool settle) {
  if (!mWindow) return;
  // Press and release at the same point, with no frames between them.
  mWindow->postMouse(right ? NSRightMouseDown : NSLeftMouseDown, At(x, y));
  mWindow->postMouse(right ? NSRightMouseUp : NSLeftMouseUp, At(x, y));
  if (settle) Settle();
}

void EditorSession::DoubleClick(int x, int y) {
  if (!mWindow) return;
  // Both pairs are posted without settling in between, so they fall inside one double-click
  // interval.
  for (int i = 0; i < 2; ++i) {
    mWindow->postMouse(NSLeftMouseDown, At(x, y));
    mWindow->postMouse(NSLeftMouseUp, At(x, y));
  }
  Settle();
}

void EditorSession::Drag(int x, int y, int dx, int dy) { Drag(x, y, {{dx, dy}}); }

// Each leg moves in kSteps moves from where the last leg ended, all relative to the press; integer
// division rounds toward zero. From x 10 with the leg (8, 0), the drags go 10, 11, …, 18 and the
// release is at 18.
void EditorSession::Drag(int x, int y, const std::vector<std::pair<int, int>>& path) {
  if (!mWindow) return;
  constexpr int kSteps = 8;
  mWindow->postMouse(NSLeftMouseDown, At(x, y));
  int fx = 0, fy = 0;  // where the last leg ended, from the press
  for (size_t leg = 0; leg < path.size(); ++leg) {
    const auto [tx, ty] = path[leg];
    // Only the first leg starts at step 0 (the press point); later legs start at step 1 so the
    // previous leg's end is not posted twice.
    for (int i = leg ? 1 : 0; i <= kSteps; ++i)
      mWindow->postMouse(NSLeftMouseDragged, At(x + fx + (tx - fx) * i / kSteps, y + fy + (ty - fy) * i / kSteps));
    fx = tx;
    fy = ty;
  }
  mWindow->postMouse(NSLeftMouseUp, At(x + fx, y + fy));
  Settle();
}

void EditorSession::Wheel(int x, int y, int steps) {
  if (!mWindow) return;
  // One scroll event per step, its sign giving the direction; 0 steps posts none but still
  // settles.
  for (int i = 0; i < std::abs(steps); ++i) mWindow->postScroll(At(x, y), steps > 0 ? 1.0 : -1.0);
  Settle();
}

void EditorSession::Type(const std::string& utf8) {
  // Typing does not settle; the caller decides when frames run.
  if (mWindow) mWindow->typeText(utf8);
}

namespace {
// A value prompt is the text field holding keyboard focus in the window.
NSTextField* OpenPrompt(NSWindow* w) { return w ? dynamic_cast<NSTextField*>(w->firstResponder()) : nullptr; }
}  // namespace

bool EditorSession::PromptOpen() const { return OpenPrompt(mWindow) != nullptr; }

std::string EditorSession::PromptText() const {
  NSTextField* f = OpenPrompt(mWindow);
  return f ? f->stringValue() : std::string();
}

bool EditorSession::WritePNG(const std::string& path) const { return mWindow && mWindow->writePNG(path); }

void EditorSession::RemoveView() {
  if (!mView) return;
  // It is taken out of its superview only while it is in a window; the release balances OpenView's
  // retain.
  if (mView->window()) mView->removeFromSuperview();
  mView->release();
  mView = nullptr;
}

void EditorSession::CloseUnit() { mUnit.Close(); }

// ---- the command ----
namespace {

// Exactly n comma-separated base-10 integers within ±100000: "3,4" for n = 2 passes, while "3" and
// "3,4," fail.
bool ParseInts(const std::string& text, size_t n, std::vector<int>& out) {
  out.clear();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (part.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    // *end being nonzero means the part had characters beyond the number.
    if (*end || v < -100000 || v > 100000) return false;
    out.push_back((int)v);
    if (i + 1 < n && comma == std::string::npos) return false;
    if (i + 1 == n && comma != std::string::npos) return false;
    // After the last part comma is npos and start wraps to 0, but the loop ends there.
    start = comma + 1;
  }
  return true;
}

}  // namespace

// Every menu the editor showed, its items indented, and what was chosen.
// False when a scripted choice named no item or was never used.
// The message boxes, questions and panels the editor showed, in order.
static void PrintModals(const ScriptedResponder& r, std::ostream& out) {
  for (const ModalRequest& q : r.requests()) {
    switch (q.kind) {
      case ModalRequest::kAlert: {
        // One line per line of the text, the later ones indented.
        std::string text = q.message;
        // Each newline gets two spaces after it; stepping 3 skips the inserted text, so "a\nb"
        // becomes "a\n  b". An alert with more than one button prints as a question.
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3) text.replace(at, 1, "\n  ");
        out << (q.buttons.size() > 1 ? "question: " : "message: ") << text << "\n";
        break;
      }
      case ModalRequest::kOpenPanel: out << "open panel in " << q.directory << "\n"; break;
      case ModalRequest::kSavePanel: out << "save panel in " << q.directory << "\n"; break;
      case ModalRequest::kFolderPanel: out << "folder panel\n"; break;
      case ModalRequest::kOpenURL: out << "open " << q.url << "\n"; break;
    }
  }
}

// Prints each menu the editor showed, its description lines indented, and the item chosen or that
// it was dismissed. It returns false when a scripted choice named no item or was left unused. The
// shown menus and queued choices are cleared afterwards, so each command starts empty.
static bool PrintMenus(std::ostream& out, std::ostream& err) {
  bool ok = true;
  for (const SWELL_ShownMenu& m : SWELL_ShownMenus()) {
    out << "menu at " << m.x << "," << m.y << ":\n";
    std::string line;
    for (char c : m.description) {
      if (c == '\n') {
        out << "  " << line << "\n";
        line.clear();
      } else {
        line += c;
      }
    }
    if (m.result)
      out << "chose " << m.result << (m.choice.empty() ? "" : " (" + m.choice + ")") << "\n";
    else
      out << "dismissed\n";
    if (!m.choice.empty() && !m.result) {
      err << "kzhost: no menu item " << Quoted(m.choice) << "\n";
      ok = false;
    }
  }
  if (const size_t left = SWELL_PendingMenuChoices()) {
    err << "kzhost: " << left << " menu choice(s) not used: no menu was opened for them\n";
    ok = false;
  }
  SWELL_ClearMenuChoices();
  SWELL_ClearShownMenus();
  out.flush();
  return ok;
}

// One line per event: "begin ID", "value ID VALUE", "end ID".
static void PrintEvents(const std::vector<EditorEvent>& events, std::ostream& out) {
  for (const EditorEvent& e : events) {
    const char* k = e.kind == EditorEvent::kBegin ? "begin" : e.kind == EditorEvent::kEnd ? "end" : "value";
    out << k << " " << e.id;
    // Begin and end events carry no value, so only value events print one.
    if (e.kind == EditorEvent::kValue) out << " " << e.value;
    out << "\n";
  }
  out.flush();
}

bool ParseEditorArgs(const std::vector<std::string>& args, EditorOptions& opt, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and advances i past it.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = Quoted(a) + " wants a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    std::string v;
    std::vector<int> n;
    if (a == "--png") {
      if (!value(opt.png)) return false;
    } else if (a == "--window") {
      opt.window = true;
    } else if (a == "--frames") {
      if (!value(v) || !ParseInts(v, 1, n) || n[0] < 1 || n[0] > 100000) {
        error = "--frames wants a count from 1";
        return false;
      }
      opt.frames = n[0];
    } else if (a == "--click" || a == "--rclick" || a == "--dblclick") {
      if (!value(v) || !ParseInts(v, 2, n)) {
        error = a + " wants X,Y";
        return false;
      }
      const EditorAction::Kind k = a == "--click"    ? EditorAction::kClick
                                   : a == "--rclick" ? EditorAction::kRightClick
                                                     : EditorAction::kDoubleClick;
      opt.actions.push_back({k, n[0], n[1], 0, 0, {}});
    } else if (a == "--type") {
      if (!value(v)) return false;
      opt.typed.push_back(v);
    } else if (a == "--menu") {
      if (!value(v) || v.empty()) {
        error = "--menu wants a menu item: a label path (Factory/Glue) or #ID";
        return false;
      }
      opt.menus.push_back(v);
    } else if (a == "--panel") {
      if (!value(v)) return false;
      opt.panels.push_back(v);
    } else if (a == "--answer") {
      if (!value(v) || (v != "yes" && v != "no")) {
        error = "--answer wants yes or no";
        return false;
      }
      opt.answers.push_back(v == "yes");
    } else if (a == "--drag") {
      // count is the number of comma-separated parts; "0,0,10,0,10,10" gives 6, a drag from 0,0 to
      // 10,0 and on to 10,10.
      const size_t count = value(v) ? size_t(std::count(v.begin(), v.end(), ',')) + 1 : 0;
      if (count < 4 || count % 2 || !ParseInts(v, count, n)) {
        error = "--drag wants X,Y,DX,DY (more DX,DY pairs move on in turn)";
        return false;
      }
      EditorAction drag{EditorAction::kDrag, n[0], n[1], n[2], n[3], {}};
      // The path starts with the first DX,DY pair, so every leg, the first included, comes from
      // `path`.
      for (size_t k = 2; k < count; k += 2) drag.path.push_back({n[k], n[k + 1]});
      opt.actions.push_back(drag);
    } else if (a == "--wheel") {
      if (!value(v) || !ParseInts(v, 3, n)) {
        error = "--wheel wants X,Y,N";
        return false;
      }
      // The wheel's step count travels in the dx field.
      opt.actions.push_back({EditorAction::kWheel, n[0], n[1], n[2], 0, {}});
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + Quoted(a);
      return false;
    } else if (opt.bundle.empty()) {
      opt.bundle = a;
    } else {
      error = "editor wants one BUNDLE";
      return false;
    }
  }
  if (opt.bundle.empty()) {
    error = "editor wants a BUNDLE";
    return false;
  }
  // Exactly one of --png and --window: both, or neither, is refused.
  if (opt.png.empty() == !opt.window) {
    error = "editor wants either --png OUT.png or --window";
    return false;
  }
  return true;
}

int EditorCommand(const EditorOptions& opt, std::ostream& out, std::ostream& err) {
  TerminalResponder terminal;
  if (opt.window) {
    // The live window needs X11; its modals go to the terminal responder.
    NSApplication::setBackend(NSBackendKind::kX11);
    if (!NSApplication::x11Available()) {
      err << "kzhost: --window needs an X display (DISPLAY is not set or cannot be opened)\n";
      return kExitFailed;
    }
    NSApplication::setResponder(&terminal);
  }
  // Snapshots do not depend on how fast the machine is: the timers and the
  // millisecond ticks that animations (an LED fading on) read follow a clock
  // of the command's own, which moves only from frame to frame.
  const bool wasManual = NSClock::isManual();
  TickCountSource ticks = nullptr;
  if (!opt.window) {
    NSClock::setManual(true);
    ticks = SetTickCountSource(&ClockTicks);
  }
  int rc = kExitOk;
  SWELL_ClearShownMenus();
  SWELL_ClearMenuChoices();
  for (const std::string& m : opt.menus) SWELL_QueueMenuChoice(m);
  ScriptedResponder& scripted = NSApplication::scriptedResponder();
  scripted.reset();
  for (const std::string& p : opt.panels) {
    // An empty --panel path cancels that panel; "yes" answers press button 0 and "no" button 1.
    if (p.empty())
      scripted.pushPanelCancel();
    else
      scripted.pushPanelPath(p);
  }
  for (bool yes : opt.answers) scripted.pushAlertButton(yes ? 0 : 1);
  {
    EditorSession s;
    std::string error;
    if (!s.Open(opt.bundle, error)) {
      err << "kzhost: " << error << "\n";
      rc = s.NoEditor() ? kExitNoEditor : kExitBadBundle;
    } else if (opt.window) {
      out << s.FactoryDescription() << ": " << s.Width() << " x " << s.Height()
          << " (close the window to quit)" << std::endl;
      // Closed by the window manager or destroyed by another client: done.
      s.Window()->setCloseHandler([] { NSRunLoop::mainRunLoop()->stop(); });
      NSRunLoop::mainRunLoop()->run();
      // The host takes the view out of its closed window, as AudioUnit hosts
      // do: an editor closed mid-drag ends its gestures before they print.
      s.RemoveView();
      PrintEvents(s.Events(), out);
      if (!PrintMenus(out, err)) rc = kExitFailed;
      if (NSApplication::x11ConnectionLost()) {
        err << "kzhost: the connection to the X display was lost\n";
        rc = kExitFailed;
      }
    } else {
      // The first frames let the editor draw and start up before the first action.
      s.PumpFrames(opt.frames);
      size_t nextTyped = 0;
      std::vector<std::string> prompts;
      for (const EditorAction& a : opt.actions) {
        // As a person waits for a menu to fill or a message to come up.
        s.SettleWorkers();
        switch (a.kind) {
          case EditorAction::kClick: s.Click(a.x, a.y); break;
          case EditorAction::kRightClick: s.Click(a.x, a.y, true); break;
          case EditorAction::kDoubleClick: s.DoubleClick(a.x, a.y); break;
          case EditorAction::kDrag:
            s.Drag(a.x, a.y, a.path);
            break;
          case EditorAction::kWheel: s.Wheel(a.x, a.y, a.dx); break;
        }
        // A prompt the action opened gets the next answer, as a person
        // types it into the selected text, and Return.
        if (s.PromptOpen() && nextTyped < opt.typed.size()) {
          prompts.push_back("prompt \"" + s.PromptText() + "\": typed \"" + opt.typed[nextTyped] + "\"");
          s.Type(opt.typed[nextTyped++] + "\n");
        }
      }
      s.SettleWorkers();
      s.PumpFrames(opt.frames);
      PrintEvents(s.Events(), out);
      for (const std::string& p : prompts) out << p << "\n";
      if (const size_t left = opt.typed.size() - nextTyped) {
        err << "kzhost: " << left << " typed answer(s) not used: no value prompt was opened for them\n";
        rc = kExitFailed;
      }
      if (!PrintMenus(out, err)) rc = kExitFailed;
      PrintModals(scripted, out);
      // The report holds the last hang that RunFrames or SettleWorkers recorded.
      if (!s.HangReport().empty()) {
        err << "kzhost: " << s.HangReport() << "\n";
        rc = kExitFailed;
      }
      // The PNG is written even after earlier failures; a write failure replaces the exit code
      // with kExitBadFile.
      if (!s.WritePNG(opt.png)) {
        err << "kzhost: cannot write " << opt.png << "\n";
        rc = kExitBadFile;
      } else {
        out << "wrote " << opt.png << " (" << s.Width() << " x " << s.Height() << ")\n";
      }
    }
  }
  NSApplication::setResponder(nullptr);
  if (!opt.window) {
    SetTickCountSource(ticks);
    NSClock::setManual(wasManual);
  }
  return rc;
}

}  // namespace kzhost
