/*
 * Builds the KZMS-1 XL edition descriptor that the plug-in class is constructed from. It combines
 * the shared image strips and background with two tag images, the editor's control list in drawing
 * order, the M/S link pairs, the meter views and the parameter table from KZMS1XL_Params.cpp. The
 * images and layout refer to each other through the Image enum numbers and the Param indices, so a
 * new control needs both its image entry and its parameter index in place.
 */
#include "KZMS1XL_Edition.h"

#include "KZMS1XL_Params.h"

#include <algorithm>
#include <array>

namespace kzms1xl {

namespace {

using K = VLControlKind;

// Frame sizes are chosen so that no control covers a clickable one; the
// image generator draws to them.
// clang-format off
constexpr auto kImages = [] {
  // The background size here matches the descriptor's width and height below.
  const auto shared = withBackground("../img/bg_kzms1xl.png", 905, 525);
  // The count of shared specs is read from the returned array's type, so the copy below needs no
  // hand-kept number.
  constexpr std::size_t n = std::tuple_size_v<decltype(shared)>;
  // Two slots longer than the shared list, for the M and S tag images.
  std::array<VLImageSpec, n + 2> all{};
  std::copy(shared.begin(), shared.end(), all.begin());
  // The tags go right after the shared entries, at positions n and n + 1.
  all[n] = {kImgMTag, "../img/m_switch.png", 2, 9, 10};
  all[n + 1] = {kImgSTag, "../img/s_switch.png", 2, 9, 10};
  // Invoked at once in a constant expression, so kImages is a fixed array built at compile time.
  return all;
}();

using namespace vllayout;
// Channel 0 takes the top needle image and any other channel the bottom one, so each layout row
// gives only position, meter row and channel; in the list below the channel 1 needle of each row
// sits 11 pixels under channel 0's.
VLControlSpec needle(int x, int y, int row, int ch) {
  return vllayout::needle(x, y, row, ch, ch == 0 ? kImgNeedleTop : kImgNeedleBottom);
}

// In drawing order; the background is control 0.
const VLControlSpec kLayout[] = {
  needle(316, 397, 0, 0), needle(316, 428, 1, 0), needle(316, 459, 2, 0),
  needle(316, 408, 0, 1), needle(316, 439, 1, 1), needle(316, 470, 2, 1),
  rect(K::Readout, 542, 399, 572, 409, 0, 0), rect(K::Readout, 542, 430, 572, 440, 1, 0),
  rect(K::Readout, 542, 461, 572, 471, 2, 0),
  rect(K::Readout, 542, 414, 572, 424, 0, 1), rect(K::Readout, 542, 445, 572, 455, 1, 1),
  rect(K::Readout, 542, 476, 572, 486, 2, 1),
  rect(K::MeterLabel, 301, 399, 319, 409, 0, 0), rect(K::MeterLabel, 301, 430, 319, 440, 1, 0),
  rect(K::MeterLabel, 301, 461, 319, 471, 2, 0),
  rect(K::MeterLabel, 301, 407, 319, 417, 0, 1), rect(K::MeterLabel, 301, 438, 319, 448, 1, 1),
  rect(K::MeterLabel, 301, 469, 319, 479, 2, 1),
  rect(K::MeterLabel, 301, 416, 319, 426, 0, 2), rect(K::MeterLabel, 301, 447, 319, 457, 1, 2),
  rect(K::MeterLabel, 301, 478, 319, 488, 2, 2),
  radio(328, 489, 0, kImgMeterIn, 0), radio(358, 489, 1, kImgMeterGain, 1), radio(388, 489, 2, kImgMeterOut, 0),
  rect(K::InfoLine, 420, 490, 560, 500),
  knob(15, 154, kInGain, kImgLargeKnob),
  knob(200, 79, kThresholdM, kImgLargeKnob), knob(200, 233, kThresholdS, kImgLargeKnob),
  knob(320, 79, kRatioM, kImgLargeKnob), knob(320, 233, kRatioS, kImgLargeKnob),
  knob(440, 79, kAttackM, kImgLargeKnob), knob(440, 233, kAttackS, kImgLargeKnob),
  knob(560, 79, kReleaseM, kImgLargeKnob), knob(560, 233, kReleaseS, kImgLargeKnob),
  knob(770, 154, kOutGain, kImgLargeKnob),
  knob(643, 398, kLimRelease, kImgLargeKnob), knob(763, 398, kOutAttenuation, kImgLargeKnob),
  knob(127, 110, kSCMixM, kImgSmallKnob), knob(127, 265, kSCMixS, kImgSmallKnob),
  knob(104, 368, kHPCutoffM, kImgSmallKnob), knob(182, 368, kLPCutoffM, kImgSmallKnob),
  knob(104, 447, kHPCutoffS, kImgSmallKnob), knob(182, 447, kLPCutoffS, kImgSmallKnob),
  knob(670, 186, kSPan, kImgSmallKnob), knob(717, 112, kMSMix, kImgSmallKnob),
  knob(717, 266, kDryWet, kImgSmallKnob),
  toggle(805, 54, kMSMode, kImgMetalSwitch, true),
  toggle(16, 382, kSourceM, kImgMetalSwitch, true), toggle(16, 461, kSourceS, kImgMetalSwitch, true),
  toggle(593, 457, kLimOn, kImgMetalSwitch, true),
  toggle(56, 381, kSCFilterM, kImgMetalSwitch, true), toggle(56, 460, kSCFilterS, kImgMetalSwitch, true),
  toggle(743, 383, kLimType, kImgLimiterType, false),
  toggle(245, 384, kSoloM, kImgLightSwitch, false), toggle(245, 463, kSoloS, kImgLightSwitch, false),
  bitmap(K::LinkSwitch, 441, 203, -1, kImgLightSwitch),
  bitmap(K::Led, 46, 361, kSCFilterM, kImgLed), bitmap(K::Led, 46, 440, kSCFilterS, kImgLed),
  bitmap(K::Led, 601, 404, kLimOn, kImgLed),
  bitmap(K::ClipLed, 15, 130, -1, kImgLed),
  bitmap(K::Decoration, 7, 371, -1, kImgMTag, true), bitmap(K::Decoration, 7, 450, -1, kImgSTag, true),
  bitmap(K::FileMenu, 6, 4, -1, kImgFileMenu), bitmap(K::PresetMenu, 56, 4, -1, kImgPresetMenu),
  bitmap(K::Trigger, 129, 4, kCmdPrevious, kImgPrevious), bitmap(K::Trigger, 549, 4, kCmdNext, kImgNext),
  rect(K::PresetName, 159, 9, 544, 29),
  toggle(840, 4, kBypass, kImgBypass, false),
};

// Each compressor M parameter is paired with its S one: threshold, ratio, attack and release. Key
// source, filter and mix settings are not paired.
const VLLinkPair kLinks[] = {
  {kThresholdM, kThresholdS}, {kRatioM, kRatioS}, {kAttackM, kAttackS}, {kReleaseM, kReleaseS},
};
// clang-format on

}  // namespace

// The "4-2" channel entry adds two inputs beyond stereo; the core counts key inputs present only
// when the host gives more than two input channels. The three meter views are in, gain and out,
// and their rows follow the rows the core raises or lowers. In the gain view, row 0 shows the mean
// of both compressors' gains, row 1 shows M and S, and row 2 shows the limiter. The gain view is
// shown first.
const VLEdition kEdition = {
    .effectName = "KZMS1XL",
    .title = "Veltrano KZMS-1 XL",
    .productName = "KZMS-1 XL",
    .description = "Optoelectronic Dual Mid/Side Compressor-Limiter",
    .channels = "2-2 4-2",
    .uniqueID = vlFourCC(KZ_EDITION_SUBTYPE),
    .params = kParamSpecs,
    .width = 905,
    .height = 525,
    .images = kImages,
    .backgroundImage = kImgBackground,
    .fontImage = kImgFontMini6,
    .fontImageLarge = kImgFontArial10,
    .layout = kLayout,
    .meterViews =
        {
            {{{"L", "in", "R"}, {"M", "in", "S"}, {"M", "ctrl", "S"}}, 0},
            {{{"L", "cmp", "R"}, {"M", "cmp", "S"}, {"L", "lim", "R"}}, 1},
            {{{"L", "cmp", "R"}, {"M", "cmp", "S"}, {"L", "main", "R"}}, 0},
        },
    .initialMeterView = 1,
    .linkPairs = kLinks,
    // The phase rotator rings for about two seconds at its lowest amount.
    .tailSeconds = 3.0,
    .limiterTypeParam = kLimType,
    .presetExtension = ".kzms1xl",
};

}  // namespace kzms1xl
