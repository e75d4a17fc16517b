/*
 * Checks the host parameter table. Each IParam built from kParamSpecs must carry the name, type,
 * default, range, step and unit listed in kExpected, and the four cutoffs must use a mid-point
 * shape. Display and typed texts must pass through the VL formatters and editors. A fixture builds
 * a fresh parameter array before each test. kExpected follows parameter index order, so it must be
 * reordered together with kParamSpecs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "IParam.h"
#include "KZMS1XL_Params.h"

using namespace kzms1xl;

namespace {

// The host parameters as hosts and stored states know them: index, name,
// type, default, range, step and unit.
struct Expected {
  // name is also the text saved in state documents and shown to hosts; unit is the host label,
  // empty for switches and lists.
  const char* name;
  IParam::EParamValueType type;
  double def, min, max, step;
  const char* unit;
};

// Short aliases keep each table row on one line.
const IParam::EParamValueType B = IParam::kTypeBool, E = IParam::kTypeEnum, D = IParam::kTypeDouble;

const Expected kExpected[kNumParams] = {
    {"Bypass On/Off", B, 0, 0, 1, 1, ""},
    {"MS Mode On/Off", B, 1, 0, 1, 1, ""},
    {"IN - Gain", D, 0, -40, 40, 0.1, "dB"},
    {"SC - EQ On/Off - M", B, 1, 0, 1, 1, ""},
    {"SC - EQ On/Off - S", B, 1, 0, 1, 1, ""},
    {"SC - Solo - M", B, 0, 0, 1, 1, ""},
    {"SC - Solo - S", B, 0, 0, 1, 1, ""},
    {"SC - Source - M", E, 0, 0, 1, 1, ""},
    {"SC - Source - S", E, 0, 0, 1, 1, ""},
    {"SC - HP Cutoff - M", D, 0, 0, 5000, 1, "Hz"},
    {"SC - HP Cutoff - S", D, 0, 0, 5000, 1, "Hz"},
    {"SC - LP Cutoff - M", D, 22050, 30, 22050, 1, "Hz"},
    {"SC - LP Cutoff - S", D, 22050, 30, 22050, 1, "Hz"},
    {"SC - MS M On/Off", B, 1, 0, 1, 1, ""},
    {"SC - MS S On/Off", B, 1, 0, 1, 1, ""},
    {"SC - MS Mix M", D, -100, -100, 100, 0.1, "%"},
    {"SC - MS Mix S", D, 100, -100, 100, 0.1, "%"},
    {"CP - Threshold M", D, 0, -70, 0, 0.1, "dB"},
    {"CP - Ratio M", D, 0, 0, 1, 0.001, ""},
    {"CP - Attack M", D, 40, 0, 100, 0.1, "%"},
    {"CP - Release M", D, 45, 0, 100, 0.1, "%"},
    {"CP - Threshold S", D, 0, -70, 0, 0.1, "dB"},
    {"CP - Ratio S", D, 0, 0, 1, 0.001, ""},
    {"CP - Attack S", D, 40, 0, 100, 0.1, "%"},
    {"CP - Release S", D, 45, 0, 100, 0.1, "%"},
    {"CP - S Pan", D, 0, -100, 100, 0.1, "%"},
    {"CP - MS Mix", D, 0, -100, 100, 0.1, "%"},
    {"CP - Dry/Wet", D, 100, -100, 100, 0.1, "%"},
    {"CP - Gain", D, 0, -40, 40, 0.1, "dB"},
    {"LIM - On/Off", B, 1, 0, 1, 1, ""},
    {"LIM - Type", E, 1, 0, 1, 1, ""},
    {"LIM - Release", D, 0, 0, 100, 0.1, "%"},
    {"OUT - Attenuation", D, 0, -40, 0, 0.1, "dB"},
};

class ParamTable : public ::testing::Test {
protected:
  // Runs before each test, so every test starts from the defaults.
  void SetUp() override {
    for (int i = 0; i < kNumParams; ++i) vlInitParam(mParams[i], kParamSpecs[i]);
  }
  std::string display(int i, double v) {
    char text[IParam::kDisplayBufSize];
    // Passing false gives the value in the parameter's own range rather than normalised.
    mParams[i].GetDisplayForHost(v, false, text);
    return text;
  }
  IParam mParams[kNumParams];
};

TEST_F(ParamTable, NamesTypesRangesDefaultsAndUnits) {
  for (int i = 0; i < kNumParams; ++i) {
    const Expected& e = kExpected[i];
    const IParam& p = mParams[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(p.GetNameForHost(), e.name);
    EXPECT_EQ(p.Type(), e.type);
    EXPECT_EQ(p.mDefault, e.def);
    // A fresh parameter has its value and its pending value both at the default, so nothing is
    // staged.
    EXPECT_EQ(p.Value(), e.def);
    EXPECT_EQ(p.Pending(), e.def);
    EXPECT_EQ(p.mMin, e.min);
    EXPECT_EQ(p.mMax, e.max);
    EXPECT_EQ(p.mStep, e.step);
    EXPECT_STREQ(p.GetLabelForHost(), e.unit);
  }
}

TEST_F(ParamTable, ShapesAndDisplayTexts) {
  // Mid-point shape 3.5: the middle of the knob sits low on the range.
  for (int i : {kHPCutoffM, kHPCutoffS}) {
    EXPECT_EQ(mParams[i].ShapeType(), kShapeMidPoint);
    // mMid is the value at the knob's halfway position; 441.94 Hz lies far below half of 5000.
    EXPECT_NEAR(mParams[i].mMid, 441.94, 0.01);
  }
  for (int i : {kLPCutoffM, kLPCutoffS}) {
    EXPECT_EQ(mParams[i].ShapeType(), kShapeMidPoint);
    EXPECT_NEAR(mParams[i].mMid, 1976.3, 0.05);
    // Normalising the mid value back must give the halfway point, which ties mMid to the shape's
    // curve.
    EXPECT_NEAR(mParams[i].GetNormalized(1976.3), 0.5, 1e-4);
  }
  int linear = 0;
  for (int i = 0; i < kNumParams; ++i) linear += mParams[i].ShapeType() == kShapeLinear;
  // Only the four cutoffs are shaped; every other parameter is linear.
  EXPECT_EQ(linear, kNumParams - 4);

  // kRatioS at 0.25 gives 1/(1 - 0.5) = 2, shown as "+02.0:1". kInGain at -0.04 keeps its minus
  // sign after rounding. Switches read "off"/"on", and lists show their entry texts.
  const struct {
    int param;
    double value;
    const char* text;
  } cases[] = {
      {kBypass, 0, "off"},        {kBypass, 1, "on"},         {kMSMode, 1, "on"},
      {kSourceM, 0, "Internal"},  {kSourceS, 1, "External"},  {kLimType, 0, "Peak"},
      {kLimType, 1, "RMS"},       {kInGain, -0.04, "-00.0"},  {kInGain, 0, "+00.0"},
      {kThresholdM, -70, "-70.0"}, {kSCMixM, -100, "-100.0"}, {kAttackS, 40, "+040.0"},
      {kHPCutoffM, 74, "00074"},  {kLPCutoffS, 22050, "22050"}, {kRatioM, 0.5, "Limit"},
      {kRatioS, 0.25, "+02.0:1"}, {kRatioS, 1, "-10.0:1"},    {kLimRelease, 0, "Clip"},
      {kLimRelease, 0.1, "+000.1"}, {kOutAttenuation, -40, "-40.0"}, {kDryWet, 100, "+100.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(display(c.param, c.value), c.text) << kParamSpecs[c.param].name;
}

TEST_F(ParamTable, TypedValuesGoThroughTheEditors) {
  char four[] = "4", clip[] = "clip", junk[] = "junk";
  double v = -1;
  EXPECT_TRUE(mParams[kRatioM].GetValueFromEditor(four, &v));
  EXPECT_DOUBLE_EQ(v, 0.375);
  EXPECT_TRUE(mParams[kLimRelease].GetValueFromEditor(clip, &v));
  EXPECT_EQ(v, 0.0);
  // A refused text reaches the parameter as NaN and changes nothing.
  mParams[kRatioS].SetValue(0.3);
  // GetValueFromEditor returns true whenever the parameter has an editor, even for refused text;
  // the refusal travels as NaN in v.
  EXPECT_TRUE(mParams[kRatioS].GetValueFromEditor(junk, &v));
  EXPECT_TRUE(std::isnan(v));
  // SetValue given NaN leaves the earlier 0.3 in place.
  mParams[kRatioS].SetValue(v);
  EXPECT_EQ(mParams[kRatioS].Value(), 0.3);
  // Parameters without an editor have none.
  EXPECT_FALSE(mParams[kInGain].GetValueFromEditor(four, &v));
  int editors = 0, formatters = 0;
  for (const IParam& p : mParams) {
    editors += p.mEditor != nullptr;
    formatters += p.mFormatter != nullptr;
  }
  // kRatioM, kRatioS and kLimRelease are the three parameters with editors, and 21 parameters have
  // formatters.
  EXPECT_EQ(editors, 3);
  EXPECT_EQ(formatters, 21);
}

}  // namespace
