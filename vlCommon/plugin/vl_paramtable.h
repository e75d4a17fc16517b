#pragma once

// A parameter definition as data, so that an edition's parameter list reads
// as one table and is applied and checked as one.

#include "IParam.h"
#include "vl_formatters.h"

enum class VLParamKind { Bool, Enum, Double };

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
  IParamFormatter formatter;
  IParamEditor editor;
};

// Defines one parameter from its table entry, in the order the parameter
// expects: Init, shape, display texts, formatter and editor.
inline void vlInitParam(IParam& p, const VLParamSpec& s) {
  switch (s.kind) {
    case VLParamKind::Bool:
      p.InitBool(s.name, s.defaultValue >= 0.5, s.unit);
      break;
    case VLParamKind::Enum:
      p.InitEnum(s.name, int(s.defaultValue), int(s.maxValue) + 1);
      break;
    case VLParamKind::Double:
      p.InitDouble(s.name, s.defaultValue, s.minValue, s.maxValue, s.step, s.unit);
      break;
  }
  if (s.midPointShape != 0.0) {
    p.SetShapeType(kShapeMidPoint);
    p.SetShape(s.midPointShape);
  }
  for (int i = 0; i < 2; ++i)
    if (s.texts[i]) p.SetDisplayText(i, s.texts[i]);
  if (s.formatter) p.mFormatter = s.formatter;
  if (s.editor) p.mEditor = s.editor;
}
