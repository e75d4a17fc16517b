/*
 * Unit tests that fix how IParam behaves. They check how each Init form sets type, range and step,
 * and the precision and increments derived from them. They check how values become display text
 * through precision, a display-text table, a formatter or negation, and how plain values map to
 * and from the 0..1 position for each shape. They also check how the writers clamp, round, snap to
 * a grid and ignore NaN. Every test builds its own IParam objects, so no state carries over
 * between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "IParam.h"

namespace {

std::string Display(const IParam& p, double value, bool normalized = false)
{
  char text[IParam::kDisplayBufSize];
  // Filling the buffer with 'x' first means the result only matches when GetDisplayForHost writes
  // its own terminator inside the buffer.
  std::memset(text, 'x', sizeof(text));
  p.GetDisplayForHost(value, normalized, text);
  return text;
}

TEST(Param, InitBoolTakesNoLabelAndShowsOffOn)
{
  IParam p;
  // InitBool drops the label argument, which is why GetLabelForHost below is empty.
  p.InitBool("Bypass On/Off", true, "ignored label");
  EXPECT_EQ(p.mType, IParam::kTypeBool);
  EXPECT_EQ(p.mMin, 0.0);
  EXPECT_EQ(p.mMax, 1.0);
  EXPECT_EQ(p.mStep, 1.0);
  EXPECT_EQ(p.Value(), 1.0);
  EXPECT_EQ(p.Pending(), 1.0);
  EXPECT_STREQ(p.GetLabelForHost(), "");
  EXPECT_EQ(Display(p, 1.0), "on");
  EXPECT_EQ(Display(p, 0.0), "off");
  EXPECT_EQ(p.GetNDisplayTexts(), 2);
}

TEST(Param, InitRules)
{
  IParam e1;
  e1.InitEnum("One", 0, 1);  // a range narrower than a step widens to one step
  EXPECT_EQ(e1.mType, IParam::kTypeEnum);
  EXPECT_EQ(e1.mMax, 1.0);

  IParam e4;
  e4.InitEnum("Four", 2, 4);
  EXPECT_EQ(e4.mMax, 3.0);
  EXPECT_STREQ(e4.GetLabelForHost(), "");

  IParam d;
  d.InitDouble("Gain", 0.0, 0.0, 10.0, 0.1, "dB");
  EXPECT_EQ(d.mType, IParam::kTypeDouble);
  EXPECT_EQ(d.mDisplayPrecision, 1);
  EXPECT_DOUBLE_EQ(d.mCoarseStep, 1.0);
  // The expected increments are step/range and coarse step/range before the caps: 0.1/10 = 0.01
  // becomes 0.001, and 1.0/10 = 0.1 becomes 0.01.
  EXPECT_DOUBLE_EQ(d.mFineIncrement, 0.001);   // 0.01 capped
  EXPECT_DOUBLE_EQ(d.mCoarseIncrement, 0.01);  // 0.1 capped

  IParam small;  // increments below the caps stay
  small.InitDouble("Small", 0.0, 0.0, 1000.0, 0.5, "");
  // 0.5/1000 = 0.0005 and 5/1000 = 0.005, the coarse step being ten steps as in Gain.
  EXPECT_DOUBLE_EQ(small.mFineIncrement, 0.0005);
  EXPECT_DOUBLE_EQ(small.mCoarseIncrement, 0.005);

  IParam wide;  // ranges beyond 1000 count as 1000
  wide.InitDouble("Wide", 0.0, 0.0, 20000.0, 0.1, "");
  // 0.1/1000 and 1.0/1000: the divisor stops at 1000 although the range is 20000.
  EXPECT_DOUBLE_EQ(wide.mFineIncrement, 0.0001);
  EXPECT_DOUBLE_EQ(wide.mCoarseIncrement, 0.001);

  IParam coarse;  // the seven-argument form widens by the coarse step and does not cap
  coarse.InitDouble("Coarse", 0.0, 0.0, 0.5, 1.0, 5.0, "");
  // The range 0..0.5 is shorter than the coarse step 5, so the top moves to 5, and 5/5 = 1 stays
  // uncapped.
  EXPECT_EQ(coarse.mMax, 5.0);
  EXPECT_DOUBLE_EQ(coarse.mCoarseIncrement, 1.0);

  IParam i;
  i.InitInt("Count", 3, -5, 10, "x");
  EXPECT_EQ(i.mType, IParam::kTypeInt);
  EXPECT_EQ(i.mMin, -5.0);
  EXPECT_STREQ(i.GetLabelForHost(), "x");
}

TEST(Param, DisplayPrecisionFollowsTheStep)
{
  struct Case { double step; int precision; };
  // The precision is the number of decimals the step needs: 0.25 needs two and 10 none, and 1/3,
  // which has no finite decimal form, stops at six.
  const Case cases[] = {{1, 0}, {0.1, 1}, {0.01, 2}, {0.001, 3}, {0.5, 1}, {0.25, 2},
                        {10, 0}, {1.0 / 3.0, 6}};
  for (const Case& c : cases)
  {
    IParam p;
    p.InitDouble("P", 0, 0, 100, c.step, "");
    EXPECT_EQ(p.mDisplayPrecision, c.precision) << "step " << c.step;
  }
}

TEST(Param, NumericDisplayTexts)
{
  IParam p;
  p.InitDouble("Gain", 0.0, -10.0, 10.0, 0.1, "dB");
  IParam whole;
  whole.InitDouble("Whole", 0.0, -10.0, 10.0, 1.0, "");
  IParam neg;
  neg.InitDouble("Neg", 0.0, -10.0, 10.0, 0.01, "");
  neg.mNegateDisplay = true;

  struct Case { const IParam* p; double value; const char* text; };
  // At precision 1, 2.26 rounds to 2.3, but 9.95 is stored just below itself and prints 9.9. -0.04
  // keeps its minus sign, while an exact -0.0 prints 0. The whole-step param cuts 2.9 to 2 and
  // -0.7 to 0 instead of rounding, and the negated param flips the sign before printing two
  // decimals.
  const Case cases[] = {
    {&p, 2.26, "2.3"},   {&p, 0.0, "0"},      {&p, -0.0, "0"},   {&p, -0.04, "-0.0"},
    {&p, 9.95, "9.9"},   {&whole, 2.9, "2"},  {&whole, -0.7, "0"}, {&whole, 0.0, "0"},
    {&neg, 1.5, "-1.50"}, {&neg, -2.0, "2.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Display(*c.p, c.value), c.text) << c.value;
}

TEST(Param, DisplayTextTableFirstMatchAndFallback)
{
  IParam p;
  p.InitEnum("Mode", 0, 4);
  p.SetDisplayText(0, "Peak");
  p.SetDisplayText(1, "RMS");
  // A second text for value 1 is added alongside the first: display keeps the first, while
  // MapDisplayText finds either.
  p.SetDisplayText(1, "second RMS");
  p.SetDisplayText(2, "");
  EXPECT_EQ(Display(p, 0), "Peak");
  EXPECT_EQ(Display(p, 1.7), "RMS");  // truncated toward zero, first entry wins
  EXPECT_EQ(Display(p, 2), "2");      // empty entry: numeric text
  EXPECT_EQ(Display(p, 3), "3");      // no entry: numeric text
  EXPECT_STREQ(p.GetDisplayText(7), "");

  int v = -1;
  EXPECT_TRUE(p.MapDisplayText("RMS", &v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(p.MapDisplayText("second RMS", &v));
  EXPECT_EQ(v, 1);
  v = 42;
  EXPECT_FALSE(p.MapDisplayText("rms", &v));  // case-sensitive
  EXPECT_EQ(v, 42);
}

// Hz rounds and appends " Hz!", and Twice doubles the parsed number, so their results cannot be
// mistaken for the built-in paths.
void Hz(double* value, char* text) { std::snprintf(text, 40, "%.0f Hz!", *value); }
void Twice(char* text, double* value) { *value = 2.0 * std::atof(text); }

TEST(Param, FormatterEditorAndHostStrings)
{
  IParam p;
  p.InitDouble("Cutoff", 100.0, 20.0, 2000.0, 1.0, "Hz");
  double v = 0;
  char typed[] = "21";
  EXPECT_FALSE(p.GetValueFromEditor(typed, &v));
  EXPECT_EQ(v, 20.0);  // no editor: the minimum
  EXPECT_STREQ(p.GetParamDisplayForHost(), "Cutoff: 100 Hz");
  EXPECT_STREQ(p.GetParamValueForHost(), "100");

  p.mFormatter = Hz;
  p.mEditor = Twice;
  // With normalized set, 0.0 maps to the minimum 20 before the formatter prints it.
  EXPECT_EQ(Display(p, 0.0, true), "20 Hz!");
  EXPECT_TRUE(p.GetValueFromEditor(typed, &v));
  EXPECT_EQ(v, 42.0);
  // The host value string also goes through the formatter, using the current value 100.
  EXPECT_STREQ(p.GetParamValueForHost(), "100 Hz!");
}

TEST(Param, DisplayOfHugeValuesStaysInTheBuffer)
{
  IParam p;
  p.InitDouble("Big", 0.0, -1e300, 1e300, 0.000001, "");
  std::string t = Display(p, 1e300);
  EXPECT_LT(t.size(), (size_t)IParam::kDisplayBufSize);
  IParam w;
  w.InitDouble("BigWhole", 0.0, -1e300, 1e300, 1.0, "");
  t = Display(w, -1e20);
  EXPECT_LT(t.size(), (size_t)IParam::kDisplayBufSize);
  // Only the start is checked: the text must begin with the positional digits of -1e20.
  EXPECT_EQ(t.rfind("-1000000000000000000", 0), 0u);
}

// Plain value -> normalized -> plain for each shape.
TEST(Param, ShapeMappingsAndRoundTrips)
{
  struct Case
  {
    const char* what;
    EParamShapeType type;
    double shape, min, max, plain, normalized;
  };
  // Each row pairs a plain value with its position. A power curve of exponent s puts min + range *
  // n^s at n, so 25 of 0..100 sits at 0.5 for s = 2, 1 of 0..8 at 0.5 for s = 3, and 50 at 0.25
  // for s = 0.5. A log range puts the geometric mean sqrt(20 * 20000), about 632.5, at the middle.
  const Case cases[] = {
    {"linear", kShapeLinear, 1, -40, 40, 0, 0.5},
    {"linear low end", kShapeLinear, 1, -40, 40, -40, 0},
    {"power 2", kShapePower, 2, 0, 100, 25, 0.5},
    {"power 3", kShapePower, 3, 0, 8, 1, 0.5},
    {"power 0.5", kShapePower, 0.5, 0, 100, 50, 0.25},
    {"mid-point lower half", kShapeMidPoint, 2, 0, 100, 12.5, 0.25},
    {"mid-point at mid", kShapeMidPoint, 2, 0, 100, 25, 0.5},
    {"mid-point upper half", kShapeMidPoint, 2, 0, 100, 56.25, 0.75},
    {"log", kShapeLog, 1, 20, 20000, std::sqrt(20.0 * 20000.0), 0.5},
    {"log low end", kShapeLog, 1, 20, 20000, 20, 0},
    {"log high end", kShapeLog, 1, 20, 20000, 20000, 1},
  };
  for (const Case& c : cases)
  {
    IParam p;
    p.InitDouble("P", c.min, c.min, c.max, 0.01, "");
    p.SetShapeType(c.type);
    p.SetShape(c.shape);
    EXPECT_NEAR(p.GetNormalized(c.plain), c.normalized, 1e-12) << c.what;
    EXPECT_NEAR(p.FromNormalizedParam(c.normalized, p.mMin, p.mMax, p.mMid, p.mShape), c.plain,
                1e-9 * std::max(1.0, std::fabs(c.plain)))
        << c.what;
    // Steps of 1/16 are exact in binary, so the loop lands on 1.0 exactly and checks 17 positions,
    // both ends included.
    for (double n = 0.0; n <= 1.0; n += 0.0625)
    {
      double v = p.FromNormalizedParam(n, p.mMin, p.mMax, p.mMid, p.mShape);
      EXPECT_NEAR(p.GetNormalized(v), n, 1e-9) << c.what << " at " << n;
    }
  }
}

TEST(Param, MappingClampsOutsideTheRange)
{
  IParam p;
  p.InitDouble("P", 0, 0, 10, 0.1, "");
  EXPECT_EQ(p.GetNormalized(-5), 0.0);
  EXPECT_EQ(p.GetNormalized(50), 1.0);
  // FromNormalizedParam takes range, mid and shape as arguments; positions outside 0..1 clamp to
  // the ends.
  EXPECT_EQ(p.FromNormalizedParam(-1, 0, 10, 0.5, 1), 0.0);
  EXPECT_EQ(p.FromNormalizedParam(2, 0, 10, 0.5, 1), 10.0);
  EXPECT_EQ(p.mMid, 0.5);  // not recomputed by Init
}

TEST(Param, ShapeUpdateRules)
{
  IParam a;  // log then exponent: a power curve
  a.InitDouble("A", 100, 20, 20000, 1, "Hz");
  a.SetShapeType(kShapeLog);
  a.SetShape(2);
  // A log shape given an exponent other than 1 turns into a power curve, whichever call comes
  // first.
  EXPECT_EQ(a.mShapeType, kShapePower);

  IParam b;  // exponent then log: a power curve as well
  b.InitDouble("B", 100, 20, 20000, 1, "Hz");
  b.SetShape(2);
  b.SetShapeType(kShapeLog);
  EXPECT_EQ(b.mShapeType, kShapePower);

  IParam c;  // a zero exponent is ignored
  c.InitDouble("C", 0, 0, 100, 1, "");
  c.SetShapeType(kShapeMidPoint);
  c.SetShape(2);
  c.SetShape(0);
  EXPECT_EQ(c.mShape, 2.0);
  // 25 is the plain value at position 0.5 for exponent 2 on 0..100: 0.5^2 * 100.
  EXPECT_DOUBLE_EQ(c.mMid, 25.0);

  IParam d;  // a log shape with exponent 1 keeps its data
  d.InitDouble("D", 100, 10, 1000, 1, "");
  d.SetShapeType(kShapeLog);
  EXPECT_EQ(d.mShapeType, kShapeLog);
  EXPECT_DOUBLE_EQ(d.mLogMin, std::log(10.0));
  // ln 10, and 1 / (ln 1000 - ln 10) = 1 / ln 100, about 0.217.
  EXPECT_DOUBLE_EQ(d.mLogScale, 1.0 / (std::log(1000.0) - std::log(10.0)));
}

TEST(Param, SetNormalizedRoundsIntegersAndKeepsUnmovedValues)
{
  IParam p;
  p.InitInt("Count", 3, 0, 10, "");
  struct Step { double normalized; double expected; };
  const Step steps[] = {
    {0.34, 3},   // 3.4 rounds back to the current 3: nothing changes
    {0.36, 4},   // 3.6 rounds to 4
    {0.71, 7},
    {0.0, 0},
    {1.0, 10},
  };
  for (const Step& s : steps)
  {
    // Each step starts from the value the step before left, so the 0.34 row keeps 3 only because 3
    // is current.
    p.SetNormalized(s.normalized, 0);
    EXPECT_EQ(p.Value(), s.expected) << s.normalized;
    EXPECT_EQ(p.Pending(), s.expected) << s.normalized;
  }
}

TEST(Param, SetNormalizedSnapsToTheGridWithoutOvershooting)
{
  IParam p;
  p.InitDouble("P", 1.0, 0.0, 10.0, 0.01, "");
  struct Step { double startValue; double raw; double grid; double expected; };
  const Step steps[] = {
    {1.0, 1.7, 0.5, 1.5},   // snapped 1.5 lies below the raw 1.7: stored
    {1.4, 1.45, 0.5, 1.4},  // 1.5 lies beyond the raw position: steps back to 1.0, below old: unchanged
    {1.0, 0.3, 0.5, 0.5},   // moving down, the nearest grid value lies above the raw 0.3: stored
    {3.0, 2.2, 0.0, 2.5},   // grid 0 reuses the last grid (0.5)
    {9.8, 10.0, 4.0, 10.0}, // at the end of the range the grid value 12 passes, clamped
  };
  for (const Step& s : steps)
  {
    // The snapped result depends on the direction from the old value, so each row sets its own
    // start first.
    p.SetValue(s.startValue);
    p.SetNormalized(p.GetNormalized(s.raw), s.grid);
    EXPECT_NEAR(p.Value(), s.expected, 1e-12) << s.startValue << " -> " << s.raw;
  }
  // The last nonzero grid is remembered: row four's zero grid fell back on the 0.5 from earlier
  // rows, and row five left 4.
  EXPECT_EQ(p.mLastGrid, 4.0);

  // A grid value whose position maps back a rounding error short of it
  // (0.3 on -40..40 comes back as 0.29999999999999716) is that value, in
  // either direction, not the step before it.
  IParam gain;
  gain.InitDouble("Gain", 0.0, -40.0, 40.0, 0.1, "dB");
  const Step onGrid[] = {
    {0.0, 0.3, 0.1, 0.3}, {-20.0, -19.4, 0.1, -19.4}, {0.0, -18.8, 0.1, -18.8}, {-10.0, -13.9, 0.1, -13.9},
  };
  for (const Step& s : onGrid)
  {
    gain.SetValue(s.startValue);
    gain.SetNormalized(gain.GetNormalized(s.raw), s.grid);
    EXPECT_NEAR(gain.Value(), s.expected, 1e-9) << s.startValue << " -> " << s.raw;
  }
}

TEST(Param, WritersRejectNaNAndClampEverythingElse)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  IParam p;
  p.InitDouble("P", 2.0, -5.0, 5.0, 0.1, "");

  struct Case { double in; double expected; };
  // NaN leaves the value where the previous row put it, first 3 and later 5; infinities clamp to
  // the ends.
  const Case cases[] = {{3.0, 3.0}, {nan, 3.0}, {99, 5.0}, {-inf, -5.0}, {inf, 5.0}, {nan, 5.0}};
  for (const Case& c : cases)
  {
    p.SetValue(c.in);
    EXPECT_EQ(p.Value(), c.expected) << c.in;
    EXPECT_EQ(p.Pending(), c.expected) << c.in;
  }
  p.SetPending(-1.0);
  p.SetPending(nan);
  // SetPending moves only the pending value; NaN leaves it at -1, and Value stays 5.
  EXPECT_EQ(p.Pending(), -1.0);
  EXPECT_EQ(p.Value(), 5.0);

  // NaN positions are ignored with snapping on, grid 0.5, and with mSnap off.
  p.SetNormalized(nan, 0.5);
  EXPECT_EQ(p.Value(), 5.0);
  p.mSnap = false;
  p.SetNormalized(nan, 0);
  EXPECT_EQ(p.Value(), 5.0);
  EXPECT_FALSE(std::isnan(p.GetNormalized(nan)));

  // BoundedValue of NaN yields its fourth argument, 0.25, rather than a bound.
  EXPECT_EQ(BoundedValue(nan, 0, 1, 0.25), 0.25);
}

TEST(Param, TextsAreCutToTheirFields)
{
  const std::string longName(100, 'n');
  IParam p;
  p.InitDouble(longName.c_str(), 0, 0, 1, 0.1, longName.c_str());
  EXPECT_EQ(std::string(p.GetNameForHost()), longName.substr(0, 31));
  EXPECT_EQ(std::string(p.GetLabelForHost()), longName.substr(0, 31));
  p.SetDisplayText(0, longName.c_str());
  EXPECT_EQ(std::string(p.GetDisplayText(0)), longName.substr(0, 31));
  p.SetLabel(nullptr);
  EXPECT_STREQ(p.GetLabelForHost(), "");

  char small[4];
  // Three characters plus the terminator fill the four bytes.
  EXPECT_STREQ(CopyText(small, sizeof(small), "abcdef"), "abc");
}

TEST(Param, DBToAmp)
{
  IParam p;
  p.InitDouble("G", -6.0, -40, 40, 0.1, "dB");
  EXPECT_NEAR(p.DBToAmp(), std::pow(10.0, -6.0 / 20.0), 1e-12);
}

}  // namespace
