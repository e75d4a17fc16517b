/*
 * Defines the mid/side edition's descriptor on a 905 x 379 background. It adds four small knobs to
 * the shared linked layout: key mid/side mix, side pan, output mid/side mix and dry/wet.
 */
#include "KZMS1_Edition.h"

#include "KZMS1_Params.h"
#include "vl_editionimages.h"
#include "vl_linkedlayout.h"

namespace kzms1 {

namespace {

using namespace vllayout;
using namespace vlimages;

// clang-format off
constexpr auto kImages = withBackground("../img/bg_kzms1.png", 905, 379);

// The shared layout around the edition's own small knobs.
constexpr auto kLayout = linkedLayout(kChainParams, std::array{
  knob(137, 147, kSCMSMix, kImgSmallKnob),
  knob(699, 68, kSPan, kImgSmallKnob),
  knob(137, 68, kMSMix, kImgSmallKnob),
  knob(699, 147, kDryWet, kImgSmallKnob),
});
// clang-format on

}  // namespace

// Only stereo output is listed, as 2-2 and 4-2, the four-input form carrying a key pair. The ctrl
// meter is labelled M and S because the core's key stage writes mid into its first slot and side
// into its second.
const VLEdition kEdition = {
    .effectName = "KZMS1",
    .title = "Veltrano KZMS-1",
    .productName = "KZMS-1",
    .description = "Optoelectronic Mid/Side Compressor-Limiter",
    .channels = "2-2 4-2",
    .uniqueID = vlFourCC(KZ_EDITION_SUBTYPE),
    .params = kParamSpecs,
    .width = 905,
    .height = 379,
    .images = kImages,
    .backgroundImage = kImgBackground,
    .fontImage = kImgFontMini6,
    .fontImageLarge = kImgFontArial10,
    .layout = kLayout,
    .meterViews =
        {
            {{{"L", "in", "R"}, {"M", "ctrl", "S"}, {"", "", ""}}, 0},
            {{{"L", "cmp", "R"}, {"L", "lim", "R"}, {"", "", ""}}, 1},
            {{{"L", "cmp", "R"}, {"L", "main", "R"}, {"", "", ""}}, 0},
        },
    .initialMeterView = 1,
    .linkPairs = {},
    .tailSeconds = 3.0,
    .limiterTypeParam = kLimType,
    .presetExtension = ".kzms1",
};

}  // namespace kzms1
