/*
 * Implements the base control and its bitmap, switch, knob, text, spinner and editable-text
 * variants. Each control keeps a normalized value in mValue, which ClampValue limits to
 * mClampLow..mClampHigh whenever SetDirty runs. SetDirty sets mChanged and mNeedsDraw, and with
 * push set it sends the value to the plug and refreshes an attached label. Values from the plug
 * arrive through SetValueFromPlug and are never sent back, while mouse handlers change mValue and
 * push it. Draw methods choose a film-strip frame from the value, and mDrawAgain asks for one more
 * draw after SetClean.
 */
#include "IControl.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "IGraphics.h"
#include "IParam.h"
#include "IPlugBase.h"
#include "swell/swell_mouse.h"

namespace {

// Frame 1..n for a normalized value: 1 + trunc((n - 1) * v + 0.5), limited
// to 1..n. A value that is not a number shows the first frame.
int FrameForValue(double v, int n)
{
  // Example: n = 5, v = 0.6 gives trunc(2.4 + 0.5) = 2, so frame 3; v = 1.2 gives 1 + 5 = 6, which
  // is limited to 5.
  if (n <= 1 || !std::isfinite(v)) return 1;
  const double f = 1.0 + std::trunc((n - 1) * v + 0.5);
  if (f < 1.0) return 1;
  if (f > n) return n;
  return (int)f;
}

}  // namespace

// ---- ISubject ----

void ISubject::AddObserver(IObserver* observer)
{
  // The observer list is created on the first AddObserver, so a subject without observers
  // allocates nothing.
  if (!mObservers) mObservers = std::make_unique<std::vector<IObserver*>>();
  mObservers->push_back(observer);
}

void ISubject::NotifyObservers()
{
  // exchange(false) reads and clears mChanged in one step, so observers hear once per batch of
  // changes and not at all when nothing changed since the last call.
  if (!mObservers || !mChanged.exchange(false)) return;
  for (IObserver* o : *mObservers) o->Notify(this);
}

// ---- IControl ----

IControl::IControl(IPlugBase* plug, IRECT* rect, int paramIdx, IChannelBlend blend)
  : mPlug(plug), mDrawRect(rect ? *rect : IRECT()), mHitRect(mDrawRect), mParamIndex(paramIdx),
    mChannelBlend(blend)
{
}

IGraphics* IControl::GetGUI() const
{
  return mPlug ? mPlug->GetGUI() : nullptr;
}

IParam* IControl::GetParam() const
{
  return mPlug ? mPlug->GetParam(mParamIndex) : nullptr;
}

void IControl::ClampValue()
{
  const double lo = mClampLow.load(std::memory_order_relaxed), hi = mClampHigh.load(std::memory_order_relaxed);
  const double v = mValue.load(std::memory_order_relaxed);
  // NaN compares false with everything, so v != v catches it. Example: lo 0, hi 1 and v 1.3 store
  // 1.
  if (lo > v || v != v)  // NaN: the low end
    mValue.store(lo, std::memory_order_relaxed);
  else
    mValue.store(std::min(hi, v), std::memory_order_relaxed);
}

void IControl::UpdateLabel()
{
  IParam* p = GetParam();
  if (!mLabel || !p) return;
  // mLabelBareValue picks the plain host value over the display string.
  mLabel->SetTextFromPlug(mLabelBareValue ? p->GetParamValueForHost() : p->GetParamDisplayForHost());
}

void IControl::SetDirty(bool push)
{
  SetDirty(push, 0.0);
}

void IControl::SetDirty(bool push, double grid)
{
  ClampValue();
  mChanged = true;
  mNeedsDraw = true;
  // Only a push with a plug and a real parameter index reaches the plug; otherwise the change is
  // only local.
  if (push && mPlug && mParamIndex >= 0)
  {
    mPlug->SetParameterFromGUI(mParamIndex, GetValue(), grid);
    UpdateLabel();
  }
}

// The step path works on the parameter itself, under the plug's recursive mutex so the read, snap
// and write are not interleaved with other holders of the lock.
void IControl::SetDirty(bool push, bool step, double grid, double count)
{
  ClampValue();
  mChanged = true;
  if (push && mPlug && mParamIndex >= 0)
  {
    if (IParam* p = GetParam())
    {
      if (step)
      {
        std::lock_guard<std::recursive_mutex> lock(mPlug->mMutex);
        const double before = p->Value();
        // Without a grid there is no step to take.
        if (grid > 0.0)
        {
          // The value moves by count grid steps and snaps to the grid. Example: grid 0.5, count 1,
          // value 2.3: (0.5 + 2.3) / 0.5 + 0.5 = 6.1, floor 6, so 3.0, then limited to mMin..mMax.
          const double v = std::floor((count * grid + p->Value()) / grid + 0.5) * grid;
          p->SetValue(std::clamp(v, p->mMin, p->mMax));
        }
        // mValue is re-read from the parameter so the control shows the snapped value.
        mValue = p->GetNormalized();
        // The host is told only when the value really changed, but OnParamChange runs every time.
        if (p->Value() != before) mPlug->InformHostOfGUIChange(mParamIndex);
        mPlug->OnParamChange(mParamIndex);
      }
      mNeedsDraw = true;
      UpdateLabel();
    }
    else
    {
      mPlug->SetParameterFromGUI(mParamIndex, GetValue(), grid);
    }
  }
  mNeedsDraw = true;
}

void IControl::SetClean()
{
  // Cleared first, then re-armed from mDrawAgain: a value arriving from the
  // audio thread in between (it sets mDrawAgain before marking) is never lost.
  mNeedsDraw.store(false);
  if (mDrawAgain.exchange(false)) mNeedsDraw.store(true);
}

void IControl::SetValueFromPlug(double value)
{
  if (value != value) return;  // garbage from the plug-in never reaches the control
  // A negative reset value means none is set, so the first value from the plug becomes the
  // double-click reset value, even when it equals the current value.
  if (mResetValue.load(std::memory_order_relaxed) < 0.0) mResetValue.store(value, std::memory_order_relaxed);
  if (value == GetValue()) return;
  mValue.store(value, std::memory_order_relaxed);
  mDrawAgain = true;
  if (IParam* p = GetParam())
    SetDirty(false, p->mStep);
  else
    SetDirty(false);
}

void IControl::SetValueFromUserInput(double value)
{
  if (value == GetValue()) return;
  mValue = value;
  if (IParam* p = GetParam())
  {
    SetDirty(true, p->mStep);
    UpdateLabel();
  }
  else
  {
    SetDirty(true);
  }
  mDrawAgain = true;
}

void IControl::PromptUserInput()
{
  // No prompt when the mouse is off, there is no parameter index, or prompting is disabled.
  if (mMouseOff || mParamIndex < 0 || mPromptOff) return;
  IGraphics* g = GetGUI();
  if (!g) return;
  g->PromptUserInput(this, GetParam(), false);
  mDrawAgain = true;
}

void IControl::OnMouseDown(int, int, IMouseMod* mod)
{
  if (mMouseOff) return;
  // The modifiers are kept so OnMouseUp knows whether the left button started the press.
  mPressMod = *mod;
  if (mod->R)
  {
    PromptUserInput();
    return;
  }
  IGraphics* g = GetGUI();
  // The press position is recorded only when it will be restored. The cursor is hidden and parked
  // at the screen centre only when, in addition, mHideCursorOnDrag is set.
  if (mRestoreMousePos && g && g->GetMousePos(&mPressScreenX, &mPressScreenY) && mHideCursorOnDrag)
  {
    int w = 0, h = 0;
    g->GetPrimaryScreenSizeInPixels(&w, &h);
    g->SetMousePos(w / 2, h / 2);
    g->SetCursorVisible(false);
  }
  SetDirty(true);
}

void IControl::OnMouseUp(int, int, IMouseMod*)
{
  if (mMouseOff) return;
  IGraphics* g = GetGUI();
  // The pointer goes back only after a left-button press.
  if (mPressMod.L && mRestoreMousePos && g)
  {
    g->SetMousePos(mPressScreenX, mPressScreenY);
    if (mHideCursorOnDrag) g->SetCursorVisible(true);
  }
  SetDirty(true);
}

void IControl::OnMouseDblClick(int, int, IMouseMod*)
{
  // With mDblClickAsClick set, a double click does nothing here.
  if (mMouseOff || mDblClickAsClick) return;
  const double reset = GetResetValue();
  // A negative reset value means none was recorded, and the value stays as it is.
  if (reset >= 0.0)
  {
    mValue = reset;
    if (GetParam())
      SetDirty(true, -1.0);
    else
      SetDirty(true);
  }
  IGraphics* g = GetGUI();
  if (mHideCursorOnDrag && g) g->SetCursorVisible(true);
}

void IControl::OnMouseWheel(int, int, IMouseMod* mod, int delta)
{
  if (mMouseOff || mWheelOff) return;
  double fine = 0.001, coarse = 0.01, step = 0.0, coarseStep = 0.0;
  if (IParam* p = GetParam())
  {
    fine = p->mFineIncrement;
    coarse = p->mCoarseIncrement;
    step = p->mStep;
    coarseStep = p->mCoarseStep;
  }
  // Shift or Ctrl picks the coarse increment and step. Example: delta 2 with coarse 0.01 adds
  // 0.02.
  const bool coarseMode = mod->S || mod->C;
  mValue += delta * (coarseMode ? coarse : fine);
  SetDirty(true, coarseMode ? coarseStep : step);
}

void IControl::OnMouseOver(int, int, IMouseMod*)
{
  if (mMouseOff) return;
  UpdateLabel();
}

void IControl::OnMouseOut()
{
  if (mMouseOff) return;
  IGraphics* g = GetGUI();
  if (g)
  {
    // Another control on top took the mouse-over while the pointer is
    // still inside this one: it has not left.
    SWELL_Point pt{0, 0};
    if (GetCursorPos(&pt) && ScreenToClient(g->GetWindow(), &pt) && IsHit(pt.x, pt.y)) return;
  }
  // Leaving clears the label text and closes any open value prompt.
  if (mLabel) mLabel->SetTextFromPlug("");
  if (g)
  {
    g->CloseUserInput();
    if (mHideCursorOnDrag) g->SetCursorVisible(true);
  }
  mDrawAgain = true;
}

void IControl::Hide(bool hide)
{
  mHidden = hide;
  // mDrawAgain keeps the area dirty for one more frame, so the hidden control's pixels are
  // redrawn.
  mDrawAgain = true;
  SetDirty(false);
}

void IControl::GrayOut(bool gray)
{
  mGrayedOut = gray;
  // A grayed-out control is drawn at a quarter weight.
  mChannelBlend.mWeight = gray ? 0.25f : 1.0f;
  SetDirty(false);
}

void IControl::SetLabel(ITextControl* label, bool bareValue)
{
  mLabel = label;
  mLabelBareValue = bareValue;
}

bool IControl::IsHit(int x, int y)
{
  return mHitRect.Contains(x, y);
}

// ---- IBitmapControl ----

namespace {

IRECT FrameRect(int x, int y, const IBitmap* b)
{
  // The rectangle is one frame high, not the whole strip; a null bitmap gives an empty rectangle.
  return b ? IRECT(x, y, x + b->W, y + b->FrameHeight()) : IRECT();
}

}  // namespace

IBitmapControl::IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                               IChannelBlend::EBlendMethod method)
  : IControl(plug, nullptr, paramIdx, IChannelBlend(method)), mFilmStrip(bitmap ? *bitmap : IBitmap())
{
  mDrawRect = mHitRect = FrameRect(x, y, bitmap);
}

IBitmapControl::IBitmapControl(IPlugBase* plug, int x, int y, IBitmap* bitmap, IChannelBlend::EBlendMethod method)
  : IBitmapControl(plug, x, y, -1, bitmap, method)
{
}

bool IBitmapControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  const int n = mFilmStrip.N;
  int frame = FrameForValue(GetValue(), n);
  // Example: n = 5, frame 2 shows as frame 4.
  if (n > 1 && mInvertedGraphics) frame = n + 1 - frame;
  return g->DrawBitmap(&mFilmStrip, &mDrawRect, frame, &mChannelBlend);
}

// ---- ISwitchControl ----

void ISwitchControl::OnMouseDown(int, int, IMouseMod* mod)
{
  if (mMouseOff) return;
  if (mod->R)
  {
    PromptUserInput();
  }
  else
  {
    const int n = mFilmStrip.N;
    // Each click moves one frame and wraps to 0 past the end. Example: n = 3 gives 0, 0.5, 1.0,
    // then 1.5 wraps to 0. The 0.001 margin absorbs rounding from repeated additions.
    mValue += n > 1 ? 1.0 / (n - 1) : 1.0;
    if (GetValue() > 1.001) mValue = 0.0;
  }
  SetDirty(true);
}

// ---- IInvisibleSwitchControl ----

IInvisibleSwitchControl::IInvisibleSwitchControl(IPlugBase* plug, IRECT* rect, int paramIdx)
  : IControl(plug, rect, paramIdx, IChannelBlend(IChannelBlend::kBlendClobber))
{
  mPromptOff = true;
  mDblClickAsClick = true;
}

void IInvisibleSwitchControl::OnMouseDown(int, int, IMouseMod*)
{
  if (mMouseOff) return;
  // Toggles around 0.5, so any value below it becomes 1 and any other becomes 0.
  mValue = GetValue() < 0.5 ? 1.0 : 0.0;
  SetDirty(true);
}

// ---- IKnobControl ----

IKnobControl::IKnobControl(IPlugBase* plug, IRECT* rect, int paramIdx, EDirection direction, double gearing)
  : IControl(plug, rect, paramIdx), mDragDirection(direction), mDragGearing(gearing)
{
}

void IKnobControl::OnMouseDown(int, int, IMouseMod* mod)
{
  if (mMouseOff) return;
  mPressMod = *mod;
  if (mod->R)
  {
    PromptUserInput();
    return;
  }
  IGraphics* g = GetGUI();
  if (mRestoreMousePos && g)
  {
    // Clearing mMoved makes the next drag count as the first move.
    mMoved = false;
    g->GetMousePos(&mPressScreenX, &mPressScreenY);
    if ((g->IsWindows() || g->IsCocoa()) && mHideCursorOnDrag) g->SetCursorVisible(false);
  }
}

void IKnobControl::OnMouseDrag(int, int, int dX, int dY, IMouseMod* mod)
{
  // Right-button drags are ignored, since a right press opened the prompt.
  if (mMouseOff || mod->R) return;
  if (!mMoved)
  {
    mFirstMove = true;
    mMoved = true;
  }
  double fine = 0.001, coarse = 0.01, step = 0.01, coarseStep = 0.1, lo = 0.0, hi = 1.0;
  if (IParam* p = GetParam())
  {
    fine = p->mFineIncrement;
    coarse = p->mCoarseIncrement;
    step = p->mStep;
    coarseStep = p->mCoarseStep;
    lo = p->mMin;
    hi = p->mMax;
  }
  // Here Shift or Ctrl selects the fine increment, the reverse of the base wheel handler.
  const bool fineMode = mod->S || mod->C;
  const double inc = fineMode ? fine : coarse, grid = fineMode ? step : coarseStep;
  // Example: coarse 0.01, gearing 4 and a vertical dY of 8 give 0.02. Because mValue is reduced by
  // delta, a positive dY lowers the value.
  double delta = inc / mDragGearing * (mDragDirection == kHorizontal ? dX : dY);
  // Zero or non-finite deltas, e.g. from a gearing of 0, change nothing.
  if (delta == 0.0 || !std::isfinite(delta)) return;
  if (mFirstMove)
  {
    // The first move that reaches the knob covers at least one grid step.
    const double s = hi > lo ? grid / (hi - lo) : 0.0;
    // Example: grid 1 on a 0..10 range gives s = 0.1, so a first delta of 0.02 becomes 0.1.
    delta = delta > 0.0 ? std::max(delta, s) : std::min(delta, -s);
    mFirstMove = false;
  }
  mValue -= delta;
  SetDirty(true, grid);
}

void IKnobControl::OnMouseUp(int, int, IMouseMod*)
{
  if (mMouseOff) return;
  // On release the value is re-read from the parameter, so the knob settles on the stored, stepped
  // value.
  if (IParam* p = GetParam()) mValue = p->GetNormalized();
  IGraphics* g = GetGUI();
  if (g && mPressMod.L && (g->IsWindows() || g->IsCocoa()) && mRestoreMousePos)
  {
    g->SetMousePos(mPressScreenX, mPressScreenY);
    if (mHideCursorOnDrag) g->SetCursorVisible(true);
  }
}

void IKnobControl::OnMouseWheel(int, int, IMouseMod* mod, int delta)
{
  if (mMouseOff || mWheelOff || delta == 0) return;
  double grid = 0.0;
  if (IParam* p = GetParam()) grid = (mod->S || mod->C) ? p->mCoarseStep : p->mStep;
  // Each wheel event moves exactly one grid step up or down; only the sign of delta counts.
  SetDirty(true, true, grid, delta > 0 ? 1.0 : -1.0);
}

// ---- IKnobMultiControl ----

IKnobMultiControl::IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                                     EDirection direction, double gearing)
  : IKnobControl(plug, nullptr, paramIdx, direction, gearing), mFilmStrip(bitmap ? *bitmap : IBitmap())
{
  mDrawRect = mHitRect = FrameRect(x, y, bitmap);
  mRestoreMousePos = true;
  mHideCursorOnDrag = true;
}

bool IKnobMultiControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  double v = GetValue();
  bool ease = true;
  if (IParam* p = GetParam())
  {
    // When a parameter exists, its normalized value is drawn instead of mValue, and its mSnap
    // decides the easing.
    v = p->GetNormalized();
    ease = p->mSnap;
  }
  const int n = std::max(1, mFilmStrip.N);
  const int target = FrameForValue(v, n);
  if (ease)
  {
    // 80 % of the way for small jumps, up to all of it for jumps of half
    // the strip or more; land on the target once within a frame.
    const double d = target - mShownFrame;
    const int half = n / 2;
    const double m = half > 0 ? std::min(1.0, std::fabs(std::trunc(d)) / half) : 1.0;
    // Example: n = 100, shown 10, target 20: d = 10, m = 0.2, factor 0.84, shown 18.4. Next frame
    // d = 1.6, m = 0.02, shown about 19.69, which is within a frame and lands on 20.
    mShownFrame += (0.8 * (1.0 - m) + m) * d;
    if (std::fabs(std::trunc(mShownFrame - target)) < 1.0) mShownFrame = target;
  }
  else
  {
    mShownFrame = target;
  }
  const int shown = (int)std::trunc(mShownFrame);
  const bool ok = g->DrawBitmap(&mFilmStrip, &mDrawRect, shown, &mChannelBlend);
  // While the shown frame lags the target, mDrawAgain asks for another frame, so the easing runs
  // over successive redraws.
  if (shown != target) mDrawAgain = true;
  return ok;
}

// ---- ITextControl ----

ITextControl::ITextControl(IPlugBase* plug, IRECT* rect, IText* style, const char* text)
  : IControl(plug, rect, -1), mTextStyle(style ? *style : IText()), mTextString(text ? text : "")
{
}

bool ITextControl::Draw(IGraphics* g)
{
  // Empty text draws nothing but counts as success.
  if (mHidden || mTextString.empty()) return true;
  return g->DrawIText(&mTextStyle, mTextString.c_str(), &mDrawRect);
}

IRECT ITextControl::GetDrawReach()
{
  IGraphics* g = GetGUI();
  if (!g) return mDrawRect;
  const IRECT reach = g->TextReach(mTextStyle, mDrawRect);
  // The union includes any text that reaches past the rectangle, so a redraw covers all of it.
  return mDrawRect.Union(&reach);
}

void ITextControl::SetTextFromPlug(const char* text)
{
  // Null or unchanged text causes no redraw.
  if (!text || mTextString == text) return;
  SetDirty(false);
  mTextString = text;
  mDrawAgain = true;
}

// ---- ISpinnerControl ----

ISpinnerControl::ISpinnerControl(IPlugBase* plug, IRECT* rect, int paramIdx, IText* style, IParam* ownParam,
                                 bool showValue, bool showUnit, EDirection direction, double gearing)
  : ITextControl(plug, rect, style, ""), mDragDirection(direction), mDragGearing(gearing), mShowValue(showValue),
    mShowUnit(showUnit), mOwnParam(ownParam)
{
  // The base constructor was given -1, so the parameter index is set here.
  mParamIndex = paramIdx;
}

bool ISpinnerControl::Draw(IGraphics* g)
{
  // mOwnParam follows the control value. The text comes from the indexed parameter when there is
  // one, otherwise from mOwnParam.
  if (mOwnParam) mOwnParam->SetNormalized(GetValue(), 0.0);
  IParam* p = mParamIndex >= 0 ? GetParam() : mOwnParam;
  if (mShowValue && p)
  {
    char buf[IParam::kDisplayBufSize] = {};
    p->GetDisplayForHost(buf);
    std::string text(buf);
    if (mShowUnit)
    {
      text += " ";
      text += p->GetLabelForHost();
    }
    mTextString = text;
  }
  return ITextControl::Draw(g);
}

void ISpinnerControl::OnMouseDrag(int, int, int dX, int dY, IMouseMod*)
{
  if (mMouseOff) return;
  // The vertical span T - B is negative, so a positive dY lowers the value. A drag across the
  // whole span moves it by 1 / gearing, e.g. width 100, gearing 1, dX 10 adds 0.1.
  const int span = mDragDirection == kVertical ? mDrawRect.T - mDrawRect.B : mDrawRect.R - mDrawRect.L;
  if (span == 0 || mDragGearing == 0.0) return;
  mValue += (double)(mDragDirection == kVertical ? dY : dX) / span / mDragGearing;
  SetDirty(true);
}

void ISpinnerControl::OnMouseWheel(int, int, IMouseMod* mod, int delta)
{
  if (mMouseOff) return;
  IParam* p = GetParam();
  // Without a parameter each notch adds 0.01; for a double parameter Shift or Ctrl gives 0.001.
  // Example for other types: step 1 on 0..4 adds 0.25 per notch.
  if (!p)
    mValue += delta * 0.01;
  else if (p->Type() == IParam::kTypeDouble)
    mValue += delta * ((mod->S || mod->C) ? 0.001 : 0.01);
  else if (p->mMax > p->mMin)
    mValue += delta * (p->mStep / (p->mMax - p->mMin));  // one step per notch
  // Unlike the other handlers, the wheel result is limited to 0..1 before SetDirty.
  mValue = std::clamp(GetValue(), 0.0, 1.0);
  SetDirty(true);
}

// ---- ISwitch2Control ----

void ISwitch2Control::OnMouseDown(int, int, IMouseMod* mod)
{
  if (mMouseOff) return;
  // mPressed adds one to the frame in Draw, so the pressed image shows until release.
  mPressed = 1;
  if (mod->R)
  {
    PromptUserInput();
  }
  else
  {
    const int n = mFilmStrip.N;
    // The strip holds an up frame and a pressed frame for each state, so n frames give n / 2
    // states. Example: n = 6 steps by 0.5 through 0, 0.5, 1.
    mValue += n > 2 ? 2.0 / (n - 2) : 1.0;
    if (GetValue() > 1.001) mValue = 0.0;
  }
  SetDirty(true);
}

void ISwitch2Control::OnMouseUp(int, int, IMouseMod*)
{
  if (mMouseOff) return;
  mPressed = 0;
  SetDirty(true);
}

bool ISwitch2Control::Draw(IGraphics* g)
{
  if (mHidden) return true;
  const int n = mFilmStrip.N;
  int frame = 1;
  if (n > 2)
  {
    const double v = std::isfinite(GetValue()) ? GetValue() : 0.0;
    // Example: n = 6, v = 0.5 gives 2 * trunc(1.5) = 2, so frame 3 up or 4 pressed; a non-finite
    // value counts as 0.
    frame = std::clamp(mPressed + 1 + 2 * (int)std::trunc((n / 2 - 1) * v + 0.5), 1, n);
  }
  return g->DrawBitmap(&mFilmStrip, &mDrawRect, frame, &mChannelBlend);
}

// ---- IEditableTextControl ----

IEditableTextControl::IEditableTextControl(IPlugBase* plug, IRECT* rect, IText* style, const char* text,
                                           const IColor* background, bool masked)
  : ITextControl(plug, rect, style, text), mBackground(background ? std::make_unique<IColor>(*background) : nullptr),
    mMasked(masked)
{
}

void IEditableTextControl::OnMouseDown(int, int, IMouseMod*)
{
  if (mMouseOff) return;
  if (IGraphics* g = GetGUI()) g->PromptUserInput(this, nullptr, true);
  mDrawAgain = true;
}

bool IEditableTextControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  // A masked field shows one asterisk per character, at most 99.
  const std::string shown = mMasked ? std::string(std::min<size_t>(mTextString.size(), 99), '*') : mTextString;
  if (shown.empty()) return true;
  // The background is filled only when there is text to draw.
  if (mBackground) g->FillIRect(mBackground.get(), &mDrawRect);
  return g->DrawIText(&mTextStyle, shown.c_str(), &mDrawRect);
}
