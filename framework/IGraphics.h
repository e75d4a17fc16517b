#pragma once
// The editor of one plug-in instance, independent of any window system: its
// controls in drawing order, mouse routing, dirty tracking and redraw, the
// values between plug-in and controls, typed values, and pointer services.
//
// Drawing is implemented by IGraphicsLice; the window, text, dialog and
// resource operations by a platform backend deriving from it.

#include <string>
#include <vector>

#include "IGraphicsStructs.h"

class IPlugBase;
class IParam;
class IControl;

class IGraphics
{
public:
  enum EFileAction
  {
    kFileOpen = 0,
    kFileSave = 1,
  };

  // fps <= 0 gives 24 redraw checks per second.
  IGraphics(IPlugBase* plug, int width, int height, int fps = 0);
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- virtual operations, in table order ----
  // Creates the drawing surface; the plug-in base calls it when it attaches
  // the editor.
  virtual bool PrepDraw() = 0;
  // Shows the given part of the back buffer on the screen.
  virtual bool DrawScreen(IRECT* rect) = 0;
  virtual bool DrawBitmap(IBitmap* bitmap, IRECT* dest, int srcX, int srcY, const IChannelBlend* blend = nullptr) = 0;
  // angle in radians, clockwise; yOffset moves the rotation centre down.
  virtual bool DrawRotatedBitmap(IBitmap* bitmap, int destCX, int destCY, double angle, int yOffset = 0,
                                 const IChannelBlend* blend = nullptr) = 0;
  // angle in degrees.
  virtual bool DrawRotatedMask(IBitmap* base, IBitmap* mask, IBitmap* top, int x, int y, double angle,
                               const IChannelBlend* blend = nullptr) = 0;
  virtual bool DrawPoint(const IColor* color, float x, float y, const IChannelBlend* blend = nullptr,
                         bool antiAlias = false) = 0;
  // Writes one pixel without blending or clipping to the draw area.
  virtual bool ForcePixel(const IColor* color, int x, int y) = 0;
  virtual bool DrawLine(const IColor* color, float x1, float y1, float x2, float y2,
                        const IChannelBlend* blend = nullptr, bool antiAlias = false) = 0;
  // Angles in radians, 0 up, clockwise.
  virtual bool DrawArc(const IColor* color, float cx, float cy, float r, float minAngle, float maxAngle,
                       const IChannelBlend* blend = nullptr, bool antiAlias = false) = 0;
  virtual bool DrawCircle(const IColor* color, float cx, float cy, float r, const IChannelBlend* blend = nullptr,
                          bool antiAlias = false) = 0;
  virtual bool FillIRect(const IColor* color, IRECT* rect, const IChannelBlend* blend = nullptr) = 0;
  // Platform hook: text with the style in the rectangle, into the back buffer.
  virtual bool DrawIText(IText* text, const char* str, IRECT* rect) = 0;
  virtual IColor GetPoint(int x, int y) = 0;
  virtual void* GetData() = 0;
  virtual bool IsWindows() = 0;
  virtual bool IsCarbon() = 0;
  virtual bool IsCocoa() = 0;
  // Stores the size and releases the mouse capture; the controls stay (they
  // may be in use), and the plug-in is told through ResizeGraphics.
  virtual void Resize(int w, int h);
  virtual bool GetPosition(int& x, int& y) = 0;
  virtual bool WindowIsOpen();
  // Platform hooks for typed values: opens a prompt for the control (its
  // parameter's value, or with textMode the control's own text) and records
  // it in mPromptControl/mPromptParam; the typed text comes back through
  // SetFromStringAfterPrompt.
  virtual void PromptUserInput(IControl* control, IParam* param, bool textMode) = 0;
  virtual void CloseUserInput() = 0;
  virtual void HostPath(std::string* path) = 0;
  virtual void PluginPath(std::string* path) = 0;
  virtual void PluginPathAndName(std::string* path) = 0;
  // The chosen path, or empty when the user cancels or nothing can be shown.
  virtual void PromptForFile(std::string* fileName, EFileAction action = kFileOpen, const char* dir = nullptr,
                             const char* extensions = nullptr) = 0;
  virtual void PromptForFolder(const char* title, std::string* folder, const char* startDir = nullptr) = 0;
  virtual bool PromptForColor(IColor* color, const char* prompt = nullptr) = 0;
  virtual bool OpenURL(const char* url, const char* windowTitle = nullptr, const char* confirmMsg = nullptr,
                       const char* errMsgOnFailure = nullptr) = 0;
  virtual bool ShowMessage(const char* title, const char* text) = 0;
  // True when the user answers with the first button ("OK").
  virtual bool InputMessage(const char* title, const char* text) = 0;
  virtual void* CreateReleasePool() = 0;
  virtual void DoReleasePool(void* pool) = 0;
  virtual void ActivateWindow() = 0;
  virtual void* OpenWindow(void* parentView) = 0;
  virtual void* OpenWindow(void* window, void* control);
  virtual void CloseWindow() = 0;
  virtual void* GetWindow() = 0;
  virtual ~IGraphics();
  // The image of a resource, from the process-wide cache or loaded once.
  // An image that cannot be loaded gives an empty IBitmap (IsEmpty()).
  virtual IBitmap LoadIBitmap(int resourceId, const char* name, int nFrames = 1) = 0;
  virtual IBitmap ScaleBitmap(IBitmap* bitmap, int w, int h) = 0;
  virtual IBitmap CropBitmap(IBitmap* bitmap, IRECT* rect) = 0;
  // Loads the image and inserts a plain-copy bitmap control at index 0.
  // False (nothing inserted) once the control list is fixed.
  virtual bool AttachBackground(int resourceId, const char* name);
  virtual bool DrawVerticalLine(const IColor* color, int xi, int yLo, int yHi);
  virtual bool DrawHorizontalLine(const IColor* color, int yi, int xLo, int xHi);
  virtual void RetainBitmap(IBitmap* bitmap) = 0;
  virtual void ReleaseBitmap(IBitmap* bitmap) = 0;
  // Every pixel DrawIText may touch for a text in this rectangle: a backend
  // that places text outside it says so, so redraws clear that area too.
  virtual IRECT TextReach(const IText& /*style*/, const IRECT& rect) { return rect; }

  // ---- control list ----
  // Appends the control (the editor owns it from now on) and returns its
  // index. Once the plug-in base has attached the editor the list is fixed:
  // the control is deleted and -1 returned.
  int AttachControl(IControl* control);
  IControl* GetControl(int idx) const
  {
    return idx >= 0 && idx < (int)mControlList.size() ? mControlList[idx] : nullptr;
  }
  int NControls() const { return (int)mControlList.size(); }
  // The plug-in base fixes the list when it attaches the editor; from then
  // on it never changes, so the audio thread may read it without a lock.
  void FixControlList() { mControlListFixed = true; }
  bool ControlListFixed() const { return mControlListFixed; }
  void SetMouseOverTracking(bool track = true) { mTrackMouseOver = track; }

  // ---- events from the view; positions in editor pixels, origin top left ----
  void OnMouseDown(int x, int y, IMouseMod* mod);
  void OnMouseUp(int x, int y, IMouseMod* mod);
  void OnMouseDrag(int x, int y, IMouseMod* mod);
  bool OnMouseDblClick(int x, int y, IMouseMod* mod);
  bool OnMouseOver(int x, int y, IMouseMod* mod);
  void OnMouseOut();
  void OnMouseWheel(int x, int y, IMouseMod* mod, int delta);
  void OnKeyDown(int x, int y, int key);
  void OnGUIIdle();
  // Grows area (not reset first) to the bounding box of every dirty control.
  bool IsDirty(IRECT* area);
  bool Draw(IRECT* area);
  void SetFromStringAfterPrompt(const char* text);
  int GetMouseControlIdx(int x, int y);
  void ReleaseMouseCapture();
  // The view goes away: a press that will get no release ends here, and the
  // host hears the end of every gesture it began.
  void EndMouseActions();

  // ---- values between plug-in and controls ----
  void SetParameterFromPlug(int paramIdx, double value, bool normalized);
  // Safe from the audio thread: the list is fixed while the editor exists.
  void SetControlFromPlug(int controlIdx, double normalizedValue);
  void SetParameterFromGUI(int paramIdx, double normalizedValue);
  void ClampControl(int paramIdx, double lo, double hi, bool normalized);
  void GrayOutControl(int paramIdx, bool gray);
  void HideControl(int paramIdx, bool hide);
  void SetAllControlsDirty();
  void SetStrictDrawing(bool strict);

  // ---- pointer and cursor, in screen coordinates (origin bottom left, y up) ----
  bool GetMousePos(int* x, int* y);
  bool SetMousePos(int x, int y);
  void SetCursorVisible(bool visible);
  void GetPrimaryScreenSizeInPixels(int* w, int* h);

  // ---- drawing built on the virtual operations ----
  // One frame (counted from 1; 0 draws the first) of a film strip.
  bool DrawBitmap(IBitmap* bitmap, IRECT* dest, int frame = 1, const IChannelBlend* blend = nullptr);
  bool DrawRect(const IColor* color, IRECT* rect);
  bool DrawVerticalLine(const IColor* color, IRECT* rect, float x);
  bool DrawHorizontalLine(const IColor* color, IRECT* rect, float y);
  bool DrawRadialLine(const IColor* color, float cx, float cy, float angle, float rMin, float rMax,
                      const IChannelBlend* blend = nullptr, bool antiAlias = false);
  void DisplayControlValue(IControl*) {}

  // ---- readers ----
  IPlugBase* GetPlug() const { return mPlug; }
  int Width() const { return mEditorWidth; }
  int Height() const { return mEditorHeight; }
  int FPS() const { return mFrameRate; }
  const IRECT& GetDrawArea() const { return mDrawArea; }
  // True while Draw redraws the controls (mDrawArea is the area redrawn).
  bool InRedraw() const { return mInRedraw; }
  IControl* GetPromptControl() const { return mPromptControl; }
  IParam* GetPromptParam() const { return mPromptParam; }
  int GetCaptureIdx() const { return mCaptureIdx; }
  int GetMouseOverIdx() const { return mOverIdx; }
  int GetLastMouseX() const { return mLastMouseX; }
  int GetLastMouseY() const { return mLastMouseY; }

protected:
  void DrawControlsStrict(IRECT* area);
  void DrawControlsLoose();

  std::vector<IControl*> mControlList;
  IPlugBase* mPlug;
  IRECT mDrawArea;
  bool mInRedraw = false;
  IControl* mPromptControl = nullptr;
  IParam* mPromptParam = nullptr;
  int mEditorWidth, mEditorHeight;
  int mFrameRate;
  int mCaptureIdx = -1;
  int mOverIdx = -1;
  int mLastMouseX = 0, mLastMouseY = 0;
  bool mTrackMouseOver = false;
  bool mStrictDrawing = true;
  bool mDragStarted = false;
  // A press (or double click) is under way as one user action: the plug-in
  // base tells the host of the parameter pressed and of what the action
  // changes (IPlugBase::OpenGUIGesture).
  bool mGestureOpen = false;
  void BeginGesture(int paramIdx = -1);
  void EndGesture();
  template <class F>
  void InOwnGesture(F change);
  void* mSavedCursor = nullptr;
  bool mControlListFixed = false;
};
