#pragma once
// `kzhost editor`: opens a bundle's editor as an AudioUnit host does (the
// Cocoa view property names the view factory class, the factory makes the
// view, the host puts it in a window), runs its redraw timer, applies
// scripted mouse actions and writes the window's pixels; or shows it in an
// X11 window for a person to use.

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audiounit/AudioUnit.h"
#include "cocoa/Foundation.h"
#include "kzhost/Cli.h"
#include "kzhost/Unit.h"

class NSView;
class NSWindow;

namespace kzhost {

// A parameter event the host heard from the unit.
struct EditorEvent {
  enum Kind { kBegin, kValue, kEnd } kind;
  AudioUnitParameterID id;
  float value;
};

class EditorSession {
 public:
  EditorSession();
  ~EditorSession();  // the host removes the view, then closes the unit
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  bool Open(const std::string& bundle, std::string& error);
  // The same with a component already found.
  bool Open(Component component, std::string& error);
  // After RemoveView: the host asks the factory for a new view and shows it
  // (the editor window opened again).
  bool OpenView(std::string& error);
  // After a failed Open: the unit loaded but offers no editor.
  bool NoEditor() const { return mNoEditor; }
  Unit& GetUnit() { return mUnit; }
  NSWindow* Window() const { return mWindow; }
  NSView* View() const { return mView; }
  const std::string& FactoryDescription() const { return mFactoryDescription; }
  const std::string& ViewClassName() const { return mViewClassName; }
  int Width() const;
  int Height() const;

  // Runs the main loop until the view's redraw timer has fired and drawn n
  // more frames, however long they take (while no view's timer runs, a host
  // timer at the editor's rate counts them). False only when the hang guard
  // ran out first (HangReport says so).
  bool PumpFrames(int n);
  // Runs the main loop until the editor's worker threads have finished
  // their queued jobs and what they hand back (answers, menus) has run on
  // the main loop. False only when the hang guard ran out first.
  bool SettleWorkers();
  // The last wait of this session that ran into its hang guard; empty when
  // none did.
  const std::string& HangReport() const { return mHang; }
  // Mouse actions at editor pixels (origin top left). After each the editor
  // draws a number of frames, and more than a double click's time passes on
  // the clock, unless `settle` is false (many prompts in a row).
  void Click(int x, int y, bool right = false, bool settle = true);
  void DoubleClick(int x, int y);
  void Drag(int x, int y, int dx, int dy);
  // Presses at x, y, moves through each offset from there in turn (held
  // still when an offset repeats the last), then releases.
  void Drag(int x, int y, const std::vector<std::pair<int, int>>& path);
  void Wheel(int x, int y, int steps);
  void Type(const std::string& utf8);
  // A value prompt is open and has the keyboard; its text (empty when none).
  bool PromptOpen() const;
  std::string PromptText() const;
  bool WritePNG(const std::string& path) const;

  // The host takes the view out of its window (the editor detaches).
  void RemoveView();
  // The component closes, with the view open or not.
  void CloseUnit();

  std::vector<EditorEvent> Events() const { return mEvents; }
  void ClearEvents() { mEvents.clear(); }

 private:
  static void OnEvent(void* ref, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue v);
  NSPoint At(int x, int y) const;
  void Settle();
  // n frames drawn and at least `clockSeconds` passed on the window
  // layer's clock.
  bool RunFrames(int n, double clockSeconds);

  Unit mUnit;
  NSObject* mFactory = nullptr;
  NSView* mView = nullptr;
  NSWindow* mWindow = nullptr;
  AUEventListenerRef mListener = nullptr;
  std::vector<EditorEvent> mEvents;
  std::string mFactoryDescription, mViewClassName;
  std::string mBundle = "the unit";
  std::string mHang;
  bool mNoEditor = false;
};

struct EditorAction {
  enum Kind { kClick, kRightClick, kDoubleClick, kDrag, kWheel } kind;
  int x = 0, y = 0, dx = 0, dy = 0;
  std::vector<std::pair<int, int>> path;  // a drag's offsets from the press, in turn
};

struct EditorOptions {
  std::string bundle;
  std::string png;  // required unless window
  int frames = 30;
  std::vector<EditorAction> actions;  // in command-line order
  // Answers for the popup menus the editor opens, in order: a label path
  // ("Factory Presets/Glue") or "#<id>".
  std::vector<std::string> menus;
  // Answers for the file and folder panels, in order: a path, or "" to
  // cancel; and for the message boxes and questions, in order: true for
  // OK / yes, false for Cancel / no. Without one a panel is cancelled and
  // an alert takes its last button.
  std::vector<std::string> panels;
  std::vector<bool> answers;
  // Answers for the value prompts the actions open (a right click on a
  // knob), in order: typed as a person types, then Return.
  std::vector<std::string> typed;
  bool window = false;
};

// Runs the main loop until no editor job (a worker's message, question or
// menu rebuild, NSProcessInfo activities) is under way and their results
// have run there. False when the hang guard ran out first.
bool SettleEditorJobs(double guardSeconds = kHangSeconds);

bool ParseEditorArgs(const std::vector<std::string>& args, EditorOptions& opt, std::string& error);
int EditorCommand(const EditorOptions& opt, std::ostream& out, std::ostream& err);

}  // namespace kzhost
