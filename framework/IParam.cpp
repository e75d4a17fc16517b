/*
 * Keeps a parameter's range, shape and value, and maps the value to and from a normalized 0..1
 * form and display text. An Init call sets the name, bounds, default and step, and the step also
 * sets the fine and coarse increments and the decimal places. The shape setters cache the midpoint
 * or log terms that ToNormalizedParam and FromNormalizedParam read. SetNormalized turns a 0..1
 * position into a value, snapped when mSnap is set. GetDisplayForHost formats a value through a
 * formatter, a named value or fixed decimals.
 */
#include "IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

char* CopyText(char* dst, std::size_t cap, const char* src)
{
  if (!dst || cap == 0) return dst;
  std::size_t n = 0;
  // At most cap-1 bytes are copied and the result is always terminated: cap 4 with "hello" gives
  // "hel", and a null source gives "".
  if (src)
    while (n + 1 < cap && src[n]) ++n;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
  return dst;
}

namespace {
double Clamp01(double x)
{
  return BoundedValue(x, 0.0, 1.0, 0.0);
}
}  // namespace

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label)
{
  // The maximum is raised to at least min+step, so min 0, max 0, step 1 gives the range 0..1. The
  // coarse step is ten steps, and both increments are then capped.
  InitCommon(name, defaultVal, minVal, std::max(maxVal, minVal + step), label);
  SetStepMinMax(step, 10.0 * step);
  CapIncrements();
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, double coarseStep, const char* label)
{
  // This overload keeps the increments as computed, without the cap.
  InitCommon(name, defaultVal, minVal, std::max(maxVal, minVal + coarseStep), label);
  SetStepMinMax(step, coarseStep);
}

void IParam::InitCommon(const char* name, double defaultVal, double minVal, double maxVal,
                        const char* label)
{
  // The type is set only while it is still none, so InitEnum, InitInt and InitBool, which set it
  // before calling InitDouble, keep theirs.
  if (mType == kTypeNone) mType = kTypeDouble;
  CopyText(mName, sizeof(mName), name);
  CopyText(mLabel, sizeof(mLabel), label);
  mValue = defaultVal;
  mDefault = defaultVal;
  pendingValue = defaultVal;
  mMin = minVal;
  mMax = maxVal;
  mDisplayString.clear();
  mValueString.clear();
}

void IParam::InitEnum(const char* name, int defaultVal, int nEnums)
{
  if (mType == kTypeNone) mType = kTypeEnum;
  // n values span 0..n-1 with step 1; with nEnums 1, InitDouble lifts the max to 1.
  InitDouble(name, defaultVal, 0.0, nEnums - 1, 1.0, "");
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label)
{
  if (mType == kTypeNone) mType = kTypeInt;
  InitDouble(name, defaultVal, minVal, maxVal, 1.0, label);
}

void IParam::InitBool(const char* name, bool defaultVal, const char* /*label*/)
{
  if (mType == kTypeNone) mType = kTypeBool;
  InitDouble(name, defaultVal ? 1.0 : 0.0, 0.0, 1.0, 1.0, "");
  // Display texts are appended, so a second call adds duplicates; lookups use the first match.
  SetDisplayText(0, "off");
  SetDisplayText(1, "on");
}

void IParam::CapIncrements()
{
  mFineIncrement = std::min(mFineIncrement, 0.001);
  mCoarseIncrement = std::min(mCoarseIncrement, 0.01);
}

void IParam::SetStepMinMax(double step, double coarseStep)
{
  mStep = step;
  mCoarseStep = coarseStep;
  // The range is bounded to 0.001..1000 before dividing. Step 0.5 over 0..10 gives fine 0.05 and
  // coarse 0.5, which CapIncrements lowers to 0.001 and 0.01.
  double r = mMax - mMin;
  if (r > 1000.0) r = 1000.0;
  if (r < 0.001) r = 0.001;
  mFineIncrement = std::fabs(step / r);
  mCoarseIncrement = std::fabs(coarseStep / r);
  int p = 0;
  double x = step;
  // Decimal places are counted by multiplying by 10 until the value is whole, at most 6: 0.25 →
  // 2.5 → 25 gives 2, and a whole step gives 0.
  while (std::floor(x) != x && p < 6)
  {
    ++p;
    x *= 10.0;
  }
  mDisplayPrecision = p;
}

void IParam::SetStepMinMax(double step)
{
  SetStepMinMax(step, 10.0 * step);
  CapIncrements();
}

void IParam::SetMinMax(double minVal, double maxVal)
{
  mMin = minVal;
  mMax = maxVal;
}

void IParam::SetMidValue(double x)
{
  if (x != 0.0) mShape = x;
}

void IParam::SetLabel(const char* label)
{
  CopyText(mLabel, sizeof(mLabel), label);
}

void IParam::SetShapeType(EParamShapeType type)
{
  mShapeType = type;
  UpdateShape();
}

void IParam::SetShape(double shape)
{
  if (shape != 0.0) mShape = shape;
  UpdateShape();
}

void IParam::UpdateShape()
{
  // A shape other than 1 turns any type except power and midpoint into power, so a log type with
  // shape 2 becomes power.
  if (mShape != 1.0 && mShapeType != kShapePower && mShapeType != kShapeMidPoint)
    mShapeType = kShapePower;
  if (mShapeType == kShapeMidPoint)
    mMid = mMin + (mMax - mMin) * std::pow(0.5, mShape);
  if (mShapeType == kShapeLog)
  {
    mLogMin = std::log(mMin);
    mLogScale = 1.0 / (std::log(mMax) - std::log(mMin));
  }
}

void IParam::SetDisplayText(int value, const char* text)
{
  DisplayText dt;
  dt.mValue = value;
  CopyText(dt.mText, sizeof(dt.mText), text);
  mDisplayTexts.push_back(dt);
}

void IParam::SetValue(double value)
{
  // The current and pending values are each bounded by BoundedValue, with Value() and Pending() as
  // their fourth arguments.
  double v = BoundedValue(value, mMin, mMax, Value());
  mValue = v;
  pendingValue = BoundedValue(value, mMin, mMax, Pending());
}

void IParam::SetPending(double value)
{
  pendingValue = BoundedValue(value, mMin, mMax, Pending());
}

void IParam::GetBounds(double* minVal, double* maxVal) const
{
  *minVal = mMin;
  *maxVal = mMax;
}

const char* IParam::GetDisplayText(int value) const
{
  for (const DisplayText& dt : mDisplayTexts)
    if (dt.mValue == value) return dt.mText;
  return "";
}

bool IParam::MapDisplayText(const char* text, int* value) const
{
  if (!text) return false;
  for (const DisplayText& dt : mDisplayTexts)
  {
    // Matching is exact and case-sensitive, and the first entry with that text wins.
    if (std::strcmp(dt.mText, text) == 0)
    {
      *value = dt.mValue;
      return true;
    }
  }
  return false;
}

double IParam::GetNormalized() const
{
  return GetNormalized(Value());
}

double IParam::GetNormalized(double value) const
{
  double v = BoundedValue(value, mMin, mMax, mMin);
  return ToNormalizedParam(v, mMin, mMax, mMid, mShape, mStep);
}

bool IParam::GetValueFromEditor(char* text, double* value) const
{
  if (mEditor)
  {
    mEditor(text, value);
    return true;
  }
  *value = mMin;
  return false;
}

double IParam::ToNormalizedParam(double value, double minVal, double maxVal, double mid,
                                 double shape, double /*step*/) const
{
  double v = BoundedValue(value, minVal, maxVal, minVal);
  double n;
  switch (mShapeType)
  {
    case kShapePower:
      // Min 0, max 100, shape 2, value 25 gives 0.25^(1/2) = 0.5.
      n = std::pow((v - minVal) / (maxVal - minVal), 1.0 / shape);
      break;
    case kShapeMidPoint:
      // At or below mid the value maps linearly onto 0..0.5; above it, the power curve is used.
      if (v <= mid)
        n = 0.5 * (v - minVal) / (mid - minVal);
      else
        n = std::pow((v - minVal) / (maxVal - minVal), 1.0 / shape);
      break;
    case kShapeLog:
      n = (std::log(v) - mLogMin) * mLogScale;
      break;
    default:
      n = (v - minVal) / (maxVal - minVal);
      break;
  }
  return Clamp01(n);
}

double IParam::FromNormalizedParam(double normalized, double minVal, double maxVal, double mid,
                                   double shape) const
{
  // The input is bounded to 0..1 first, and the result is capped only from above at maxVal.
  double n = Clamp01(normalized);
  double v;
  switch (mShapeType)
  {
    case kShapePower:
      // This is the inverse of the power case: 0.5 with shape 2 over 0..100 gives 100 * 0.25 = 25.
      v = minVal + (maxVal - minVal) * std::pow(n, shape);
      break;
    case kShapeMidPoint:
      if (n <= 0.5)
        v = minVal + 2.0 * n * (mid - minVal);
      else
        v = minVal + (maxVal - minVal) * std::pow(n, shape);
      break;
    case kShapeLog:
      v = std::exp(mLogMin + n / mLogScale);
      break;
    default:
      v = minVal + (maxVal - minVal) * n;
      break;
  }
  return std::min(v, maxVal);
}

void IParam::SetNormalized(double normalized, double grid)
{
  // NaN is the only value unequal to itself, so a NaN position changes nothing.
  if (normalized != normalized) return;
  double old = Value();
  double v = FromNormalizedParam(normalized, mMin, mMax, mMid, mShape);
  if (!mSnap)
  {
    SetValue(v);
    return;
  }
  // Types other than double round to the nearest step.
  if (mType != kTypeDouble) v = std::floor(v / mStep + 0.5) * mStep;
  bool up = v > old;
  bool down = v < old;
  // A grid of 0 reuses the last grid given.
  if (grid == 0.0) grid = mLastGrid;
  if (mType == kTypeDouble && grid > 1e-7)
  {
    double s = std::floor(v / grid + 0.5) * grid;
    // A position that maps to a rounding error short of a grid value stands
    // for that value: stepping back from it would lose a whole step.
    const double slack = grid * 1e-6;
    // With grid 0.1, old 0.3 and v 0.36 moving up, s is 0.4, which lies past v, so it drops back
    // to 0.3. With v 0.42, s stays 0.4.
    if (up && s > v + slack && v < mMax) s -= grid;
    if (down && s < v - slack && v > mMin) s += grid;
    mLastGrid = grid;
    v = s;
  }
  // A value is set only when it lies on the side of the move; when v equals old, nothing is set.
  if ((up && v >= old) || (down && v <= old)) SetValue(v);
}

void IParam::GetDisplayForHost(double value, bool normalized, char* text) const
{
  // A normalized input is first turned into a value, and everything below formats that value.
  if (normalized) value = FromNormalizedParam(value, mMin, mMax, mMid, mShape);
  if (mFormatter)
  {
    mFormatter(&value, text);
    return;
  }
  // value == value excludes NaN from the name lookup.
  if (!mDisplayTexts.empty() && value == value)
  {
    // Truncation toward zero; values beyond the int range have no entry.
    if (value > -2147483648.0 && value < 2147483648.0)
    {
      const char* dt = GetDisplayText((int)value);
      if (dt[0])
      {
        CopyText(text, kDisplayBufSize, dt);
        return;
      }
    }
  }
  if (mNegateDisplay) value = -value;
  // Zero is tested after negation, so both 0 and -0 print as "0".
  if (value == 0.0)
  {
    CopyText(text, kDisplayBufSize, "0");
    return;
  }
  if (mDisplayPrecision == 0)
  {
    // The integer part, bounded so a huge value cannot overflow the cast.
    double t = std::trunc(value);
    if (t > -2147483648.0 && t < 2147483648.0)
      std::snprintf(text, kDisplayBufSize, "%d", (int)t);
    else
      std::snprintf(text, kDisplayBufSize, "%.0f", t);
    return;
  }
  char fmt[16];
  // Precision 2 builds the format "%.2f".
  std::snprintf(fmt, sizeof(fmt), "%%.%df", mDisplayPrecision);
  std::snprintf(text, kDisplayBufSize, fmt, value);
}

const char* IParam::GetParamDisplayForHost()
{
  char buf[kDisplayBufSize];
  GetDisplayForHost(Value(), false, buf);
  // The text reads like "Gain: 3.50 dB" and lives in mDisplayString, so the pointer is valid until
  // the next call.
  mDisplayString = mName;
  mDisplayString += ": ";
  mDisplayString += buf;
  mDisplayString += " ";
  mDisplayString += mLabel;
  return mDisplayString.c_str();
}

const char* IParam::GetParamValueForHost()
{
  char buf[kDisplayBufSize];
  GetDisplayForHost(Value(), false, buf);
  mValueString = buf;
  return mValueString.c_str();
}

double IParam::DBToAmp() const
{
  // The factor is ln(10)/20, so exp gives 10^(dB/20): 20 dB gives 10, and -6 dB gives about 0.5.
  return std::exp(0.1151292546497 * Value());
}
