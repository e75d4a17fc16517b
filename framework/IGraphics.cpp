#include "IGraphics.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>

#include "IControl.h"
#include "IParam.h"
#include "IPlugBase.h"
#include "swell/swell_mouse.h"

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int fps)
  : mPlug(plug), mEditorWidth(width), mEditorHeight(height), mFrameRate(fps > 0 ? fps : 24)
{
}

IGraphics::~IGraphics()
{
  for (IControl* c : mControlList) delete c;
  mControlList.clear();
}

int IGraphics::AttachControl(IControl* control)
{
  if (!control) return -1;
  if (mControlListFixed)
  {
    delete control;
    return -1;
  }
  mControlList.push_back(control);
  return (int)mControlList.size() - 1;
}

bool IGraphics::AttachBackground(int resourceId, const char* name)
{
  if (mControlListFixed) return false;
  IBitmap bg = LoadIBitmap(resourceId, name, 1);
  mControlList.insert(mControlList.begin(), new IBitmapControl(mPlug, 0, 0, -1, &bg, IChannelBlend::kBlendClobber));
  return true;
}

void IGraphics::Resize(int w, int h)
{
  // The controls stay: the plug-in keeps their indices and the audio thread
  // may be handing values to them.
  mEditorWidth = w;
  mEditorHeight = h;
  ReleaseMouseCapture();
  if (mPlug) mPlug->ResizeGraphics(w, h);
}

bool IGraphics::WindowIsOpen()
{
  return GetWindow() != nullptr;
}

void* IGraphics::OpenWindow(void*, void*)
{
  return nullptr;
}

// ---- mouse ----

namespace {
// Events from a view always carry modifiers; a missing set reads as none.
IMouseMod* Mods(IMouseMod* mod)
{
  static thread_local IMouseMod none;
  if (mod) return mod;
  none = IMouseMod();
  return &none;
}
}  // namespace

int IGraphics::GetMouseControlIdx(int x, int y)
{
  if (mCaptureIdx >= 0) return mCaptureIdx;
  for (int i = (int)mControlList.size() - 1; i >= 0; --i)
  {
    IControl* c = mControlList[i];
    if (c->IsHidden() || c->IsGrayed()) continue;
    if (c->IsHit(x, y)) return i;
  }
  return -1;
}

void IGraphics::ReleaseMouseCapture()
{
  mCaptureIdx = -1;
  mLastMouseX = mLastMouseY = -1;
}

namespace {

// The parameter a press touches: none for a control that ignores the mouse
// (an LED shows a switch's parameter but cannot change it).
int TouchedParam(const IControl* c)
{
  return c->mMouseOff ? -1 : c->ParamIdx();
}

}  // namespace

// Hosts record automation between a gesture's begin and end: every change
// from the mouse lies inside one user action, and each begin gets its end.
void IGraphics::BeginGesture(int paramIdx)
{
  EndGesture();
  if (!mPlug) return;
  mGestureOpen = true;
  mPlug->OpenGUIGesture(paramIdx);
}

void IGraphics::EndGesture()
{
  if (!mGestureOpen) return;
  mGestureOpen = false;
  if (mPlug) mPlug->CloseGUIGesture();
}

// A change outside a press is an action of its own; inside one it joins it.
template <class F>
void IGraphics::InOwnGesture(F change)
{
  const bool own = !mGestureOpen && mPlug;
  if (own) mPlug->OpenGUIGesture();
  change();
  if (own) mPlug->CloseGUIGesture();
}

void IGraphics::EndMouseActions()
{
  const bool captured = mCaptureIdx >= 0;
  ReleaseMouseCapture();
  mDragStarted = false;
  // A knob hides the cursor while it is dragged.
  if (captured && mSavedCursor) SetCursorVisible(true);
  EndGesture();
}

void IGraphics::OnMouseDown(int x, int y, IMouseMod* mod)
{
  mod = Mods(mod);
  ReleaseMouseCapture();
  int i = GetMouseControlIdx(x, y);
  if (i < 0)
  {
    mDragStarted = false;
    return;
  }
  mCaptureIdx = i;
  mLastMouseX = x;
  mLastMouseY = y;
  IControl* c = mControlList[i];
  BeginGesture(TouchedParam(c));
  c->OnMouseDown(x, y, mod);
  mDragStarted = false;
}

void IGraphics::OnMouseDrag(int x, int y, IMouseMod* mod)
{
  mod = Mods(mod);
  if (mCaptureIdx >= 0)
  {
    const int px = mLastMouseX, py = mLastMouseY;
    mLastMouseX = x;
    mLastMouseY = y;
    if (mDragStarted) mControlList[mCaptureIdx]->OnMouseDrag(x, y, x - px, y - py, mod);
  }
  mDragStarted = true;
}

void IGraphics::OnMouseUp(int x, int y, IMouseMod* mod)
{
  mod = Mods(mod);
  int i = GetMouseControlIdx(x, y);
  ReleaseMouseCapture();
  if (i >= 0)
  {
    // A release over a control that was not pressed still sends its value.
    IControl* c = mControlList[i];
    InOwnGesture([&] { c->OnMouseUp(x, y, mod); });
  }
  EndGesture();
}

bool IGraphics::OnMouseDblClick(int x, int y, IMouseMod* mod)
{
  mod = Mods(mod);
  ReleaseMouseCapture();
  int i = GetMouseControlIdx(x, y);
  if (i < 0) return false;
  IControl* c = mControlList[i];
  if (c->GetDblAsSingleClick())
  {
    mCaptureIdx = i;
    mLastMouseX = x;
    mLastMouseY = y;
    BeginGesture(TouchedParam(c));  // a press: its release ends it
    c->OnMouseDown(x, y, mod);
    return true;
  }
  // The release that follows ends the action (it sends the value again).
  BeginGesture();
  c->OnMouseDblClick(x, y, mod);
  return false;
}

bool IGraphics::OnMouseOver(int x, int y, IMouseMod* mod)
{
  mod = Mods(mod);
  if (!mTrackMouseOver) return false;
  int i = GetMouseControlIdx(x, y);
  if (i >= 0)
  {
    mLastMouseX = x;
    mLastMouseY = y;
    mControlList[i]->OnMouseOver(x, y, mod);
    if (mOverIdx >= 0 && mOverIdx != i && mOverIdx < (int)mControlList.size()) mControlList[mOverIdx]->OnMouseOut();
    mOverIdx = i;
  }
  return true;
}

void IGraphics::OnMouseOut()
{
  for (IControl* c : mControlList) c->OnMouseOut();
  mOverIdx = -1;
}

void IGraphics::OnMouseWheel(int x, int y, IMouseMod* mod, int delta)
{
  mod = Mods(mod);
  int i = GetMouseControlIdx(x, y);
  if (i < 0) return;
  IControl* c = mControlList[i];
  InOwnGesture([&] { c->OnMouseWheel(x, y, mod, delta); });
}

void IGraphics::OnKeyDown(int x, int y, int key)
{
  int i = GetMouseControlIdx(x, y);
  if (i < 0) return;
  IControl* c = mControlList[i];
  InOwnGesture([&] { c->OnKeyDown(x, y, key); });
}

void IGraphics::OnGUIIdle()
{
  for (IControl* c : mControlList) c->OnGUIIdle();
}

// ---- dirty tracking and drawing ----

bool IGraphics::IsDirty(IRECT* area)
{
  bool dirty = false;
  for (IControl* c : mControlList)
  {
    c->NotifyObservers();
    if (c->IsDirty())
    {
      const IRECT reach = c->GetDrawReach();
      *area = area->Union(&reach);
      dirty = true;
    }
  }
  return dirty;
}

bool IGraphics::Draw(IRECT* area)
{
  if (mControlList.empty()) return true;
  mInRedraw = true;
  if (mStrictDrawing)
    DrawControlsStrict(area);
  else
    DrawControlsLoose();
  mInRedraw = false;
  return DrawScreen(area);
}

void IGraphics::DrawControlsStrict(IRECT* area)
{
  mDrawArea = *area;
  for (IControl* c : mControlList)
  {
    const IRECT reach = c->GetDrawReach();
    if ((!c->IsHidden() && area->Intersects(&reach)) || c->IsDirty()) c->Draw(this);
    c->SetClean();
  }
}

void IGraphics::DrawControlsLoose()
{
  IControl* bg = mControlList[0];
  if (bg->IsDirty())
  {
    mDrawArea = *bg->GetRECT();
    for (size_t j = 0; j < mControlList.size(); ++j)
    {
      IControl* c = mControlList[j];
      if (j == 0 || !c->IsHidden())
      {
        c->Draw(this);
        c->SetClean();
      }
    }
    return;
  }
  for (size_t i = 1; i < mControlList.size(); ++i)
  {
    IControl* ci = mControlList[i];
    if (!ci->IsDirty()) continue;
    mDrawArea = ci->GetDrawReach();
    for (size_t j = 0; j < mControlList.size(); ++j)
    {
      IControl* cj = mControlList[j];
      const IRECT reach = cj->GetDrawReach();
      if (j == i || (!cj->IsHidden() && reach.Intersects(&mDrawArea))) cj->Draw(this);
    }
    ci->SetClean();
  }
}

void IGraphics::SetAllControlsDirty()
{
  for (IControl* c : mControlList) c->SetDirty(false);
}

void IGraphics::SetStrictDrawing(bool strict)
{
  mStrictDrawing = strict;
  SetAllControlsDirty();
}

// ---- values ----

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
  if (!normalized)
  {
    IParam* p = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
    if (!p) return;
    value = p->GetNormalized(value);
  }
  for (IControl* c : mControlList)
    if (c->ParamIdx() == paramIdx) c->SetValueFromPlug(value);
}

void IGraphics::SetControlFromPlug(int controlIdx, double normalizedValue)
{
  if (controlIdx >= 0 && controlIdx < (int)mControlList.size())
    mControlList[controlIdx]->SetValueFromPlug(normalizedValue);
}

void IGraphics::SetParameterFromGUI(int paramIdx, double normalizedValue)
{
  for (IControl* c : mControlList)
    if (c->ParamIdx() == paramIdx) c->SetValueFromUserInput(normalizedValue);
}

void IGraphics::ClampControl(int paramIdx, double lo, double hi, bool normalized)
{
  if (!normalized)
  {
    IParam* p = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
    if (!p) return;
    lo = p->GetNormalized(lo);
    hi = p->GetNormalized(hi);
  }
  for (IControl* c : mControlList)
    if (c->ParamIdx() == paramIdx) c->Clamp(lo, hi);
}

void IGraphics::GrayOutControl(int paramIdx, bool gray)
{
  for (IControl* c : mControlList)
    if (c->ParamIdx() == paramIdx) c->GrayOut(gray);
}

void IGraphics::HideControl(int paramIdx, bool hide)
{
  for (IControl* c : mControlList)
    if (c->ParamIdx() == paramIdx) c->Hide(hide);
}

namespace {

// atof's reading of a typed value, without its dependence on the host's
// locale (a decimal comma locale would turn "2.5" into 2). Text that starts
// with no finite number gives NaN: atof's 0 would move the knob to 0.
double ReadLeadingNumber(const char* text)
{
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '+') ++text;
  double v = 0.0;
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, v);
  return r.ec == std::errc() && std::isfinite(v) ? v : std::nan("");
}

// The step nearest to a typed value, inside the range: what is typed lands
// on the grid a knob moves on, never a step beside it.
double NearestStep(const IParam& p, double v)
{
  if (p.Type() == IParam::kTypeDouble && p.mStep > 0.0) v = std::floor(v / p.mStep + 0.5) * p.mStep;
  return std::clamp(v, p.mMin, p.mMax);
}

}  // namespace

void IGraphics::SetFromStringAfterPrompt(const char* text)
{
  if (!text) text = "";
  if (mPromptParam)
  {
    IParam* p = mPromptParam;
    double v = 0.0;
    if (p->GetNDisplayTexts() > 0)
    {
      int iv = 0;
      if (p->MapDisplayText(text, &iv)) v = iv;
    }
    else
    {
      std::string buf(text);  // the editor hook takes a writable text
      if (!p->GetValueFromEditor(buf.data(), &v)) v = ReadLeadingNumber(text);
      if (p->mNegateDisplay) v = -v;
    }
    // Editors refuse a text by answering a non-number; nothing is set then.
    if (!std::isfinite(v)) return;
    v = NearestStep(*p, v);
    if (IControl* c = mPromptControl)
      InOwnGesture([&] { c->SetValueFromUserInput(p->GetNormalized(v)); });
  }
  else if (auto* tc = dynamic_cast<ITextControl*>(mPromptControl))
  {
    tc->SetTextFromPlug(text);
  }
}

// ---- pointer and cursor ----

bool IGraphics::GetMousePos(int* x, int* y)
{
  SWELL_Point pt{0, 0};
  GetCursorPos(&pt);
  if (x) *x = pt.x;
  if (y) *y = pt.y;
  return true;
}

bool IGraphics::SetMousePos(int x, int y)
{
  return SWELL_SetCursorPos(x, y);
}

void IGraphics::SetCursorVisible(bool visible)
{
  if (!visible)
  {
    mSavedCursor = SWELL_GetCursor();
    SWELL_SetCursor(nullptr);
  }
  else if (mSavedCursor)
  {
    SWELL_SetCursor(mSavedCursor);
  }
}

void IGraphics::GetPrimaryScreenSizeInPixels(int* w, int* h)
{
  if (w) *w = GetSystemMetrics(SM_CXSCREEN);
  if (h) *h = GetSystemMetrics(SM_CYSCREEN);
}

// ---- drawing built on the virtual operations ----

bool IGraphics::DrawBitmap(IBitmap* bitmap, IRECT* dest, int frame, const IChannelBlend* blend)
{
  if (!bitmap) return true;
  int srcY = 0;
  if (bitmap->N > 1 && frame > 1) srcY = (int)((double)bitmap->H * (frame - 1) / bitmap->N + 0.5);
  return DrawBitmap(bitmap, dest, 0, srcY, blend);
}

bool IGraphics::DrawRect(const IColor* color, IRECT* r)
{
  bool ok = DrawHorizontalLine(color, r->T, r->L, r->R);
  ok &= DrawHorizontalLine(color, r->B, r->L, r->R);
  ok &= DrawVerticalLine(color, r->L, r->T, r->B);
  ok &= DrawVerticalLine(color, r->R, r->T, r->B);
  return ok;
}

bool IGraphics::DrawVerticalLine(const IColor* color, IRECT* r, float x)
{
  x = (x >= 0.0f) ? std::min(x, 1.0f) : 0.0f;  // NaN counts as 0
  int xi = r->L + (int)((float)(r->R - r->L) * x);
  return DrawVerticalLine(color, xi, r->T, r->B);
}

bool IGraphics::DrawHorizontalLine(const IColor* color, IRECT* r, float y)
{
  y = (y >= 0.0f) ? std::min(y, 1.0f) : 0.0f;
  int yi = r->B - (int)((float)(r->B - r->T) * y);
  return DrawHorizontalLine(color, yi, r->L, r->R);
}

bool IGraphics::DrawVerticalLine(const IColor* color, int xi, int yLo, int yHi)
{
  IChannelBlend clobber(IChannelBlend::kBlendClobber);
  return DrawLine(color, (float)xi, (float)yLo, (float)xi, (float)yHi, &clobber, false);
}

bool IGraphics::DrawHorizontalLine(const IColor* color, int yi, int xLo, int xHi)
{
  IChannelBlend clobber(IChannelBlend::kBlendClobber);
  return DrawLine(color, (float)xLo, (float)yi, (float)xHi, (float)yi, &clobber, false);
}

bool IGraphics::DrawRadialLine(const IColor* color, float cx, float cy, float angle, float rMin, float rMax,
                               const IChannelBlend* blend, bool antiAlias)
{
  const float s = std::sin(angle), c = std::cos(angle);
  return DrawLine(color, cx + rMin * s, cy - rMin * c, cx + rMax * s, cy - rMax * c, blend, antiAlias);
}
