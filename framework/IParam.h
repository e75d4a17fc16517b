#pragma once
// One automatable plug-in parameter: plain value, range, shape and texts.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// Writes the value text for a plain value into a buffer of at least 40 bytes.
typedef void (*IParamFormatter)(double* value, char* text);
// Turns a typed text into a plain value.
typedef void (*IParamEditor)(char* text, double* value);

// Limits v to [lo, hi]. A NaN gives `keep` instead, so garbage from a host
// or a state chunk never reaches the audio path; infinities end at a bound.
// Every writer of a parameter value goes through this one helper.
inline double BoundedValue(double v, double lo, double hi, double keep)
{
  if (v != v) return keep;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Copies src into dst[cap], cutting it to cap - 1 characters; a null src
// gives an empty text. Returns dst.
char* CopyText(char* dst, std::size_t cap, const char* src);

enum EParamShapeType
{
  kShapeLinear = 0,
  kShapePower = 1,
  kShapeMidPoint = 2,
  kShapeLog = 3,
};

class IParam
{
public:
  enum EParamValueType
  {
    kTypeNone = 0,
    kTypeBool = 1,
    kTypeInt = 2,
    kTypeEnum = 3,
    kTypeDouble = 4,
  };

  static constexpr int kTextSize = 32;        // names, labels, display texts: 31 characters
  static constexpr int kDisplayBufSize = 40;  // value texts

  struct DisplayText
  {
    int mValue;
    char mText[kTextSize];
  };

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Initialisation: one Init per parameter, then shape, display texts,
  // formatter and editor, in this order.
  void InitBool(const char* name, bool defaultVal, const char* label = "");
  void InitEnum(const char* name, int defaultVal, int nEnums);
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "");
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "");
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  double coarseStep, const char* label);

  void SetShapeType(EParamShapeType type);
  void SetShape(double shape);
  void SetDisplayText(int value, const char* text);
  void SetStepMinMax(double step, double coarseStep);
  void SetStepMinMax(double step);
  void SetMinMax(double minVal, double maxVal);
  void SetMidValue(double x);
  void SetLabel(const char* label);

  // Value writers (all clamp through BoundedValue; a NaN changes nothing).
  // SetValue sets the live and the pending value; SetPending stages the
  // pending value alone (state restore while audio runs).
  void SetValue(double value);
  void SetPending(double value);
  void SetNormalized(double normalized, double grid = 0.0);

  // Queries.
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  double Pending() const { return pendingValue.load(std::memory_order_relaxed); }
  EParamValueType Type() const { return mType; }
  EParamShapeType ShapeType() const { return mShapeType; }
  int DisplayPrecision() const { return mDisplayPrecision; }
  const char* GetNameForHost() const { return mName; }
  const char* GetLabelForHost() const { return mLabel; }
  void GetBounds(double* minVal, double* maxVal) const;
  int GetNDisplayTexts() const { return (int)mDisplayTexts.size(); }
  const char* GetDisplayText(int value) const;
  bool MapDisplayText(const char* text, int* value) const;
  double GetNormalized() const;
  double GetNormalized(double value) const;
  bool GetValueFromEditor(char* text, double* value) const;
  // Writes the value text into text (at least kDisplayBufSize bytes).
  void GetDisplayForHost(double value, bool normalized, char* text) const;
  void GetDisplayForHost(char* text) const { GetDisplayForHost(Value(), false, text); }
  const char* GetParamDisplayForHost();
  const char* GetParamValueForHost();
  double DBToAmp() const;

  double ToNormalizedParam(double value, double minVal, double maxVal, double mid, double shape,
                           double step = 0.0) const;
  double FromNormalizedParam(double normalized, double minVal, double maxVal, double mid,
                             double shape) const;

  // Fields, in the documented order. mValue and pendingValue are read by the
  // audio thread without a lock, hence atomic; everything else is set while
  // the plug-in is constructed.
  EParamValueType mType = kTypeNone;
  EParamShapeType mShapeType = kShapeLinear;
  std::atomic<double> mValue{0.0};
  double mDefault = 0.0;
  std::atomic<double> pendingValue{0.0};
  double mMin = 0.0;
  double mMax = 1.0;
  double mMid = 0.5;
  double mCoarseStep = 0.0;
  double mStep = 1.0;
  double mShape = 1.0;
  double mLogMin = 0.0;
  double mLogScale = 0.0;
  double mLastGrid = 0.0;
  double mCoarseIncrement = 0.0;
  double mFineIncrement = 0.0;
  int mDisplayPrecision = 0;
  char mName[kTextSize] = {};
  char mLabel[kTextSize] = {};
  bool mNegateDisplay = false;
  bool mSnap = true;
  bool mIsMeta = false;
  std::vector<DisplayText> mDisplayTexts;
  std::string mDisplayString;
  std::string mValueString;
  IParamFormatter mFormatter = nullptr;
  IParamEditor mEditor = nullptr;

private:
  void InitCommon(const char* name, double defaultVal, double minVal, double maxVal,
                  const char* label);
  void UpdateShape();
  void CapIncrements();
};
