#include "KZ1_Edition.h"

#include "KZ1_Params.h"
#include "vl_editionimages.h"

namespace kz1 {

namespace {

using K = VLControlKind;
using namespace vllayout;
using namespace vlimages;

// clang-format off
constexpr auto kImages = withBackground("../img/bg_kz1.png", 905, 379);

// In drawing order; the background is control 0. Meter row 2 is created
// and hidden: this chain feeds two rows.
const VLControlSpec kLayout[] = {
  needle(316, 260, 0, 0, kImgNeedleTop), needle(316, 301, 1, 0, kImgNeedleTop),
  needle(316, 312, 2, 0, kImgNeedleTop, true),
  needle(316, 272, 0, 1, kImgNeedleBottom), needle(316, 313, 1, 1, kImgNeedleBottom),
  needle(316, 324, 2, 1, kImgNeedleBottom, true),
  rect(K::Readout, 542, 262, 572, 272, 0, 0), rect(K::Readout, 542, 303, 572, 313, 1, 0),
  rect(K::Readout, 542, 314, 572, 324, 2, 0, true),
  rect(K::Readout, 542, 278, 572, 288, 0, 1), rect(K::Readout, 542, 319, 572, 329, 1, 1),
  rect(K::Readout, 542, 330, 572, 340, 2, 1, true),
  rect(K::MeterLabel, 301, 262, 319, 272, 0, 0), rect(K::MeterLabel, 301, 303, 319, 313, 1, 0),
  rect(K::MeterLabel, 301, 314, 319, 324, 2, 0, true),
  rect(K::MeterLabel, 301, 271, 319, 281, 0, 1), rect(K::MeterLabel, 301, 312, 319, 322, 1, 1),
  rect(K::MeterLabel, 301, 323, 319, 333, 2, 1, true),
  rect(K::MeterLabel, 301, 280, 319, 290, 0, 2), rect(K::MeterLabel, 301, 321, 319, 331, 1, 2),
  rect(K::MeterLabel, 301, 332, 319, 342, 2, 2, true),
  radio(328, 343, 0, kImgMeterIn, 0), radio(358, 343, 1, kImgMeterGain, 1), radio(388, 343, 2, kImgMeterOut, 0),
  rect(K::InfoLine, 420, 344, 560, 354),
  knob(7, 80, kInGain, kImgLargeKnob), knob(205, 80, kThreshold, kImgLargeKnob),
  knob(325, 80, kRatio, kImgLargeKnob), knob(445, 80, kAttack, kImgLargeKnob),
  knob(565, 80, kRelease, kImgLargeKnob), knob(767, 80, kOutGain, kImgLargeKnob),
  knob(643, 252, kLimRelease, kImgLargeKnob), knob(763, 252, kOutAttenuation, kImgLargeKnob),
  knob(104, 281, kHPCutoff, kImgSmallKnob), knob(192, 281, kLPCutoff, kImgSmallKnob),
  knob(699, 108, kDryWet, kImgSmallKnob),
  toggle(49, 286, kSCEq, kImgMetalSwitch, true), toggle(7, 286, kSource, kImgMetalSwitch, true),
  toggle(593, 311, kLimOn, kImgMetalSwitch, true),
  toggle(743, 237, kLimType, kImgLimiterType, false),
  toggle(225, 226, kSolo, kImgLightSwitch, false),
  bitmap(K::Led, 57, 245, kSCEq, kImgLed), bitmap(K::Led, 601, 258, kLimOn, kImgLed),
  bitmap(K::ClipLed, 7, 56, -1, kImgLed),
  bitmap(K::FileMenu, 6, 4, -1, kImgFileMenu), bitmap(K::PresetMenu, 56, 4, -1, kImgPresetMenu),
  bitmap(K::Trigger, 129, 4, 1026, kImgPrevious), bitmap(K::Trigger, 549, 4, 1028, kImgNext),
  rect(K::PresetName, 159, 9, 544, 29),
  toggle(840, 4, kBypass, kImgBypass, false),
};
// clang-format on

}  // namespace

const VLEdition kEdition = {
  .effectName = "KZ1",
  .title = "Veltrano KZ-1",
  .productName = "KZ-1",
  .description = "Optoelectronic Compressor-Limiter",
  .mfrName = "Veltrano",
  .channels = "1-1 1-2 2-1 3-1 2-2 4-2",
  .uniqueID = vlFourCC("vlD2"),
  .mfrID = vlFourCC("VLQN"),
  .version = 0x10013,
  .params = kParamSpecs,
  .width = 905,
  .height = 379,
  .fps = 30,
  .images = kImages,
  .backgroundImage = kImgBackground,
  .fontImage = kImgFontMini6,
  .fontImageLarge = kImgFontArial10,
  .layout = kLayout,
  .meterViews = {
    {{{"L", "in", "R"}, {"L", "ctrl", "R"}, {"", "", ""}}, 0},
    {{{"L", "cmp", "R"}, {"L", "lim", "R"}, {"", "", ""}}, 1},
    {{{"L", "cmp", "R"}, {"L", "main", "R"}, {"", "", ""}}, 0},
  },
  .initialMeterView = 1,
  .linkPairs = {},
  .tailSeconds = 3.0,
  .limiterTypeParam = kLimType,
  .presetExtension = ".kz1",
  .configProduct = "KZ Series",
  .configKey = "SKZS",
  .aboutLastLine = "Made with care for mix and mastering engineers.",
};

}  // namespace kz1
