/*
 * Checks the value-to-text formatters, the text-to-value editors and the amplitude-to-needle
 * mapping, each against a table of inputs and expected results. Formatters are called through a
 * helper that hands them a pre-filled buffer of kVLValueTextSize bytes and returns what they
 * wrote. Editors write their result through a pointer, and a refused text leaves NaN there. One
 * test switches the C numeric locale and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "vl_formatters.h"

namespace {

// Filling the buffer with 'x' first means any character the formatter did not write shows up in
// the result instead of hiding behind a zero byte.
std::string format(void (*f)(double*, char*), double v) {
  char text[kVLValueTextSize];
  std::memset(text, 'x', sizeof text);
  f(&v, text);
  return text;
}

struct FormatCase {
  void (*formatter)(double*, char*);
  double value;
  const char* text;
};

// The sign comes from the value before rounding, so -0.04 reads "-00.0" while -0.0 reads "+00.0".
// Ratio knob positions below the "Limit" band fit 1/(1 - 2·knob): 0.4 gives 5.0, and 0.489 gives
// 45.45, shown as 45.5. limPercent shows "Clip" only at 0.
TEST(Formatters, ValueTexts) {
  const FormatCase cases[] = {
      {dbFormatter, 0.0, "+00.0"},
      {dbFormatter, -0.0, "+00.0"},
      {dbFormatter, -0.04, "-00.0"},
      {dbFormatter, -3.5, "-03.5"},
      {dbFormatter, -70.0, "-70.0"},
      {dbFormatter, 6.02, "+06.0"},
      {dbFormatter, 40.0, "+40.0"},
      {percentFormatter, 40.0, "+040.0"},
      {percentFormatter, -5.0, "-005.0"},
      {percentFormatter, -100.0, "-100.0"},
      {percentFormatter, 100.0, "+100.0"},
      {percentFormatter, -0.0, "+000.0"},
      {frequencyFormatter, 74.0, "00074"},
      {frequencyFormatter, 22050.0, "22050"},
      {frequencyFormatter, 0.0, "00000"},
      {limPercentFormatter, 0.0, "Clip"},
      {limPercentFormatter, 0.1, "+000.1"},
      {limPercentFormatter, 100.0, "+100.0"},
      {ratioFormatter, 0.0, "+01.0:1"},
      {ratioFormatter, 0.4, "+05.0:1"},
      {ratioFormatter, 0.489, "+45.5:1"},
      {ratioFormatter, 0.49, "Limit"},
      {ratioFormatter, 0.5, "Limit"},
      {ratioFormatter, 0.51, "Limit"},
      {ratioFormatter, 0.511, "-01.0:1"},
      {ratioFormatter, 1.0, "-10.0:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.formatter, c.value), c.text) << "value " << c.value;
}

// Besides the two extremes, this feeds a knob value a hair below 0.5. A result shorter than the
// buffer shows that the terminator landed inside it.
TEST(Formatters, HugeValuesStayInsideTheBuffer) {
  for (auto f : {dbFormatter, percentFormatter, frequencyFormatter, limPercentFormatter, ratioFormatter}) {
    for (double v : {1e300, -1e300, 0.49999999999999}) {
      const std::string t = format(f, v);
      EXPECT_LT(t.size(), size_t(kVLValueTextSize));
    }
  }
}

struct EditCase {
  void (*editor)(char*, double*);
  const char* text;
  bool accepted;
  double value;  // expected when accepted
};

// "4" maps to 0.375, which is (1 - 1/4)·0.5. Ratios of magnitude 1 or less land at 0, "-1" and
// "Limit" land at 0.5, and "-10" lands at 1. Some capitalisations of "Limit" and "clip" are
// accepted, but "LIMIT" is refused, and so are infinities, NaN and overflowing numbers.
TEST(Editors, TypedTexts) {
  const EditCase cases[] = {
      {ratioEditor, "4", true, 0.375},
      {ratioEditor, " 4:1", true, 0.375},
      {ratioEditor, "+2", true, 0.25},
      {ratioEditor, "1", true, 0.0},
      {ratioEditor, "-10", true, 1.0},
      {ratioEditor, "-1", true, 0.5},
      {ratioEditor, "Limit", true, 0.5},
      {ratioEditor, "limit", true, 0.5},
      {ratioEditor, "0.5", true, 0.0},
      {ratioEditor, "-0.5", true, 0.0},
      {ratioEditor, "1e3", true, (1.0 - 1e-3) * 0.5},
      {ratioEditor, "LIMIT", false, 0},
      {ratioEditor, "", false, 0},
      {ratioEditor, "abc", false, 0},
      {ratioEditor, "inf", false, 0},
      {ratioEditor, "-infinity", false, 0},
      {ratioEditor, "nan", false, 0},
      {ratioEditor, "1e999", false, 0},
      {ratioEditor, "+-3", false, 0},
      {limPercentEditor, "clip", true, 0.0},
      {limPercentEditor, "Clip", true, 0.0},
      {limPercentEditor, "CLIP", true, 0.0},
      {limPercentEditor, "cLiP", true, 0.0},
      {limPercentEditor, "-5", true, 0.0},
      {limPercentEditor, "0", true, 0.0},
      {limPercentEditor, "250", true, 250.0},
      {limPercentEditor, "12.5 %", true, 12.5},
      {limPercentEditor, "clipped", false, 0},
      {limPercentEditor, "NaN", false, 0},
      {limPercentEditor, "%", false, 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // This sentinel makes an editor that writes nothing fail both branches.
    double v = -123.0;
    c.editor(text.data(), &v);
    if (c.accepted)
      EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
    else  // refused: NaN, which the parameter writers ignore
      EXPECT_TRUE(std::isnan(v)) << '"' << c.text << "\" gave " << v;
  }
}

TEST(Editors, RatioRoundTripsThroughItsFormatter) {
  // A typed ratio lands on the knob position whose text shows that ratio.
  for (double ratio : {1.5, 2.0, 3.0, 8.0, 20.0, -1.5, -4.0, -10.0}) {
    double knob = -1;
    // std::to_string gives six decimals, e.g. "1.500000", so the editor must accept trailing
    // zeros.
    std::string text = std::to_string(ratio);
    ratioEditor(text.data(), &knob);
    ASSERT_GE(knob, 0.0);
    ASSERT_LE(knob, 1.0);
    char expected[kVLValueTextSize];
    // These are the formatter's own patterns: 1.5 gives "+01.5:1" and -1.5 gives "-01.5:1".
    std::snprintf(expected, sizeof expected, ratio > 0 ? "+%04.1f:1" : "%05.1f:1", ratio);
    EXPECT_EQ(format(ratioFormatter, knob), expected) << ratio;
  }
}

TEST(Editors, IgnoreTheCLocale) {
  // A decimal comma locale must not change how "2.5" is read.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns static storage that the next call may overwrite, so the name is copied
  // first.
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no decimal-comma locale installed";
  double v = 0;
  char text[] = "2.5";
  limPercentEditor(text, &v);
  EXPECT_DOUBLE_EQ(v, 2.5);
  // EXPECT does not return early, so this restore runs after any failure. A skip happens only when
  // both setlocale calls failed, which leaves the locale unchanged.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Amp2Pixel, NeedlePositions) {
  const struct {
    double value, position;
  } cases[] = {
      {1.0, 166.0},
      {0.0, 0.0},
      {-1.0, 0.0},
      {std::nan(""), 0.0},
      {2.0, 210.0},                        // 6.02 dB rounds to 6.0
      {std::pow(10.0, -10.0 / 20), 99.0},  // -10 dB
      {std::pow(10.0, -6.0 / 20), 122.0},  // -6 dB
      {std::pow(10.0, -8.0 / 20), 111.0},  // middle slope
      {std::pow(10.0, -55.0 / 20), 0.0},
      {std::pow(10.0, -60.0 / 20), 0.0},   // below the scale: raised to 0
      {1e6, 122.0 + (6.0 + 99.9) / 1.5 * 11.0},  // limited to +99.9 dB
  };
  // From -6 dB up, the expected positions climb 11 pixels per 1.5 dB from 122. So 0 dB gives 122 +
  // 6/1.5·11 = 166, +6 dB gives 210, and 1e6 (120 dB) is held at +99.9 dB, about 898.6.
  for (const auto& c : cases) {
    // Starting p at -1 shows a call that leaves the output alone.
    double v = c.value, p = -1;
    amp2Pixel(&v, &p);
    EXPECT_NEAR(p, c.position, 1e-9) << "value " << c.value;
  }
}

}  // namespace
