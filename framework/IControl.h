#pragma once
// Editor controls: the control base and the framework's standard controls
// (bitmap, switches, knobs, text).
//
// Everything runs on the editor's thread except SetValueFromPlug, which the
// plug-in's meter update may call from the audio thread through
// IGraphics::SetControlFromPlug. The state that call touches (value, reset
// value, clamp range, dirty flags) is atomic.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "IGraphicsStructs.h"

class IPlugBase;
class IParam;
class IGraphics;
class ISubject;
class ITextControl;

class IObserver
{
public:
  virtual ~IObserver() = default;
  virtual void Notify(ISubject* subject) = 0;
};

class ISubject
{
public:
  ISubject() = default;
  ISubject(const ISubject&) = delete;
  ISubject& operator=(const ISubject&) = delete;
  virtual ~ISubject() = default;

  void AddObserver(IObserver* observer);
  // When observers exist and the subject changed: clears the change and
  // notifies each observer in order.
  void NotifyObservers();

protected:
  std::unique_ptr<std::vector<IObserver*>> mObservers;
  std::atomic<bool> mChanged{false};
};

class IControl : public ISubject
{
public:
  IControl(IPlugBase* plug, IRECT* rect, int paramIdx = -1, IChannelBlend blend = IChannelBlend());
  ~IControl() override = default;

  // ---- virtual operations, in table order ----
  virtual void OnMouseDown(int x, int y, IMouseMod* mod);
  virtual void OnMouseUp(int x, int y, IMouseMod* mod);
  virtual void OnMouseDrag(int /*x*/, int /*y*/, int /*dX*/, int /*dY*/, IMouseMod* /*mod*/) {}
  virtual void OnMouseDblClick(int x, int y, IMouseMod* mod);
  virtual void OnMouseWheel(int x, int y, IMouseMod* mod, int delta);
  virtual void OnKeyDown(int /*x*/, int /*y*/, int /*key*/) {}
  virtual void OnMouseOver(int x, int y, IMouseMod* mod);
  virtual void OnMouseOut();
  virtual bool Draw(IGraphics* g) = 0;
  virtual void SetValueFromPlug(double value);
  virtual void Hide(bool hide);
  virtual void GrayOut(bool gray);
  virtual void SetInvertedGraphics(bool inverted) { mInvertedGraphics = inverted; }
  virtual bool HasInvertedGraphics() { return mInvertedGraphics; }
  virtual void SetLabel(ITextControl* label, bool bareValue = false);
  virtual bool IsHit(int x, int y);
  virtual void SetDirty(bool push = true);
  virtual void SetDirty(bool push, double grid);
  virtual void SetDirty(bool push, bool step, double grid, double count);
  virtual void SetClean();
  virtual bool IsDirty() { return mNeedsDraw.load(std::memory_order_acquire); }
  virtual void OnGUIIdle() {}
  // The area a redraw of this control clears and draws: its rectangle, or
  // more for a control whose drawing reaches beyond it.
  virtual IRECT GetDrawReach() { return mDrawRect; }
  // The control's role for assistive technologies and scripting hosts
  // ("AXMenuButton", ...); null: none.
  virtual const char* AccessibilityRole() const { return nullptr; }

  // ---- non-virtual ----
  // Opens the editor's prompt for this control's parameter.
  void PromptUserInput();
  // A typed value, or one set through IGraphics::SetParameterFromGUI.
  void SetValueFromUserInput(double value);

  IPlugBase* GetPlug() const { return mPlug; }
  IGraphics* GetGUI() const;
  int ParamIdx() const { return mParamIndex; }
  // The plug-in's parameter at the index, or null (no index, or a GUI-only id).
  IParam* GetParam() const;
  double GetValue() const { return mValue.load(std::memory_order_relaxed); }
  double GetResetValue() const { return mResetValue.load(std::memory_order_relaxed); }
  void Clamp(double lo, double hi)
  {
    mClampLow.store(lo, std::memory_order_relaxed);
    mClampHigh.store(hi, std::memory_order_relaxed);
  }
  double ClampLow() const { return mClampLow.load(std::memory_order_relaxed); }
  double ClampHigh() const { return mClampHigh.load(std::memory_order_relaxed); }
  IRECT* GetRECT() { return &mDrawRect; }
  IRECT* GetHitRECT() { return &mHitRect; }
  bool IsHidden() const { return mHidden; }
  bool IsGrayed() const { return mGrayedOut; }
  bool GetDblAsSingleClick() const { return mDblClickAsClick; }
  const IChannelBlend& GetBlend() const { return mChannelBlend; }
  ITextControl* GetLabel() const { return mLabel; }

  // Behaviour flags, set by the plug-in after constructing the control.
  bool mPromptOff = false;
  bool mDblClickAsClick = false;
  bool mWheelOff = false;
  bool mMouseOff = false;
  bool mRestoreMousePos = false;
  bool mHideCursorOnDrag = false;

protected:
  // The label shows the parameter's line (or its bare value text).
  void UpdateLabel();
  // Clamps mValue to the clamp range.
  void ClampValue();

  IPlugBase* mPlug;
  IRECT mDrawRect;
  IRECT mHitRect;
  int mParamIndex;
  std::atomic<double> mValue{0.0};
  std::atomic<double> mResetValue{-1.0};
  std::atomic<double> mClampLow{0.0}, mClampHigh{1.0};
  std::atomic<bool> mNeedsDraw{true};
  bool mHidden = false;
  bool mGrayedOut = false;
  std::atomic<bool> mDrawAgain{false};
  bool mInvertedGraphics = false;
  IChannelBlend mChannelBlend;
  ITextControl* mLabel = nullptr;
  bool mLabelBareValue = false;
  int mPressScreenX = 0, mPressScreenY = 0;
  IMouseMod mPressMod;
};

// One frame of a film strip, chosen by the value.
class IBitmapControl : public IControl
{
public:
  IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                 IChannelBlend::EBlendMethod method = IChannelBlend::kBlendAlpha);
  IBitmapControl(IPlugBase* plug, int x, int y, IBitmap* bitmap,
                 IChannelBlend::EBlendMethod method = IChannelBlend::kBlendAlpha);

  bool Draw(IGraphics* g) override;
  const IBitmap& GetBitmap() const { return mFilmStrip; }

protected:
  IBitmap mFilmStrip;
};

// Steps through the strip's frames on every click, wrapping to the first.
class ISwitchControl : public IBitmapControl
{
public:
  using IBitmapControl::IBitmapControl;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
};

// An invisible area that toggles between 0 and 1.
class IInvisibleSwitchControl : public IControl
{
public:
  IInvisibleSwitchControl(IPlugBase* plug, IRECT* rect, int paramIdx);
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics*) override { return true; }
};

// A knob dragged with the mouse; drawing is left to subclasses.
class IKnobControl : public IControl
{
public:
  IKnobControl(IPlugBase* plug, IRECT* rect, int paramIdx, EDirection direction = kVertical, double gearing = 4.0);

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseWheel(int x, int y, IMouseMod* mod, int delta) override;

protected:
  EDirection mDragDirection;
  bool mMoved = false;
  bool mFirstMove = false;
  double mDragGearing;
};

// A film-strip knob that eases towards the frame of its value.
class IKnobMultiControl : public IKnobControl
{
public:
  IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, EDirection direction = kVertical,
                    double gearing = 4.0);

  bool Draw(IGraphics* g) override;
  double ShownFrame() const { return mShownFrame; }

protected:
  IBitmap mFilmStrip;
  double mShownFrame = 1.0;
};

class ITextControl : public IControl
{
public:
  ITextControl(IPlugBase* plug, IRECT* rect, IText* style = nullptr, const char* text = "");

  bool Draw(IGraphics* g) override;
  IRECT GetDrawReach() override;
  // Null is ignored; an equal text changes nothing.
  void SetTextFromPlug(const char* text);
  const char* GetText() const { return mTextString.c_str(); }
  const IText& GetTextStyle() const { return mTextStyle; }

protected:
  IText mTextStyle;
  std::string mTextString;
};

// A text control that shows (and drags) a parameter's value.
class ISpinnerControl : public ITextControl
{
public:
  ISpinnerControl(IPlugBase* plug, IRECT* rect, int paramIdx, IText* style, IParam* ownParam, bool showValue,
                  bool showUnit, EDirection direction = kVertical, double gearing = 4.0);

  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseWheel(int x, int y, IMouseMod* mod, int delta) override;
  bool Draw(IGraphics* g) override;

protected:
  EDirection mDragDirection;
  double mDragGearing;
  bool mShowValue;
  bool mShowUnit;
  IParam* mOwnParam;
};

// A switch with a released and a pressed frame for each state.
class ISwitch2Control : public ISwitchControl
{
public:
  using ISwitchControl::ISwitchControl;

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* g) override;

protected:
  int mPressed = 0;
};

// A text the user edits in a prompt over the control.
class IEditableTextControl : public ITextControl
{
public:
  IEditableTextControl(IPlugBase* plug, IRECT* rect, IText* style, const char* text, const IColor* background = nullptr,
                       bool masked = false);

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* g) override;
  // The prompt's two flags: the text can be edited; it is shown masked.
  bool IsEditable() const { return mEditable; }
  bool IsSecure() const { return mMasked; }

protected:
  std::unique_ptr<IColor> mBackground;
  bool mMasked;
  bool mEditable = true;
};
