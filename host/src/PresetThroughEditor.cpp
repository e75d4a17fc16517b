/*
 * Opens a preset file through a plug-in's own Cocoa editor by driving it as a person would. The
 * editor view is built from the class the unit names and placed in a window. Each of its menu
 * buttons is then clicked in turn, with an "Open..." menu choice and the file's panel path queued
 * in advance. The scripted responder records the modal requests the editor raised, and an alert, a
 * missing open panel or a file type the panel does not offer becomes the error. SettleEditorJobs
 * is checked after each step, so a hung editor is reported as a hang.
 */
#include "kzhost/PresetThroughEditor.h"

#include "cocoa/AUCocoaUIBase.h"
#include "cocoa/AppKit.h"
#include "kzhost/ClassInfo.h"
#include "kzhost/EditorCommand.h"
#include "kzhost/Unit.h"
#include "swell/swell_menu.h"

namespace kzhost {

namespace {

// The window layer's scripted answers and menu records, left as found.
struct ScriptScope {
  // Clearing in both the constructor and the destructor keeps answers and menu records from an
  // earlier run out of this one, and keeps this run's out of the next.
  ScriptScope() { Clear(); }
  ~ScriptScope() { Clear(); }
  static void Clear() {
    NSApplication::scriptedResponder().reset();
    SWELL_ClearMenuChoices();
    SWELL_ClearShownMenus();
  }
};

}  // namespace

bool OpenPresetThroughEditor(Unit& unit, const std::string& file, std::string& error) {
  NSApplicationLoad();
  ScriptScope scope;
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  if (unit.GetProperty(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr) {
    error = "the plug-in has no editor to open a preset with";
    return false;
  }
  const std::string className = ToStdString(info.mCocoaAUViewClass[0]);
  // The property hands back retained Core Foundation objects. The class name is copied into a
  // std::string first, so both can be released before the view is made.
  if (info.mCocoaAUViewClass[0]) CFRelease(info.mCocoaAUViewClass[0]);
  if (info.mCocoaAUViewBundleLocation) CFRelease(info.mCocoaAUViewBundleLocation);
  NSRef<NSObject> factory = NSRef<NSObject>::adopt(NSCreateObjectOfClass(className));
  AUCocoaUIBase* maker = AUCocoaUIBase::of(factory.get());
  // A factory that is null or not an AUCocoaUIBase yields no view, and is reported the same way as
  // an editor that refuses.
  NSView* view = maker ? maker->uiViewForAudioUnit(unit.Instance(), NSMakeSize(0, 0)) : nullptr;
  if (!view) {
    error = "the plug-in's editor did not open";
    return false;
  }
  // Kept alive while it sits in the window. This is balanced by the release after
  // removeFromSuperview.
  view->retain();
  const NSRect frame = view->frame();
  NSWindow window(NSMakeRect(0, 0, frame.size.width, frame.size.height), "preset");
  window.setContentView(view);
  window.makeKeyAndOrderFront();
  // A hang of the editor's workers is said as such, not as a missing menu.
  bool hung = !SettleEditorJobs();

  // Each menu button in turn, until one offers "Open...".
  ScriptedResponder& answers = NSApplication::scriptedResponder();
  // Queued before any click, so an open panel the editor raises is answered with this file.
  answers.pushPanelPath(file);
  bool opened = false;
  for (const NSAccessibilityElement& e : view->accessibilityChildren()) {
    if (hung) break;
    if (e.role != "AXMenuButton") continue;
    SWELL_ClearShownMenus();
    // Queued before the click so that the pop-up picks "Open..." if it lists it. SWELL_ShownMenus
    // then reports whether the choice was taken.
    SWELL_QueueMenuChoice("Open...");
    // Clicks the centre of the button. For example, origin (10, 20) with size (30, 16) gives (25,
    // 28).
    const NSPoint at = NSMakePoint(e.frame.origin.x + e.frame.size.width / 2, e.frame.origin.y + e.frame.size.height / 2);
    window.postMouse(NSLeftMouseDown, at);
    window.postMouse(NSLeftMouseUp, at);
    NSRunLoop::mainRunLoop()->runOnce();
    hung = !SettleEditorJobs();
    const auto shown = SWELL_ShownMenus();
    // Only the most recently shown menu counts. A nonzero result means the queued "Open..." was
    // chosen.
    if (!shown.empty() && shown.back().result != 0) {
      opened = true;
      break;
    }
  }
  bool ok = false;
  if (hung) {
    error = "the plug-in's editor was still busy after " + std::to_string(int(kHangSeconds)) + " s (hung?)";
  } else if (!opened) {
    error = "the plug-in's editor offers no \"Open...\" in its menus";
  } else {
    const ModalRequest* panel = nullptr;
    std::string message;
    const std::vector<ModalRequest> requests = answers.requests();
    // Only the first open panel and the first non-empty alert message are used.
    for (const ModalRequest& q : requests) {
      if (q.kind == ModalRequest::kOpenPanel && !panel) panel = &q;
      if (q.kind == ModalRequest::kAlert && message.empty()) message = q.message;
    }
    if (!message.empty()) {
      error = message;
    } else if (!panel) {
      error = "the plug-in asked for no file";
    } else if (!NSOpenPanel::offers(file, panel->fileTypes)) {
      // A person could not pick it there either.
      error = "the plug-in's open panel offers only files of the types";
      for (const std::string& t : panel->fileTypes) error += " " + t;
    } else {
      ok = true;
    }
  }
  // Runs on every path after the view opened. A hang after closing only turns a success into an
  // error, because an earlier error already explains the failure.
  view->removeFromSuperview();
  view->release();
  if (!SettleEditorJobs() && ok) {
    error =
        "the plug-in's editor was still busy " + std::to_string(int(kHangSeconds)) + " s after it closed (hung?)";
    ok = false;
  }
  return ok;
}

}  // namespace kzhost
