#pragma once

// Value-to-text formatters, text-to-value editors and the needle mapping of
// the product line's parameters and meters. Formatters write at most
// kVLValueTextSize bytes including the terminating zero.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

constexpr int kVLValueTextSize = 40;

// Reads the decimal number at the start of `text` (leading blanks allowed,
// trailing text ignored), independent of the C locale. Fails on text that
// does not start with a number and on numbers that are not finite.
inline bool vlParseDecimal(const char* text, double* value) {
  if (!text || !value) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* end = p + std::strlen(p);
  const bool plus = *p == '+';
  if (plus) ++p;
  if (plus && (*p == '-' || *p == '+')) return false;
  double v = 0.0;
  const auto result = std::from_chars(p, end, v, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

namespace vl_detail {
// -0 prints as "-0.0"; a value that compares as zero is shown as +0.
inline double unsignedZero(double v) { return v == 0.0 ? 0.0 : v; }
}  // namespace vl_detail

inline void dbFormatter(double* value, char* text) {
  const double v = vl_detail::unsignedZero(*value);
  std::snprintf(text, kVLValueTextSize, v >= 0.0 ? "+%04.1f" : "%05.1f", v);
}

inline void percentFormatter(double* value, char* text) {
  const double v = vl_detail::unsignedZero(*value);
  std::snprintf(text, kVLValueTextSize, v >= 0.0 ? "+%05.1f" : "%06.1f", v);
}

inline void frequencyFormatter(double* value, char* text) {
  std::snprintf(text, kVLValueTextSize, "%05.0f", vl_detail::unsignedZero(*value));
}

inline void limPercentFormatter(double* value, char* text) {
  if (*value > 0.0)
    std::snprintf(text, kVLValueTextSize, "+%05.1f", *value);
  else
    std::snprintf(text, kVLValueTextSize, "Clip");
}

// The ratio knob b stands for 1/(1 - 2b):1 below the limit point 0.5 and for
// -((2b - 1)^2 * 9 + 1):1 above it.
inline void ratioFormatter(double* value, char* text) {
  const double b = *value;
  if (b >= 0.49 && b <= 0.51)
    std::snprintf(text, kVLValueTextSize, "Limit");
  else if (b < 0.49)
    std::snprintf(text, kVLValueTextSize, "+%04.1f:1", 1.0 / (1.0 - 2.0 * b));
  else
    std::snprintf(text, kVLValueTextSize, "%05.1f:1", -((2.0 * b - 1.0) * (2.0 * b - 1.0) * 9.0 + 1.0));
}

// Readers of typed texts: false, leaving *value alone, when refused.
inline bool vlReadRatioText(const char* text, double* value) {
  if (!text || !value) return false;
  if (std::strcmp(text, "Limit") == 0 || std::strcmp(text, "limit") == 0) {
    *value = 0.5;
    return true;
  }
  double v = 0.0;
  if (!vlParseDecimal(text, &v)) return false;
  if (v >= 1.0)
    *value = (1.0 - 1.0 / v) * 0.5;
  else if (v <= -1.0)
    *value = (std::sqrt((-1.0 - v) / 9.0) + 1.0) * 0.5;
  else
    *value = 0.0;  // no ratio between -1:1 and 1:1; take the nearest, 1:1
  return true;
}

inline bool vlReadLimPercentText(const char* text, double* value) {
  if (!text || !value) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if ((p[0] == 'c' || p[0] == 'C') && (p[1] == 'l' || p[1] == 'L') && (p[2] == 'i' || p[2] == 'I') &&
      (p[3] == 'p' || p[3] == 'P') && p[4] == 0) {
    *value = 0.0;
    return true;
  }
  double v = 0.0;
  if (!vlParseDecimal(text, &v)) return false;
  *value = v > 0.0 ? v : 0.0;
  return true;
}

// Parameter editors (text to plain value). A refused text gives NaN, which
// the parameter writers treat as "no change"; callers check with isfinite.
inline void ratioEditor(char* text, double* value) {
  if (value && !vlReadRatioText(text, value)) *value = std::nan("");
}
inline void limPercentEditor(char* text, double* value) {
  if (value && !vlReadLimPercentText(text, value)) *value = std::nan("");
}

// Needle position of a meter value: 220 frames over -55 dB .. about +6.5 dB,
// with three slopes. Position 1 is the first frame.
inline void amp2Pixel(double* value, double* position) {
  double v = *value;
  if (!(v >= 1e-10)) v = 1e-10;  // also catches NaN
  double level = 20.0 * std::log(v) / std::log(10.0);
  level = std::round(level * 10.0) / 10.0;
  level = level < -99.9 ? -99.9 : (level > 99.9 ? 99.9 : level);
  double p;
  if (level <= -10.0)
    p = (55.0 + level) / 5.0 * 11.0;
  else if (level <= -6.0)
    p = 100.0 + (10.0 + level) / 2.0 * 11.0;
  else
    p = 122.0 + (6.0 + level) / 1.5 * 11.0;
  *position = p < 0.0 ? 0.0 : p;
}
