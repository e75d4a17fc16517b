// The AppKit part of our window layer: events with their modifier masks,
// the responder chain, views and windows (first responder, mouse tracking,
// dirty areas and the display pass), graphics contexts over Core Graphics
// bitmaps, fonts and string drawing (FreeType faces found through
// fontconfig), text fields, alerts, panels, the workspace opener, the
// screen and the cursor.
//
// Two back ends show windows: headless (the default: a window is its
// framebuffer) and X11 (a real window, redrawn from the framebuffer after
// each run-loop pass that drew, with mouse, wheel and keys mapped to
// events). Every drawing method runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cocoa/Foundation.h"
#include "cocoa/Responder.h"
#include "coregraphics/CoreGraphics.h"

class NSView;
class NSWindow;

// ---- events ----
enum NSEventType {
  NSLeftMouseDown = 1,
  NSLeftMouseUp = 2,
  NSRightMouseDown = 3,
  NSRightMouseUp = 4,
  NSMouseMoved = 5,
  NSLeftMouseDragged = 6,
  NSRightMouseDragged = 7,
  NSKeyDown = 10,
  NSKeyUp = 11,
  NSScrollWheel = 22,
};

// Device-independent modifier flags, and the device-dependent bit of the
// left Command key.
enum : unsigned long {
  NSAlphaShiftKeyMask = 1ul << 16,
  NSShiftKeyMask = 1ul << 17,
  NSControlKeyMask = 1ul << 18,
  NSAlternateKeyMask = 1ul << 19,
  NSCommandKeyMask = 1ul << 20,
  NSDeviceIndependentModifierFlagsMask = 0xffff0000ul,
  NSDeviceLeftCommandKeyMask = 0x8ul,
};

// Virtual key codes of the keys the layer itself acts on.
enum : unsigned short {
  kVK_Return = 36,
  kVK_Tab = 48,
  kVK_Delete = 51,
  kVK_Escape = 53,
  kVK_ANSI_KeypadEnter = 76,
  kVK_DownArrow = 125,
  kVK_UpArrow = 126,
  kVK_Other = 0xffff,
};

class KZ_COCOA_API NSEvent {
 public:
  static NSEvent mouseEvent(NSEventType type, NSPoint locationInWindow, unsigned long modifierFlags,
                            int clickCount, NSWindow* window);
  static NSEvent scrollEvent(NSPoint locationInWindow, double deltaX, double deltaY,
                             unsigned long modifierFlags, NSWindow* window);
  static NSEvent keyEvent(NSEventType type, unsigned short keyCode, const std::string& characters,
                          unsigned long modifierFlags, NSWindow* window);

  NSEventType type() const { return mType; }
  NSPoint locationInWindow() const { return mLocation; }
  unsigned long modifierFlags() const { return mFlags; }
  int clickCount() const { return mClicks; }
  double deltaX() const { return mDeltaX; }
  double deltaY() const { return mDeltaY; }
  unsigned short keyCode() const { return mKeyCode; }
  const std::string& characters() const { return mChars; }
  NSTimeInterval timestamp() const { return mTime; }
  NSWindow* window() const { return mWindow; }

  // The pointer in screen coordinates (origin bottom left of the main
  // screen); headless: where the last event or warp put it.
  static NSPoint mouseLocation();
  // Moves the pointer (the CGWarpMouseCursorPosition of this layer).
  static bool warpMouseLocation(NSPoint screenPoint);

 private:
  NSEventType mType = NSMouseMoved;
  NSPoint mLocation;
  unsigned long mFlags = 0;
  int mClicks = 0;
  double mDeltaX = 0, mDeltaY = 0;
  unsigned short mKeyCode = 0;
  std::string mChars;
  NSTimeInterval mTime = 0;
  NSWindow* mWindow = nullptr;
};

// ---- responders ----
// Unhandled events travel up the chain: view, superview, ..., window.
class KZ_COCOA_API NSResponder : public NSObject {
 public:
  virtual NSResponder* nextResponder() const { return nullptr; }
  virtual bool acceptsFirstResponder() { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

  virtual void mouseDown(NSEvent* e);
  virtual void rightMouseDown(NSEvent* e);
  virtual void mouseUp(NSEvent* e);
  virtual void rightMouseUp(NSEvent* e);
  virtual void mouseMoved(NSEvent* e);
  virtual void mouseDragged(NSEvent* e);
  virtual void rightMouseDragged(NSEvent* e);
  virtual void scrollWheel(NSEvent* e);
  virtual void keyDown(NSEvent* e);
  virtual void keyUp(NSEvent* e);
};

// ---- graphics context ----
class KZ_COCOA_API NSGraphicsContext : public NSObject {
 public:
  // A context over a Core Graphics context (retained). The flipped flag
  // tells drawing code where y = 0 is; it does not change the CTM.
  static NSGraphicsContext* graphicsContextWithGraphicsPort(CGContextRef port, bool flipped);
  ~NSGraphicsContext() override;
  // The calling thread's current context, or null.
  static NSGraphicsContext* currentContext();
  static void setCurrentContext(NSGraphicsContext* context);
  // Save and restore the current context and its port's graphics state.
  static void saveGraphicsState();
  static void restoreGraphicsState();

  CGContextRef graphicsPort() const { return mPort; }
  bool isFlipped() const { return mFlipped; }
  void setShouldAntialias(bool on);
  bool shouldAntialias() const;

 private:
  NSGraphicsContext() = default;
  CGContextRef mPort = nullptr;
  bool mFlipped = false;
};

// ---- fonts, colours, attributes, string drawing ----
struct KZ_COCOA_API NSColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  static NSColor colorWithCalibratedRed(double r, double g, double b, double a) {
    return NSColor{r, g, b, a};
  }
  bool operator==(const NSColor& o) const {
    return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
  }
};

enum NSTextAlignment {
  NSLeftTextAlignment = 0,
  NSRightTextAlignment = 1,
  NSCenterTextAlignment = 2,
};

// A face found through fontconfig (so "Arial" gives a metric-compatible
// face such as Liberation Sans) at a size in points (one point per pixel).
class KZ_COCOA_API NSFont : public NSObject {
 public:
  // Null when no face at all can be found.
  static NSFont* fontWithName(const std::string& name, double size);
  const std::string& fontName() const { return mName; }
  double pointSize() const { return mSize; }
  const std::string& file() const { return mFile; }
  int faceIndex() const { return mIndex; }
  // Line metrics in pixels.
  double ascender() const;
  double descender() const;
  double lineHeight() const;

 private:
  std::string mName, mFile;
  int mIndex = 0;
  double mSize = 12;
};

// The attribute dictionary of string drawing.
class KZ_COCOA_API NSTextAttributes : public NSObject {
 public:
  NSTextAttributes() = default;
  ~NSTextAttributes() override;
  void setFont(NSFont* font);  // retained
  NSFont* font() const { return mFont; }
  void setForegroundColor(NSColor c) { mColor = c; }
  NSColor foregroundColor() const { return mColor; }
  void setAlignment(NSTextAlignment a) { mAlignment = a; }
  NSTextAlignment alignment() const { return mAlignment; }

 private:
  NSFont* mFont = nullptr;
  NSColor mColor;
  NSTextAlignment mAlignment = NSLeftTextAlignment;
};

enum : unsigned { NSStringDrawingUsesLineFragmentOrigin = 1u << 0 };

// Draws UTF-8 text into the current graphics context: lines start at the
// top of the rectangle and wrap at its width (words, then characters);
// lines below the first are drawn only while they fit in its height.
// Glyphs are antialiased when the context says so, else one bit.
KZ_COCOA_API void NSStringDrawWithRect(const std::string& utf8, NSRect rect, unsigned options,
                                       const NSTextAttributes* attributes);
// Width of one line of text, in pixels.
KZ_COCOA_API double NSStringWidth(const std::string& utf8, const NSTextAttributes* attributes);

// ---- views ----
// A part of a view as assistive technologies (and scripting hosts) see it:
// its role ("AXMenuButton", ...) and frame in the view's coordinates.
struct NSAccessibilityElement {
  std::string role;
  NSRect frame;
};

class KZ_COCOA_API NSView : public NSResponder {
 public:
  explicit NSView(NSRect frame = NSRect{});
  ~NSView() override;

  NSRect frame() const { return mFrame; }
  NSRect bounds() const { return NSMakeRect(0, 0, mFrame.size.width, mFrame.size.height); }
  void setFrame(NSRect frame);
  void setFrameSize(NSSize size);
  void setFrameOrigin(NSPoint origin);

  NSView* superview() const { return mSuperview; }
  const std::vector<NSView*>& subviews() const { return mSubviews; }
  NSWindow* window() const { return mWindow; }
  // Retains the view (taking it from its old superview first).
  void addSubview(NSView* view);
  // Leaves the superview (which releases it) or the window it is the
  // content of.
  virtual void removeFromSuperview();

  virtual bool isOpaque() { return false; }
  virtual bool isFlipped() { return false; }
  virtual bool acceptsFirstMouse(NSEvent*) { return false; }
  virtual void viewDidMoveToWindow() {}
  virtual void drawRect(NSRect dirtyRect);

  void setNeedsDisplayInRect(NSRect rect);
  void setNeedsDisplay(bool needed);
  bool needsDisplay() const { return !NSIsEmptyRect(mInvalid); }
  NSRect invalidRect() const { return mInvalid; }

  // From the coordinates of another view of the same window (null: the
  // window's) into this view's.
  NSPoint convertPoint(NSPoint p, NSView* fromView) const;
  NSRect convertRectToWindow(NSRect r) const;
  // The deepest view under a point given in the superview's coordinates.
  virtual NSView* hitTest(NSPoint pointInSuperview);
  // The parts of a view drawn as one (an editor of bitmaps) that act alone.
  virtual std::vector<NSAccessibilityElement> accessibilityChildren() const { return {}; }

  NSResponder* nextResponder() const override;

 protected:
  friend class NSWindow;
  void setWindowRecursive(NSWindow* w);
  void clearInvalidRecursive();

 private:
  NSRect mFrame;
  NSView* mSuperview = nullptr;
  std::vector<NSView*> mSubviews;
  NSWindow* mWindow = nullptr;
  NSRect mInvalid;
};

// ---- windows ----
class WindowSurface;

class KZ_COCOA_API NSWindow : public NSResponder {
 public:
  // A window whose content area has the given size; it shows nothing until
  // makeKeyAndOrderFront.
  NSWindow(NSRect contentRect, const std::string& title);
  ~NSWindow() override;

  // Retains the view and sizes it to the content area.
  void setContentView(NSView* view);
  NSView* contentView() const { return mContent; }
  void setTitle(const std::string& title);
  const std::string& title() const { return mTitle; }
  NSRect frame() const { return mFrame; }  // on screen
  void setFrameOrigin(NSPoint screenOrigin);
  NSPoint convertBaseToScreen(NSPoint p) const;
  NSPoint convertScreenToBase(NSPoint p) const;

  bool makeFirstResponder(NSResponder* responder);
  NSResponder* firstResponder() const { return mFirstResponder; }
  void setAcceptsMouseMovedEvents(bool on) { mMouseMoved = on; }
  bool acceptsMouseMovedEvents() const { return mMouseMoved; }

  // Shows the window with the application's back end (an X11 window when
  // that back end is chosen and a display is there).
  void makeKeyAndOrderFront();
  bool isVisible() const { return mVisible; }
  bool isOnScreen() const;  // a real window is showing it
  void orderOut();
  // Hides the window and drops the content view; called when a person closes
  // the X11 window too (after the close handler).
  void close();
  void setCloseHandler(std::function<void()> handler) { mOnClose = std::move(handler); }

  // Dispatch as Cocoa does: a press goes to the view under the pointer and
  // its drags and release to the same view; moves go to the first responder
  // while the window accepts them; the wheel to the view under the pointer;
  // keys to the first responder.
  void sendEvent(NSEvent* event);
  // Scripting: events at a point of the window (Cocoa coordinates). Presses
  // get their click count from the clock: one within the double-click
  // interval and 4 pixels of the last press of the same button counts on.
  void postMouse(NSEventType type, NSPoint location, unsigned long flags = 0);
  void postScroll(NSPoint location, double deltaY, unsigned long flags = 0);
  // Key events for each character of UTF-8 text; "\n" is Return, "\x1b"
  // Escape.
  void typeText(const std::string& utf8);
  void postKey(unsigned short keyCode, const std::string& characters, unsigned long flags = 0);
  static double doubleClickInterval() { return 0.5; }

  // Draws every view with an invalid area into the framebuffer and shows the
  // result; the application calls it after each run-loop pass.
  void displayIfNeeded();
  void display();  // everything

  // The framebuffer: 0xAARRGGBB words, rows top down.
  int width() const { return mWidth; }
  int height() const { return mHeight; }
  const uint32_t* pixels() const { return mPixels.data(); }
  uint32_t pixel(int x, int y) const;
  // Writes the framebuffer as an RGB PNG (UTF-8 path); false on failure.
  bool writePNG(const std::string& path) const;
  // Reads the showing real window's pixels back (X11 only); false headless.
  bool readScreenPixels(std::vector<uint32_t>& out) const;
  // The real window's id on its display (an X11 Window), 0 headless.
  unsigned long nativeWindowId() const;

  // Counters for tests: display passes that drew, and the union of the last
  // pass's areas (window coordinates).
  int displayCount() const { return mDisplayCount; }
  NSRect lastDisplayedRect() const { return mLastDisplayed; }
  // Keys and other events no responder took.
  void setUnhandledEventHandler(std::function<void(NSEvent*)> h) { mUnhandled = std::move(h); }

  void mouseDown(NSEvent* e) override;
  void keyDown(NSEvent* e) override;
  void keyUp(NSEvent* e) override;

  // Called by the back end when a person closes the real window.
  void surfaceClosed();

 private:
  friend class NSView;
  void drawView(NSView* v, NSRect dirtyInWindow, CGContextRef cg);
  NSView* hitTestWindow(NSPoint p);

  std::string mTitle;
  NSRect mFrame;
  int mWidth = 0, mHeight = 0;
  std::vector<uint32_t> mPixels;
  CGContextRef mContext = nullptr;
  NSView* mContent = nullptr;
  NSResponder* mFirstResponder = nullptr;
  NSView* mMouseTarget = nullptr;  // retained between press and release
  bool mMouseMoved = false;
  bool mVisible = false;
  std::unique_ptr<WindowSurface> mSurface;
  std::function<void()> mOnClose;
  std::function<void(NSEvent*)> mUnhandled;
  int mDisplayCount = 0;
  NSRect mLastDisplayed;
  // Click counting.
  NSEventType mLastPressType = NSMouseMoved;
  NSPoint mLastPressAt;
  double mLastPressTime = -1e9;
  int mClickCount = 0;
  bool mLeftDown = false, mRightDown = false;
};

// ---- text fields ----
class KZ_COCOA_API NSTextFieldDelegate {
 public:
  virtual ~NSTextFieldDelegate();
  virtual void controlTextDidEndEditing(NSObject* field) = 0;
  // A key command in the field, by its Cocoa selector ("cancelOperation:"
  // for Escape); true when the delegate took it.
  virtual bool controlTextDoCommand(NSObject* /*field*/, const std::string& /*selector*/) { return false; }
};

// Editing ends (and the delegate is told once) on Return, Enter, Tab or when
// the field stops being first responder. Becoming first responder selects
// the whole text, so what is typed first replaces it; Escape goes to the
// delegate as "cancelOperation:".
class KZ_COCOA_API NSTextField : public NSView {
 public:
  explicit NSTextField(NSRect frame);
  const std::string& stringValue() const { return mText; }
  void setStringValue(const std::string& s);
  void setEditable(bool on) { mEditable = on; }
  bool isEditable() const { return mEditable; }
  void setSelectable(bool on) { mSelectable = on; }
  bool isSelectable() const { return mSelectable; }
  void setDelegate(NSTextFieldDelegate* d) { mDelegate = d; }  // not retained
  NSTextFieldDelegate* delegate() const { return mDelegate; }
  bool isEditing() const { return mEditing; }
  // The whole text is selected (one selection is all this field knows).
  bool hasSelectedText() const { return mAllSelected && !mText.empty(); }
  void selectText() { mAllSelected = true; setNeedsDisplay(true); }
  virtual bool isSecure() const { return false; }

  bool acceptsFirstResponder() override { return mEditable || mSelectable; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void mouseDown(NSEvent* e) override;
  void keyDown(NSEvent* e) override;
  void drawRect(NSRect dirtyRect) override;
  bool isOpaque() override { return true; }

 protected:
  void endEditing();
  virtual std::string displayText() const;

 private:
  std::string mText;
  bool mEditable = true, mSelectable = true, mEditing = false, mAllSelected = false;
  NSTextFieldDelegate* mDelegate = nullptr;
};

class KZ_COCOA_API NSSecureTextField : public NSTextField {
 public:
  using NSTextField::NSTextField;
  bool isSecure() const override { return true; }

 protected:
  std::string displayText() const override;
};

// A text field with a list of items; Up and Down step through them.
class KZ_COCOA_API NSComboBox : public NSTextField {
 public:
  using NSTextField::NSTextField;
  void addItemWithObjectValue(const std::string& item) { mItems.push_back(item); }
  int numberOfItems() const { return int(mItems.size()); }
  const std::string& itemObjectValueAtIndex(int i) const { return mItems.at(size_t(i)); }
  void selectItemAtIndex(int i);
  int indexOfSelectedItem() const { return mSelected; }
  void keyDown(NSEvent* e) override;
  void drawRect(NSRect dirtyRect) override;

 private:
  std::vector<std::string> mItems;
  int mSelected = -1;
};

// ---- alerts, panels, workspace ----
enum : int { NSAlertFirstButtonReturn = 1000, NSAlertSecondButtonReturn = 1001 };
enum NSAlertStyle { NSWarningAlertStyle = 0, NSInformationalAlertStyle = 1, NSCriticalAlertStyle = 2 };
enum : int { NSModalResponseCancel = 0, NSModalResponseOK = 1, NSFileHandlingPanelOKButton = 1 };

// Runs on any thread; the application's responder answers.
class KZ_COCOA_API NSAlert : public NSObject {
 public:
  void setMessageText(const std::string& s) { mMessage = s; }
  void setInformativeText(const std::string& s) { mInformative = s; }
  void addButtonWithTitle(const std::string& s) { mButtons.push_back(s); }
  void setAlertStyle(NSAlertStyle s) { mStyle = s; }
  void setIcon(const void*) {}
  // NSAlertFirstButtonReturn + the index of the button that ended it.
  int runModal();

 private:
  std::string mMessage, mInformative;
  std::vector<std::string> mButtons;
  NSAlertStyle mStyle = NSWarningAlertStyle;
};

class KZ_COCOA_API NSSavePanel : public NSObject {
 public:
  static NSSavePanel* savePanel() { return new NSSavePanel(ModalRequest::kSavePanel); }
  void setDirectory(const std::string& utf8) { mDirectory = utf8; }
  void setAllowedFileTypes(const std::vector<std::string>& types) { mTypes = types; }
  void setTitle(const std::string& s) { mTitle = s; }
  // NSModalResponseOK or NSModalResponseCancel.
  int runModal();
  // The chosen path (UTF-8), empty until OK.
  const std::string& path() const { return mPath; }

 protected:
  explicit NSSavePanel(ModalRequest::Kind kind) : mKind(kind) {}
  ModalRequest::Kind mKind;
  std::string mDirectory, mTitle, mPath;
  std::vector<std::string> mTypes;
};

class KZ_COCOA_API NSOpenPanel : public NSSavePanel {
 public:
  static NSOpenPanel* openPanel() { return new NSOpenPanel; }
  void setCanChooseFiles(bool on) { mFiles = on; }
  void setCanChooseDirectories(bool on) { mDirs = on; }
  void setAllowsMultipleSelection(bool on) { mMultiple = on; }
  int runModal();
  // Whether an open panel allowing these file types offers the file.
  static bool offers(const std::string& path, const std::vector<std::string>& fileTypes);

 private:
  NSOpenPanel() : NSSavePanel(ModalRequest::kOpenPanel) {}
  bool mFiles = true, mDirs = false, mMultiple = false;
};

class KZ_COCOA_API NSWorkspace {
 public:
  static NSWorkspace* sharedWorkspace();
  bool openURL(NSURL* url);
  bool openFile(const std::string& utf8Path);
};

// ---- screen and cursor ----
class KZ_COCOA_API NSScreen {
 public:
  // The main screen's frame in pixels (headless: 1920 x 1080).
  static NSRect mainScreenFrame();
};

class KZ_COCOA_API NSCursor {
 public:
  static void hide();
  static void unhide();
  static bool isHidden();
};

// ---- application ----
enum class NSBackendKind { kHeadless, kX11 };

class KZ_COCOA_API NSApplication {
 public:
  // The back end new windows use. X11 needs a display (DISPLAY); when there
  // is none, windows stay headless. The environment variable
  // KZ_WINDOW_BACKEND=x11 picks X11 at start.
  static void setBackend(NSBackendKind kind);
  static NSBackendKind backend();
  static bool x11Available();
  // The X11 connection was lost while windows were showing (the client
  // killed from outside); those windows got their close handlers.
  static bool x11ConnectionLost();
  // Who answers alerts, panels and URL opens (not owned; null restores the
  // scripted responder).
  static void setResponder(ModalResponder* responder);
  static ModalResponder* responder();
  static ScriptedResponder& scriptedResponder();
  // Windows shown at the moment.
  static std::vector<NSWindow*> windows();
};

// Makes the layer usable from a program that is no Cocoa application; true.
extern "C" KZ_COCOA_API bool NSApplicationLoad(void);
