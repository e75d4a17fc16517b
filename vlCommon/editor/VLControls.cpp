/*
 * Editor controls fed by the plug-in: film-strip meters, bitmap-text readouts with a held peak,
 * time-driven animations, radio-group switches and a momentary trigger. Values arrive through
 * SetValueFromPlug or mouse events and are stored with relaxed atomics. Draw reads them on the
 * editor's thread. Setting mDrawAgain asks for one more frame, which meters use for late values
 * and animations use until they reach their end.
 */
#include "VLControls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "IGraphics.h"
#include "IPlugBase.h"
#include "lice/lice.h"
#include "swell/GetTickCount.h"

// ---- IMeterBitmapControl ----

IMeterBitmapControl::IMeterBitmapControl(IPlugBase* plug, int x, int y, int row, int channel, IBitmap* bitmap,
                                         IChannelBlend::EBlendMethod method)
  : IBitmapControl(plug, x, y, -1, bitmap, method), mRow(row), mChannel(channel)
{
  // Meters start at 0.
  mValue.store(0.0, std::memory_order_relaxed);
}

// Frames are numbered 1 to N, and a strip of fewer than 2 frames always shows frame 1. A mapping
// function, when set, turns the value into a position. Example: 2.5 becomes 2.499999 and rounds to
// frame 2. With inversion on 10 frames, frame 3 shows as 8.
int IMeterBitmapControl::CurrentFrame() const
{
  const int n = mFilmStrip.N;
  if (n < 2) return 1;
  double pos = mPosition.load(std::memory_order_relaxed);
  if (VLMeterMapFunc map = mMap.load(std::memory_order_relaxed))
  {
    double v = GetValue();
    map(&v, &pos);
  }
  // NaN fails the self-comparison and shows frame 1.
  if (!(pos == pos)) pos = 1.0;
  int frame = (int)std::lround(std::clamp(pos - 0.000001, 1.0, (double)n));
  frame = std::clamp(frame, 1, n);
  if (mInvertedGraphics) frame = n + 1 - frame;
  return frame;
}

bool IMeterBitmapControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  // The position is stored here too, so frame choice and the stored position agree.
  if (VLMeterMapFunc map = mMap.load(std::memory_order_relaxed))
  {
    double v = GetValue(), pos = 0.0;
    map(&v, &pos);
    mPosition.store(pos, std::memory_order_relaxed);
  }
  return g->DrawBitmap(&mFilmStrip, &mDrawRect, CurrentFrame(), &mChannelBlend);
}

void IMeterBitmapControl::SetValueFromPlug(double value)
{
  // NaN is ignored.
  if (value != value) return;
  // While the reset value is negative (unset), the first value received becomes it.
  if (mResetValue.load(std::memory_order_relaxed) < 0.0) mResetValue.store(value, std::memory_order_relaxed);
  // A negative value requests a reset.
  if (value < 0.0)
  {
    reset();
    return;
  }
  // Values at or below the low clamp are dropped, and the previous reading stays.
  if (value <= ClampLow()) return;
  mValue.store(value, std::memory_order_relaxed);
  // Armed before marking, so a value arriving while the editor draws is
  // drawn at the next frame (see IControl::SetClean).
  mDrawAgain = true;
  SetDirty(false);
}

// Returns to the rest value; without a mapping the position becomes 0.
void IMeterBitmapControl::reset()
{
  double rest = RestValue();
  mValue.store(rest, std::memory_order_relaxed);
  if (VLMeterMapFunc map = mMap.load(std::memory_order_relaxed))
  {
    double pos = 0.0;
    map(&rest, &pos);
    mPosition.store(pos, std::memory_order_relaxed);
  }
  else
    mPosition.store(0.0, std::memory_order_relaxed);
  mDrawAgain = true;
  SetDirty(false);
}

// ---- IBitmapTextControl ----

IBitmapTextControl::IBitmapTextControl(IPlugBase* plug, IRECT* rect, ADFONT* font, IBitmap* strip,
                                       const textflags& flags, const IColor* color, const char* text)
  : ITextControl(plug, rect, nullptr, text ? text : ""), mFont(font), mFlags(flags),
    mColor(color ? *color : IColor(0, 0, 0, 0))
{
  // An empty strip leaves mStrip default. Otherwise it becomes a single-frame view of the strip's
  // pixels.
  if (strip && !strip->IsEmpty())
  {
    mStrip = IBitmap(strip->mData, strip->W, strip->H, 1);
    if (!mColor.Empty())
    {
      // A colour is added to every channel of a private copy; factors of 1 keep the source values.
      // mStrip then points at that copy, which mTinted owns for the control's life.
      mTinted = std::make_unique<LICE_MemBitmap>();
      LICE_Copy(mTinted.get(), strip->mData);
      LICE_MultiplyAddRect(mTinted.get(), 0, 0, mTinted->getWidth(), mTinted->getHeight(), 1.f, 1.f, 1.f, 1.f,
                           (float)mColor.R, (float)mColor.G, (float)mColor.B, (float)mColor.A);
      mStrip.mData = mTinted.get();
    }
  }
}

IBitmapTextControl::~IBitmapTextControl() = default;

bool IBitmapTextControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  return DrawBitmapText(g, &mStrip, mFont, mFlags, &mColor, &mDrawRect, mTextString.c_str());
}

// ---- IMeterBitmapTextControl ----

IMeterBitmapTextControl::IMeterBitmapTextControl(IPlugBase* plug, IRECT* rect, ADFONT* font, IBitmap* strip,
                                                 const textflags& flags, const IColor* color, const char* text)
  : IBitmapTextControl(plug, rect, font, strip, flags, color, text)
{
  mValue.store(0.0, std::memory_order_relaxed);
}

// Only values strictly inside (lo, hi) print, in dB to one decimal, signed and zero-padded.
// Example: -3.04 dB prints "-03.0" and 6 dB prints "+06.0"; anything else prints " --- ".
void IMeterBitmapTextControl::FormatHeld(double held, double lo, double hi, char* buf, size_t size)
{
  if (!buf || size == 0) return;
  if (held > lo && held < hi)
  {
    double r = std::round(conv_V2dB(held) * 10.0) * 0.1;
    // A value that rounds to zero from below prints as +00.0, never "+-0.0".
    if (r == 0.0) r = 0.0;
    std::snprintf(buf, size, r >= 0.0 ? "+%04.1f" : "%05.1f", r);
  }
  else
    std::snprintf(buf, size, " --- ");
}

// The hold only moves one way until reset: down for gain-reduction meters (limited to [lo, max(lo,
// 1)]), up for the others (limited to [lo, max(lo, hi)]).
void IMeterBitmapTextControl::UpdateText(char* buf, size_t size)
{
  const double v = GetValue(), lo = ClampLow(), hi = ClampHigh();
  double held = mHeld.load(std::memory_order_relaxed);
  if (GetMeterType() == kGainReductionMeter)
  {
    if (v < held) held = std::clamp(v, lo, std::max(lo, 1.0));
  }
  else if (v > held)
    held = std::clamp(v, lo, std::max(lo, hi));
  mHeld.store(held, std::memory_order_relaxed);
  FormatHeld(held, lo, hi, buf, size);
}

bool IMeterBitmapTextControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  char text[32];
  UpdateText(text, sizeof text);
  mTextString = text;  // fits the string's own buffer: no allocation
  // The local buffer is drawn, the same text just stored.
  return DrawBitmapText(g, &mStrip, mFont, mFlags, &mColor, &mDrawRect, text);
}

void IMeterBitmapTextControl::SetValueFromPlug(double value)
{
  if (value != value) return;
  if (mResetValue.load(std::memory_order_relaxed) < 0.0) mResetValue.store(value, std::memory_order_relaxed);
  if (value < 0.0)
  {
    reset();
    return;
  }
  if (value <= ClampLow()) return;
  // Compared with the value not yet drawn as well, so a peak arriving
  // between two frames is not replaced by a smaller one before it is held.
  const double held = mHeld.load(std::memory_order_relaxed);
  const double cur = GetValue();
  if (GetMeterType() == kGainReductionMeter)
  {
    // Example on a peak meter: held 0.5, pending 0.7, new 0.6 is dropped because it is below the
    // pending value.
    if (value <= held && value <= cur) mValue.store(value, std::memory_order_relaxed);
  }
  else if (value >= held && value >= cur)
    mValue.store(value, std::memory_order_relaxed);
  mDrawAgain = true;
  SetDirty(false);
}

// Clicking the readout clears the held peak.
void IMeterBitmapTextControl::OnMouseDown(int, int, IMouseMod*)
{
  reset();
}

void IMeterBitmapTextControl::reset()
{
  // Both the value and the hold return to rest.
  const double rest = RestValue();
  mValue.store(rest, std::memory_order_relaxed);
  mHeld.store(rest, std::memory_order_relaxed);
  mDrawAgain = true;
  SetDirty(false);
}

// ---- IAnimBitmapControl ----

namespace
{
// Milliseconds since the last tick; "very long" when there was none yet.
double Elapsed(int64_t& lastTick)
{
  // Unsigned subtraction survives the tick counter wrapping. Example: 0xFFFFFFF0 to 0x10 is 32 ms.
  // The first call's huge elapsed time sends an animation straight to its end.
  const uint32_t now = GetTickCount();
  const double elapsed = lastTick < 0 ? 1e12 : (double)(uint32_t)(now - (uint32_t)lastTick);
  lastTick = now;
  return elapsed;
}

// Speed is milliseconds for a full sweep. Example: 500 ms over 20 frames with 50 ms elapsed moves
// 2 frames. A speed that is not positive, or NaN, jumps straight to the end.
double Advance(double position, double elapsed, double speed, int frames, int direction)
{
  if (!(speed > 0.0))
    position = direction > 0 ? frames : 1.0;
  else
    position += elapsed / (speed / frames) * direction;
  if (!(position == position)) position = 1.0;
  return std::clamp(position, 1.0, (double)frames);
}
}  // namespace

bool IAnimBitmapControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  const int n = mFilmStrip.N;
  // The travel can differ from the strip's frame count. Example: 30 frames with factor 0.5 travels
  // 15, and the shown frame is always clamped to 1..N.
  const int frames = (int)(n * mFrameFactor);
  const double elapsed = Elapsed(mLastTick);
  // A value of 1 or more runs forward; anything less runs back.
  const int direction = GetValue() >= 1.0 ? 1 : -1;
  int frame = 1;
  if (frames >= 2)
  {
    mPosition = Advance(mPosition, elapsed, mSpeed, frames, direction);
    frame = (int)mPosition;
  }
  mLastFrame = frame;
  const int last = std::max(frames, 1);
  int shown = frame;
  if (mInvertedGraphics) shown = n + 1 - frame;
  const bool ok = g->DrawBitmap(&mFilmStrip, &mDrawRect, std::clamp(shown, 1, std::max(n, 1)), &mChannelBlend);
  // Another frame is requested until the end in the current direction is reached.
  if ((direction < 0 && frame != 1) || (direction > 0 && frame != last)) mDrawAgain = true;
  return ok;
}

// ---- IRadioSwitchControl ----

IRadioSwitchControl::IRadioSwitchControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, int groupId,
                                         IChannelBlend::EBlendMethod method)
  : ISwitchControl(plug, x, y, paramIdx, bitmap, method), mGroupId(groupId)
{
}

void IRadioSwitchControl::OnMouseDown(int, int, IMouseMod*)
{
  if (mMouseOff) return;
  if (IGraphics* gui = GetGUI())
  {
    // Every radio control with the same group id, this one included, is cleared and redrawn.
    for (int i = 0; i < gui->NControls(); ++i)
      if (auto* r = dynamic_cast<IRadioSwitchControl*>(gui->GetControl(i)); r && r->mGroupId == mGroupId)
      {
        r->SetValueFromPlug(0.0);
        r->mDrawAgain = true;
      }
  }
  else
  {
    SetValueFromPlug(0.0);
    mDrawAgain = true;
  }
  const int n = mFilmStrip.N;
  // Example: a 2-frame strip gives 1.0 and a 3-frame strip gives 0.5.
  double v = n >= 2 ? 1.0 / (n - 1) : 1.0;
  if (v > 1.001) v = 1.0;
  mValue.store(v, std::memory_order_relaxed);
  SetDirty(true);
}

// ---- ITriggerControl ----

void ITriggerControl::OnMouseDown(int, int, IMouseMod* mod)
{
  // The press redraws with SetDirty(false); only the release passes true.
  if (mMouseOff || (mod && mod->R)) return;
  mValue.store(1.0, std::memory_order_relaxed);
  mDrawAgain = true;
  SetDirty(false);
}

void ITriggerControl::OnMouseUp(int, int, IMouseMod* mod)
{
  if (mMouseOff || (mod && mod->R)) return;
  mValue.store(0.0, std::memory_order_relaxed);
  mDrawAgain = true;
  SetDirty(true);
}

// ---- ITextControlEx ----

ITextControlEx::ITextControlEx(IPlugBase* plug, IRECT* rect, IText* style, const char* text)
  : ITextControl(plug, rect, style, "")
{
  // The initial text goes through SetTextFromPlug rather than the base constructor.
  SetTextFromPlug(text);
}

// ---- IAnimDrawControl ----

IAnimDrawControl::IAnimDrawControl(IPlugBase* plug, IRECT* rect, IBitmap* bitmap, double speedMs)
  : IControl(plug, rect), mBitmap(bitmap ? *bitmap : IBitmap()), mSpeed(speedMs)
{
}

bool IAnimDrawControl::Draw(IGraphics* g)
{
  if (mHidden) return true;
  const double elapsed = Elapsed(mLastTick);
  const int direction = GetValue() >= 1.0 ? 1 : -1;
  // Always 100 steps, whatever the bitmap. Inversion maps step s to 101 - s.
  mPosition = Advance(mPosition, elapsed, mSpeed, 100, direction);
  int step = (int)mPosition;
  if (mInvertedGraphics) step = 101 - step;
  if ((direction < 0 && (int)mPosition != 1) || (direction > 0 && (int)mPosition != 100)) mDrawAgain = true;
  // DrawStep does the drawing; when it returns true, the bitmap's first frame is also drawn over
  // the rectangle.
  if (DrawStep(g, step)) return g->DrawBitmap(&mBitmap, &mDrawRect, 1, &mChannelBlend);
  return true;
}

