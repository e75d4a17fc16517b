#pragma once

// The editor images the single-compressor editions share with the KZMS-1 XL:
// every film strip of its set but the M/S tags, with each edition's own
// background. Frame sizes are those the image generator draws.

#include <array>

#include "vl_edition.h"

namespace vlimages {

enum Image : int {
  kImgBackground = 100,
  kImgLargeKnob = 101,
  kImgSmallKnob = 102,
  kImgMetalSwitch = 103,
  kImgLightSwitch = 104,
  kImgLed = 105,
  kImgNeedleTop = 106,
  kImgNeedleBottom = 107,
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

// The background (resource 100) followed by the shared strips.
constexpr std::array<VLImageSpec, 19> withBackground(const char* file, int width, int height) {
  return {{
      {kImgBackground, file, 1, width, height},
      {kImgLargeKnob, "../img/plexiglass_knob.png", 255, 64, 64},
      {kImgSmallKnob, "../img/riffles_knob.png", 127, 50, 50},
      {kImgMetalSwitch, "../img/metal_switch.png", 2, 24, 40},
      {kImgLightSwitch, "../img/light_switch.png", 2, 30, 16},
      {kImgLed, "../img/led_indicator.png", 31, 16, 16},
      {kImgNeedleTop, "../img/vu_top_needle.png", 220, 227, 11},
      {kImgNeedleBottom, "../img/vu_bottom_needle.png", 220, 227, 11},
      {kImgMeterGain, "../img/vu_red_button.png", 2, 26, 12},
      {kImgFontMini6, "../img/font_bmmini_6.png", 1, 0, 0},
      {kImgPrevious, "../img/mnu_left.png", 2, 26, 20},
      {kImgNext, "../img/mnu_right.png", 2, 26, 20},
      {kImgFontArial10, "../img/font_arial_10.png", 1, 0, 0},
      {kImgMeterIn, "../img/vu_in_button.png", 2, 26, 12},
      {kImgMeterOut, "../img/vu_out_button.png", 2, 26, 12},
      {kImgFileMenu, "../img/mnu_file.png", 2, 48, 20},
      {kImgPresetMenu, "../img/mnu_preset.png", 2, 70, 20},
      {kImgBypass, "../img/btn_bypass.png", 2, 56, 20},
      {kImgLimiterType, "../img/btn_limiter_type.png", 2, 50, 14},
  }};
}

}  // namespace vlimages
