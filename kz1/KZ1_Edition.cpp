/*
 * Defines the edition's descriptor, which the plug-in class is constructed with. It holds a 905 x
 * 379 background image, the shared linked layout with one small dry/wet knob added, and three
 * meter views.
 */
#include "KZ1_Edition.h"

#include "KZ1_Params.h"
#include "vl_editionimages.h"
#include "vl_linkedlayout.h"

namespace kz1 {

namespace {

using namespace vllayout;
using namespace vlimages;

// clang-format off
constexpr auto kImages = withBackground("../img/bg_kz1.png", 905, 379);

// The shared layout around the edition's own small knobs.
constexpr auto kLayout = linkedLayout(kChainParams, std::array{
  knob(699, 108, kDryWet, kImgSmallKnob),
});
// clang-format on

}  // namespace

// Channels lists the accepted input-output counts, up to 4-2 with a key pair. Width and height
// match the background image. The editor starts on meter view 1, the cmp and lim meters.
const VLEdition kEdition = {
    .effectName = "KZ1",
    .title = "Veltrano KZ-1",
    .productName = "KZ-1",
    .description = "Optoelectronic Compressor-Limiter",
    .channels = "1-1 1-2 2-1 3-1 2-2 4-2",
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
            {{{"L", "in", "R"}, {"L", "ctrl", "R"}, {"", "", ""}}, 0},
            {{{"L", "cmp", "R"}, {"L", "lim", "R"}, {"", "", ""}}, 1},
            {{{"L", "cmp", "R"}, {"L", "main", "R"}, {"", "", ""}}, 0},
        },
    .initialMeterView = 1,
    .linkPairs = {},
    .tailSeconds = 3.0,
    .limiterTypeParam = kLimType,
    .presetExtension = ".kz1",
};

}  // namespace kz1
