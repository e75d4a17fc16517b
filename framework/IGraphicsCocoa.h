#pragma once
// The editor's Cocoa view and the AudioUnit view factory.
//
// The view shows the editor's back buffer, asks the editor for dirty areas
// at its frame rate, turns mouse and wheel events into editor calls and
// hosts the typed-value prompts and the file and folder panels. The factory
// is the class a host creates by the name of the unit's CocoaUI property.
//
// Each bundle names both classes once with IPLUG_COCOA_VIEW_CLASSES: the
// factory "<Name>_View" (description "<Name> View") and the view
// "IGraphicsCocoa_<Maker><Name>".

#include <string>

#include "IGraphicsStructs.h"
#include "cocoa/AUCocoaUIBase.h"
#include "cocoa/AppKit.h"

class IGraphicsMac;
class IParam;
class IPlugBase;

// IMouseMod from an event: L for the left button, R for the right one or
// with Command held, S Shift, C Control, A Option.
IMouseMod GetMouseMod(NSEvent* event, bool rightButton);

class IGraphicsCocoa : public NSView, public NSTextFieldDelegate
{
public:
  // initWithIGraphics: linked to the editor, with the redraw timer running.
  explicit IGraphicsCocoa(IGraphicsMac* graphics);
  // init: linked to nothing, no timer.
  IGraphicsCocoa();
  ~IGraphicsCocoa() override;

  std::string description() const override;
  bool isOpaque() override { return mGraphics != nullptr; }
  bool acceptsFirstResponder() override { return true; }
  bool acceptsFirstMouse(NSEvent*) override { return true; }
  void viewDidMoveToWindow() override;
  void removeFromSuperview() override;
  void drawRect(NSRect rect) override;

  void mouseDown(NSEvent* e) override;
  void rightMouseDown(NSEvent* e) override;
  void mouseUp(NSEvent* e) override;
  void rightMouseUp(NSEvent* e) override;
  void mouseDragged(NSEvent* e) override;
  void rightMouseDragged(NSEvent* e) override;
  void mouseMoved(NSEvent* e) override;
  void scrollWheel(NSEvent* e) override;
  // The controls that name a role, visible ones only.
  std::vector<NSAccessibilityElement> accessibilityChildren() const override;

  void controlTextDidEndEditing(NSObject* field) override;
  // Escape in the prompt: it closes and the value stays as it was.
  bool controlTextDoCommand(NSObject* field, const std::string& selector) override;

  static void dummy();
  void killTimer();
  void reactivate();
  void onTimer(NSTimer* timer);
  // Ends the open prompt; its text is applied unless `apply` is false.
  void EndUserEdit(bool apply = true);
  // box in editor coordinates; param null for a control's own text.
  void MakeInputPrompt(IRECT* box, IParam* param, const char* text, bool editable, bool secure);
  // Each answers whether the user chose something (then result holds it).
  bool showNSOpenSavePanel(std::string* result, int action, const char* dir, const char* extensions);
  bool showNSFolderPanel(std::string* result, const char* dir, const char* title);
  void getMouseXY(NSEvent* e, int* x, int* y);

  IRECT ToEditorRect(NSRect r) const;
  NSRect ToCocoaRect(const IRECT& r) const;

  IGraphicsMac* mGraphics = nullptr;  // null once detached
  NSTimer* mTimer = nullptr;
  NSTextField* mTextField = nullptr;  // the open prompt (a subview)

private:
  int EditorHeight() const;
};

// The view factory of one bundle.
class IPlugCocoaViewFactory : public NSObject, public AUCocoaUIBase
{
public:
  // mPlug := null
  explicit IPlugCocoaViewFactory(const std::string& name);
  unsigned interfaceVersion() override { return 0; }
  NSView* uiViewForAudioUnit(void* audioUnit, NSSize preferredSize) override;
  std::string description() const override { return mName + " View"; }
  void* protocolInterface(const char* protocolName) override;

  IPlugBase* mPlug = nullptr;

private:
  std::string mName;
};

// Registers the bundle's two classes while it is loaded.
class IPlugCocoaViewClasses
{
public:
  IPlugCocoaViewClasses(const char* name, const char* makerInitials);

private:
  NSClassRegistration mFactory;
  NSClassRegistration mView;
};

// The name the editor view class has in this bundle.
const std::string& CocoaViewClassName();

// The plug-in object behind an AudioUnit (its instance storage).
IPlugBase* PlugOfAudioUnit(void* audioUnit);

#define IPLUG_COCOA_VIEW_CLASSES(NAME, MAKER) \
  static IPlugCocoaViewClasses sIPlugCocoaViewClasses_##NAME(#NAME, #MAKER)
