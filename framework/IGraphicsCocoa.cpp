/*
 * Shows the editor in a Cocoa view and passes user input back to it. A view built with an editor
 * takes the editor's size and runs a repeating timer at the editor's frame rate; each tick asks
 * for a dirty rectangle and marks it for redisplay, and drawRect then has the editor paint that
 * area. Mouse and wheel events are flipped from Cocoa's bottom-left origin to the editor's
 * top-left one and sent with their modifiers. At most one text prompt is open at a time, held in
 * mTextField until EndUserEdit. Once removeFromSuperview clears mGraphics, every handler returns
 * early.
 */
#include "IGraphicsCocoa.h"

#include <cmath>

#include "IControl.h"
#include "IGraphicsMac.h"
#include "IParam.h"
#include "IPlugBase.h"
#include "audiounit/Components.h"

namespace {
// A function-local static. IPlugCocoaViewClasses overwrites it at registration, and description
// and CocoaViewClassName read it from here.
std::string& ViewClassName()
{
  static std::string name = "IGraphicsCocoa";
  return name;
}
}  // namespace

const std::string& CocoaViewClassName() { return ViewClassName(); }

IMouseMod GetMouseMod(NSEvent* e, bool right)
{
  // A null event gives no modifier flags, so only the button flags are set.
  const unsigned long f = e ? e->modifierFlags() : 0;
  // The left flag is the opposite of `right`, and Command also sets the right flag, so a
  // Command-click reaches the editor as a right click.
  return IMouseMod(!right, right || (f & NSCommandKeyMask), f & NSShiftKeyMask, f & NSControlKeyMask,
                   f & NSAlternateKeyMask);
}

// ---- creation ----
IGraphicsCocoa::IGraphicsCocoa(IGraphicsMac* graphics)
{
  // Lets the platform know threads are about; the thread ends at once.
  NSThread::detachNewThread(&IGraphicsCocoa::dummy);
  mGraphics = graphics;
  mTextField = nullptr;
  setFrame(NSMakeRect(0, 0, graphics->Width(), graphics->Height()));
  // A non-positive FPS falls back to 24, so the interval is 1/24 s, about 41.7 ms; an FPS of 30
  // gives about 33.3 ms.
  const double fps = graphics->FPS() > 0 ? graphics->FPS() : 24;
  // The timer holds this view until killTimer.
  mTimer = NSTimer::timerWithTimeInterval(1.0 / fps, this, [this](NSTimer* t) { onTimer(t); }, true);
  // The common modes keep the timer firing while the run loop is in event tracking, such as during
  // a drag.
  NSRunLoop::currentRunLoop()->addTimer(mTimer, NSRunLoopCommonModes);
}

IGraphicsCocoa::IGraphicsCocoa() = default;

IGraphicsCocoa::~IGraphicsCocoa()
{
  if (mTimer)
  {
    // Invalidated before release so the run loop stops calling onTimer on this view.
    mTimer->invalidate();
    mTimer->release();
  }
}

std::string IGraphicsCocoa::description() const { return ViewClassName(); }

void IGraphicsCocoa::dummy()
{
  // The detached thread gets its own autorelease pool, which is dropped straight away.
  auto* pool = new NSAutoreleasePool;
  pool->release();
}

void IGraphicsCocoa::killTimer()
{
  if (!mTimer) return;
  NSTimer* t = mTimer;
  // Cleared before invalidating, so a tick already under way sees timer != mTimer in onTimer and
  // does nothing.
  mTimer = nullptr;
  t->invalidate();  // drops the timer's hold on this view
  t->release();
}

void IGraphicsCocoa::viewDidMoveToWindow()
{
  if (NSWindow* w = window())
  {
    w->makeFirstResponder(this);
    // Without this, the window would not send mouseMoved and the editor would get no hover events.
    w->setAcceptsMouseMovedEvents(true);
  }
  else if (mGraphics)
  {
    // Out of its window (closed or destroyed): no release will come.
    mGraphics->EndMouseActions();
  }
}

void IGraphicsCocoa::reactivate()
{
  if (NSWindow* w = window()) w->makeFirstResponder(this);
}

void IGraphicsCocoa::removeFromSuperview()
{
  // Keeps the view alive until this method returns, whatever CloseWindow releases.
  NSRef<IGraphicsCocoa> keep = NSRef<IGraphicsCocoa>::retain(this);
  if (IGraphicsMac* g = mGraphics)
  {
    // Cleared before CloseWindow, so any reentrant call finds no editor and does not close it a
    // second time.
    mGraphics = nullptr;
    g->CloseWindow();
  }
  // The view also leaves the host's window.
  NSView::removeFromSuperview();
}

// ---- coordinates ----
int IGraphicsCocoa::EditorHeight() const { return mGraphics ? mGraphics->Height() : (int)bounds().size.height; }

IRECT IGraphicsCocoa::ToEditorRect(NSRect r) const
{
  // The editor's height while linked; once detached, the view's own bounds height.
  const int H = EditorHeight();
  const int x = (int)r.origin.x, y = (int)r.origin.y, w = (int)r.size.width, h = (int)r.size.height;
  // With H = 300, a Cocoa rect at y = 50 and height 20 becomes top 230 and bottom 250.
  return IRECT(x, H - y - h, x + w, H - y);
}

NSRect IGraphicsCocoa::ToCocoaRect(const IRECT& r) const
{
  const int H = EditorHeight();
  // The inverse of ToEditorRect: with H = 300, T = 230 and B = 250 give y = 50 and height 20.
  return NSMakeRect(r.L, H - r.B, r.R - r.L, r.B - r.T);
}

void IGraphicsCocoa::getMouseXY(NSEvent* e, int* x, int* y)
{
  // A null view converts from window coordinates.
  const NSPoint p = convertPoint(e->locationInWindow(), nullptr);
  *x = (int)p.x;
  *y = EditorHeight() - (int)p.y;
}

// ---- redraw ----
void IGraphicsCocoa::onTimer(NSTimer* timer)
{
  // Ignores ticks from a timer that is no longer current, and any tick once the view is detached.
  if (timer != mTimer || !mGraphics) return;
  IRECT r;
  // Only the area the editor reports as dirty is invalidated; if nothing is dirty, nothing is
  // redrawn.
  if (mGraphics->IsDirty(&r)) setNeedsDisplayInRect(ToCocoaRect(r));
}

void IGraphicsCocoa::drawRect(NSRect rect)
{
  if (!mGraphics) return;
  IRECT r = ToEditorRect(rect);
  mGraphics->Draw(&r);
}

// ---- mouse ----
#define KZ_VIEW_EVENT_PROLOGUE                                      \
  if (!mGraphics) return;                                           \
  NSRef<IGraphicsCocoa> keep = NSRef<IGraphicsCocoa>::retain(this); \
  int x, y;                                                         \
  getMouseXY(e, &x, &y)

void IGraphicsCocoa::mouseDown(NSEvent* e)
{
  // The prologue retains the view, so it outlives the handler even if the editor closes it during
  // the call.
  KZ_VIEW_EVENT_PROLOGUE;
  NSView::mouseDown(e);
  // Checked again because mGraphics may have been cleared during the base call.
  if (!mGraphics) return;
  IMouseMod mod = GetMouseMod(e, false);
  // Any click count above one, such as a triple click, is reported as a double click.
  if (e->clickCount() > 1)
    mGraphics->OnMouseDblClick(x, y, &mod);
  else
    mGraphics->OnMouseDown(x, y, &mod);
}

void IGraphicsCocoa::rightMouseDown(NSEvent* e)
{
  KZ_VIEW_EVENT_PROLOGUE;
  // A right click ends an open prompt first and applies its text.
  if (mTextField) EndUserEdit();
  NSView::rightMouseDown(e);
  if (!mGraphics) return;
  IMouseMod mod = GetMouseMod(e, true);
  if (e->clickCount() > 1)
    mGraphics->OnMouseDblClick(x, y, &mod);
  else
    mGraphics->OnMouseDown(x, y, &mod);
}

void IGraphicsCocoa::mouseUp(NSEvent* e)
{
  KZ_VIEW_EVENT_PROLOGUE;
  IMouseMod mod = GetMouseMod(e, false);
  mGraphics->OnMouseUp(x, y, &mod);
  // Taking the focus back would end a prompt that this click (a
  // Command-click) has just opened.
  if (!mTextField) reactivate();
}

void IGraphicsCocoa::rightMouseUp(NSEvent* e)
{
  KZ_VIEW_EVENT_PROLOGUE;
  IMouseMod mod = GetMouseMod(e, true);
  mGraphics->OnMouseUp(x, y, &mod);
}

void IGraphicsCocoa::mouseDragged(NSEvent* e)
{
  KZ_VIEW_EVENT_PROLOGUE;
  IMouseMod mod = GetMouseMod(e, false);
  mGraphics->OnMouseDrag(x, y, &mod);
}

void IGraphicsCocoa::rightMouseDragged(NSEvent* e)
{
  KZ_VIEW_EVENT_PROLOGUE;
  IMouseMod mod = GetMouseMod(e, true);
  mGraphics->OnMouseDrag(x, y, &mod);
}

void IGraphicsCocoa::mouseMoved(NSEvent* e)
{
  // Moves with the left Command key held are not reported as hovers.
  if (!mGraphics || (e->modifierFlags() & NSDeviceLeftCommandKeyMask)) return;
  KZ_VIEW_EVENT_PROLOGUE;
  IMouseMod mod = GetMouseMod(e, false);
  mGraphics->OnMouseOver(x, y, &mod);
}

void IGraphicsCocoa::scrollWheel(NSEvent* e)
{
  KZ_VIEW_EVENT_PROLOGUE;
  const double dy = e->deltaY();
  int d;
  // Fractional deltas become one whole step away from zero, and larger ones are truncated: 0.3
  // gives 1, -0.7 gives -1, 2.9 gives 2.
  if (dy > 0 && dy < 1)
    d = 1;
  else if (dy < 0 && dy > -1)
    d = -1;
  else
    d = (int)dy;
  IMouseMod mod = GetMouseMod(e, false);
  mGraphics->OnMouseWheel(x, y, &mod, d);
}
#undef KZ_VIEW_EVENT_PROLOGUE

// ---- prompts ----
void IGraphicsCocoa::controlTextDidEndEditing(NSObject*) { EndUserEdit(); }

bool IGraphicsCocoa::controlTextDoCommand(NSObject* field, const std::string& selector)
{
  // Handles only cancelOperation: (Escape) from the current prompt; anything else returns false,
  // and the field deals with it itself.
  if (selector != "cancelOperation:" || !mTextField || field != mTextField) return false;
  EndUserEdit(false);
  return true;
}

void IGraphicsCocoa::EndUserEdit(bool apply)
{
  // Retained because the editor calls below may remove the view.
  NSRef<IGraphicsCocoa> keep = NSRef<IGraphicsCocoa>::retain(this);
  if (NSTextField* field = mTextField)
  {
    // Forgotten before anything else: giving the focus back ends the
    // field's editing again, and that must not apply the text twice.
    mTextField = nullptr;
    // Keeps the field alive until its removeFromSuperview below has finished.
    NSRef<NSTextField> hold = NSRef<NSTextField>::retain(field);
    // With the delegate gone, the field's later end of editing no longer calls back here.
    field->setDelegate(nullptr);
    const std::string text = field->stringValue();
    if (mGraphics && apply) mGraphics->SetFromStringAfterPrompt(text.c_str());
    if (NSWindow* w = window()) w->makeFirstResponder(this);
    field->removeFromSuperview();
  }
  // This line and the next run even when no prompt was open.
  reactivate();
  if (mGraphics) mGraphics->EndUserEdit();
}

void IGraphicsCocoa::MakeInputPrompt(IRECT* box, IParam* param, const char* text, bool editable, bool secure)
{
  // A request while a prompt is open is ignored, as is one with a null box.
  if (mTextField || !box) return;
  const NSRect frame = ToCocoaRect(*box);
  const std::string value = text ? text : "";
  NSTextField* field;
  // Parameters with display texts get a combo box listing them instead of a plain field.
  if (param && param->GetNDisplayTexts() > 0)
  {
    auto* combo = new NSComboBox(frame);
    double lo = 0, hi = 0;
    param->GetBounds(&lo, &hi);
    int emptyAt = -1;
    const bool hasEmpty = param->MapDisplayText("", &emptyAt);
    // Every integer between the bounds is tried; bounds 0 to 3 give at most four items.
    for (int v = (int)lo; v <= (int)hi; ++v)
    {
      // An empty text is a display text too (not a missing one).
      const char* t = param->GetDisplayText(v);
      // An empty text is skipped unless MapDisplayText maps "" to exactly this value.
      if (!t[0] && !(hasEmpty && emptyAt == v)) continue;
      combo->addItemWithObjectValue(t);
      // The item matching the current text is selected; it is the one just added, at index count
      // minus one.
      if (value == t) combo->selectItemAtIndex(combo->numberOfItems() - 1);
    }
    field = combo;
  }
  else
  {
    field = secure ? new NSSecureTextField(frame) : new NSTextField(frame);
    if (!editable)
    {
      field->setEditable(false);
      // A read-only prompt stays selectable so its text can still be copied.
      field->setSelectable(true);
    }
  }
  field->setStringValue(value);
  field->setDelegate(this);
  addSubview(field);
  // After addSubview the view's reference keeps the field alive; mTextField does not own it.
  field->release();  // the view holds it
  mTextField = field;
  if (NSWindow* w = window()) w->makeFirstResponder(field);
}

// ---- panels ----
bool IGraphicsCocoa::showNSOpenSavePanel(std::string* result, int action, const char* dir, const char* extensions)
{
  bool chosen = false;
  // The pool is released after the try block, whether the panel returns normally or throws.
  NSAutoreleasePool* pool = new NSAutoreleasePool;
  try
  {
    // Action 1 is a save panel; any other value gives an open panel.
    NSRef<NSSavePanel> panel =
      NSRef<NSSavePanel>::adopt(action == 1 ? NSSavePanel::savePanel() : NSOpenPanel::openPanel());
    if (dir && dir[0]) panel->setDirectory(dir);
    if (extensions && extensions[0])
    {
      std::vector<std::string> types;
      std::string all(extensions);
      size_t start = 0;
      // Splits on single spaces: "wav aif" gives {"wav", "aif"}, and two spaces in a row give an
      // empty entry.
      for (size_t sp; (sp = all.find(' ', start)) != std::string::npos; start = sp + 1)
        types.push_back(all.substr(start, sp - start));
      types.push_back(all.substr(start));
      panel->setAllowedFileTypes(types);
    }
    const int r = action == 1 ? panel->runModal() : static_cast<NSOpenPanel*>(panel.get())->runModal();
    if (r == NSModalResponseOK)
    {
      *result = panel->path();
      chosen = true;
    }
  }
  catch (...)
  {
    // Any exception counts as nothing chosen.
    chosen = false;
  }
  pool->release();
  return chosen;
}

bool IGraphicsCocoa::showNSFolderPanel(std::string* result, const char* dir, const char* title)
{
  bool chosen = false;
  NSAutoreleasePool* pool = new NSAutoreleasePool;
  try
  {
    NSRef<NSOpenPanel> panel = NSRef<NSOpenPanel>::adopt(NSOpenPanel::openPanel());
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    panel->setAllowsMultipleSelection(false);
    // A null title becomes an empty one.
    panel->setTitle(title ? title : "");
    if (dir && dir[0]) panel->setDirectory(dir);
    if (panel->runModal() == NSModalResponseOK)
    {
      *result = panel->path();
      chosen = true;
    }
  }
  catch (...)
  {
    chosen = false;
  }
  pool->release();
  return chosen;
}

// ---- the factory ----
IPlugCocoaViewFactory::IPlugCocoaViewFactory(const std::string& name) : mName(name) {}

void* IPlugCocoaViewFactory::protocolInterface(const char* protocolName)
{
  // Answers only the AUCocoaUIBase protocol itself and leaves every other name to NSObject.
  if (protocolName && std::string(protocolName) == AUCocoaUIBase::kProtocolName)
    return static_cast<AUCocoaUIBase*>(this);
  return NSObject::protocolInterface(protocolName);
}

NSView* IPlugCocoaViewFactory::uiViewForAudioUnit(void* audioUnit, NSSize)
{
  mPlug = PlugOfAudioUnit(audioUnit);
  // Gives the host no view when the handle maps to no plug-in or the plug-in has no GUI.
  if (!mPlug || !mPlug->GetGUI()) return nullptr;
  // The view always has the editor's own size.
  auto* view = static_cast<NSView*>(mPlug->GetGUI()->OpenWindow(nullptr));
  // Called after OpenWindow has built the view.
  mPlug->OnGUIOpen();
  return view;
}

// With name "Gain" and maker "Xy", this registers "Gain_View" and "IGraphicsCocoa_XyGain".
IPlugCocoaViewClasses::IPlugCocoaViewClasses(const char* name, const char* makerInitials)
  : mFactory(std::string(name) + "_View",
             [n = std::string(name)] { return static_cast<NSObject*>(new IPlugCocoaViewFactory(n)); }),
    mView(std::string("IGraphicsCocoa_") + makerInitials + name,
          [] { return static_cast<NSObject*>(new IGraphicsCocoa()); })
{
  // Makes description report the name the view class was registered under.
  ViewClassName() = std::string("IGraphicsCocoa_") + makerInitials + name;
}

std::vector<NSAccessibilityElement> IGraphicsCocoa::accessibilityChildren() const
{
  std::vector<NSAccessibilityElement> out;
  if (!mGraphics) return out;
  // Flips using the view's frame height, not the editor's: with a height of 300, a control with T
  // = 10 and B = 40 gets y = 260.
  const double height = frame().size.height;
  for (int i = 0; i < mGraphics->NControls(); ++i)
  {
    IControl* c = mGraphics->GetControl(i);
    const char* role = c ? c->AccessibilityRole() : nullptr;
    // Skips null controls, controls with no role and hidden controls.
    if (!role || c->IsHidden()) continue;
    const IRECT* r = c->GetRECT();
    // Editor pixels (top left) into the view's coordinates (bottom left).
    out.push_back({role, NSMakeRect(r->L, height - r->B, r->R - r->L, r->B - r->T)});
  }
  return out;
}
