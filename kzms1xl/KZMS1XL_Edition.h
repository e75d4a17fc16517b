#pragma once

#include "vl_edition.h"

namespace kzms1xl {

// The KZMS-1 XL: names, identifiers, images, editor layout and meter views.
extern const VLEdition kEdition;

// Image resource numbers of the editor.
enum Image : int {
  kImgBackground = 100,
  kImgLargeKnob = 101,
  kImgSmallKnob = 102,
  kImgMetalSwitch = 103,
  kImgLightSwitch = 104,
  kImgLed = 105,
  kImgNeedleTop = 106,
  kImgNeedleBottom = 107,
  kImgMTag = 108,
  kImgSTag = 109,
  kImgMeterGain = 111,
  kImgFontMini6 = 112,
  kImgPrevious = 114,
  kImgNext = 115,
  kImgFontArial10 = 116,
  kImgMeterIn = 117,
  kImgMeterOut = 118,
  kImgFileMenu = 120,
  kImgPresetMenu = 121,
  kImgBypass = 122,
  kImgLimiterType = 123,
};

}  // namespace kzms1xl
