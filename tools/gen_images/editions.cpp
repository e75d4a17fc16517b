// The backgrounds of the single-compressor editions, KZMS-1 and KZ-1: one
// 905 x 379 panel each, printed around the controls of their layouts. Their
// film strips are the KZMS-1 XL set's.

#include <cairo.h>

#include <array>

#include "KZ1_Edition.h"
#include "KZ1_Params.h"
#include "KZMS1_Edition.h"
#include "KZMS1_Params.h"
#include "draw.h"
#include "edition_art.h"
#include "panel_art.h"

namespace {

using namespace panelart;

// Both editions share this panel size. The upper sections run from y 40 down to kUpperBottom, and
// the lower sections run from kLowerTop to 4 px above the bottom edge.
constexpr int kWidth = 905, kHeight = 379;
constexpr int kHeaderH = 36;
constexpr double kUpperBottom = 220, kLowerTop = 224;

// The references point into the edition's own layout and parameter tables and are used only while
// drawEdition runs. The two description lines are printed right-aligned in the header.
struct Panel {
  const VLEdition& edition;
  const VLLinkedParamIndex& params;
  const char* file;
  const char* product;
  const char* description[2];
  bool midSide;  // key mid/side weighting and the output matrix
};

// Knobs both editions share, then those of each.
// Knobs both editions share, then those of each.
std::array<KnobPrint, 10> commonKnobs(const VLLinkedParamIndex& k) {
  // Each entry's parameter comes from the edition's linked index, so the same list resolves to
  // different controls in each layout. drawKnobPrints stops the run when a layout lacks one of
  // them.
  return {{
      {k.inGain, "GAIN", true, 17, 4, true, "-40", "+40", nullptr},
      {k.threshold, "THRESHOLD", true, 15, 2, false, "-70", "0", nullptr},
      {k.ratio, "RATIO", true, 11, 5, true, "1:1", "-10", "LIMIT"},
      {k.attack, "ATTACK", true, 11, 5, false, "0", "100", nullptr},
      {k.release, "RELEASE", true, 11, 5, false, "0", "100", nullptr},
      {k.outGain, "MAKE-UP", true, 17, 4, true, "-40", "+40", "0"},
      {k.limRelease, "RELEASE", true, 11, 5, false, "CLIP", "100", nullptr},
      {k.outAttenuation, "LEVEL", true, 9, 2, false, "-40", "0", nullptr},
      {k.hpCutoff, "HP", true, 11, 5, false, "0", "5k", nullptr},
      {k.lpCutoff, "LP", true, 11, 5, false, "30", "22k", nullptr},
  }};
}
// These entries use the KZMS-1 parameter constants directly, so only the mid/side panel may print
// them.
const KnobPrint kMidSideKnobs[] = {
    {kzms1::kMSMix, "M/S MIX", false, 11, 5, true, "M", "S", nullptr},
    {kzms1::kSCMSMix, "KEY M/S", true, 11, 5, true, "M", "S", nullptr},
    {kzms1::kSPan, "S PAN", false, 11, 5, true, "L", "R", nullptr},
    {kzms1::kDryWet, "DRY/WET", true, 11, 5, true, "-100", "+100", nullptr},
};
// The stereo edition has only a dry/wet knob of its own, numbered by the KZ-1 parameters.
const KnobPrint kStereoKnobs[] = {
    {kz1::kDryWet, "DRY/WET", true, 11, 5, true, "-100", "+100", nullptr},
};

void drawEdition(gen::Output& out, const Panel& p) {
  // Returning here skips all drawing for an unwanted file; Write would skip the file too, but only
  // after the whole panel was drawn.
  if (!out.Wanted(p.file)) return;
  gen::Canvas c(kWidth, kHeight);
  cairo_t* cr = c.cr();
  drawPanel(cr, kWidth, kHeight, p.midSide ? 11 : 13);
  drawHeaderBar(cr, kWidth, kHeaderH);

  drawDisplayWindow(cr, 157, 5, 390, 25);
  drawSpacedLabel(cr, 588, 15, "VELTRANO", 7.5, kPrintDim, 2.2);
  drawSpacedLabel(cr, 587, 29, p.product, 13.5, kPrint, 1.2);
  drawLabel(cr, 832, 16, p.description[0], 6.5, kPrintDim, Align::kRight, false);
  drawLabel(cr, 832, 26, p.description[1], 6.5, kPrintDim, Align::kRight, false);

  // With these constants upperH is 220 - 40 = 180 and lowerH is 379 - 4 - 224 = 151.
  const double upperH = kUpperBottom - 40, lowerH = kHeight - 4 - kLowerTop;
  drawSection(cr, 4, 40, 86, upperH, "INPUT");
  // Without mid/side the space from x 90 to 202 between INPUT and COMPRESSOR stays empty.
  if (p.midSide) drawSection(cr, 120, 40, 80, upperH, "M/S");
  drawSection(cr, 202, 40, 436, upperH, "COMPRESSOR");
  drawSection(cr, 684, 40, 217, upperH, "MIX", 760);
  drawCentredTitle(cr, 799, 53, "OUTPUT", 770, 896);
  drawSection(cr, 4, kLowerTop, 288, lowerH, "SIDE-CHAIN");
  drawSection(cr, 296, kLowerTop, 284, lowerH, "METERS");
  drawSection(cr, 584, kLowerTop, 317, lowerH, "LIMITER");

  drawKnobPrints(cr, p.edition, commonKnobs(p.params));
  if (p.midSide)
    drawKnobPrints(cr, p.edition, kMidSideKnobs);
  else
    drawKnobPrints(cr, p.edition, kStereoKnobs);

  const VLEdition& e = p.edition;
  const VLLinkedParamIndex& k = p.params;
  // The clip lamp has no parameter, so it is found as the ClipLed whose layout entry carries -1.
  const Placed clip = placeOf(e, VLControlKind::ClipLed, -1);
  drawLabel(cr, clip.x + clip.w + 6, clip.y + 12, "CLIP", 7.5, kPrintDim, Align::kLeft);

  // Side chain: source and filter toggles, the filter lamp, solo.
  const Placed src = placeOf(e, VLControlKind::Switch, k.source), eq = placeOf(e, VLControlKind::Switch, k.scEq);
  const Placed solo = placeOf(e, VLControlKind::Switch, k.solo);
  drawLabel(cr, src.x + src.w / 2, src.y + src.h + 10, "SRC", 7.0, kPrintDim);
  drawLabel(cr, eq.x + eq.w / 2, eq.y + eq.h + 10, "EQ", 7.0, kPrintDim);
  drawLabel(cr, src.x + src.w / 2, src.y - 6, "INT/EXT", 6.5, kPrintDim);
  drawLabel(cr, solo.x + solo.w / 2, solo.y + solo.h + 10, "SOLO", 7.0, kPrintDim);

  // Meters: the rows the edition shows with their printed scales, the view
  // buttons' caption and the info line's window.
  drawMeterRows(cr, p.edition);
  // The view buttons' caption is placed from the Radio control with parameter 0, 16 px to its
  // left.
  const Placed view = placeOf(e, VLControlKind::Radio, 0);
  drawLabel(cr, view.x - 16, view.y + 10, "VIEW", 6.5, kPrintDim);
  // The info line's window has a fixed place; it is not read from the layout.
  drawDisplayWindow(cr, 418, 342, 159, 13);

  // Limiter.
  const Placed onLamp = placeOf(e, VLControlKind::Led, k.limOn), on = placeOf(e, VLControlKind::Switch, k.limOn);
  // The ON lamp and the LIMIT switch share the parameter k.limOn and are told apart only by kind.
  const Placed type = placeOf(e, VLControlKind::Switch, k.limType);
  drawLabel(cr, onLamp.x + onLamp.w / 2, onLamp.y - 4, "ON", 7.0, kPrintDim);
  drawLabel(cr, on.x + on.w / 2, on.y + on.h + 11, "LIMIT", 7.0, kPrintDim);
  drawLabel(cr, type.x - 5, type.y + 11, "TYPE", 7.0, kPrintDim, Align::kRight);

  // The result is not checked here: Output records a failed write, and main reports it through
  // Failed.
  out.Write(p.file, c);
}

void Draw(gen::Output& out) {
  // midSide true adds the M/S section and the KZMS-1 knobs; the KZ-1 panel below gets the stereo
  // dry/wet instead.
  drawEdition(out, {kzms1::kEdition,
                    kzms1::kChainParams,
                    "bg_kzms1.png",
                    "KZMS-1",
                    {"OPTOELECTRONIC MID/SIDE", "COMPRESSOR-LIMITER"},
                    true});
  drawEdition(
      out, {kz1::kEdition, kz1::kChainParams, "bg_kz1.png", "KZ-1", {"OPTOELECTRONIC", "COMPRESSOR-LIMITER"}, false});
}

}  // namespace

// Registers the set under "editions" during static initialisation, so main can find it by that
// name.
GEN_IMAGE_SET("editions", Draw);
