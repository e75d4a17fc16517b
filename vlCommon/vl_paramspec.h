#pragma once

// A parameter definition as data, so that an edition's parameter list reads
// as one table and can be checked as one.

#include "vl_formatters.h"

enum class VLParamKind { Bool, Enum, Double };

typedef void (*VLFormatterFn)(double* value, char* text);
typedef bool (*VLEditorFn)(const char* text, double* value);

struct VLParamSpec {
  const char* name;
  VLParamKind kind;
  double defaultValue;
  double minValue;  // Double only; Bool and Enum derive their range
  double maxValue;
  double step;
  const char* unit;
  double midPointShape;  // exponent of the mid-point shape, 0 for linear
  const char* texts[2];  // Enum display texts for values 0 and 1
  VLFormatterFn formatter;
  VLEditorFn editor;
};
