// The KZMS-1 XL editor images: the 905 x 525 background and every film strip
// of its layout. The KZMS-1 and KZ-1 editors load the same strips.
//
// Strip cell sizes are chosen against the editor's control positions so that
// no control's rectangle reaches over another one that takes the mouse.
// The background prints knob scales and labels around those positions.

#include <cmath>
#include <string>

#include "KZMS1XL_Edition.h"
#include "KZMS1XL_Params.h"
#include "draw.h"
#include "edition_art.h"
#include "panel_art.h"

namespace {

using namespace panelart;

// Cell sizes (width, height) of the strips, as the edition's image table
// gives them.
// 255 frames of 64 rows stay within the imaging layer's 16384-row limit.
constexpr int kBigKnob = 64, kBigKnobFrames = 255;
constexpr int kSmallKnob = 50, kSmallKnobFrames = 127;
constexpr int kToggleW = 24, kToggleH = 40;
constexpr int kLightW = 30, kLightH = 16;
constexpr int kLed = 16, kLedFrames = 31;
constexpr int kNeedleW = 227, kNeedleH = 11, kNeedleFrames = 220;
constexpr int kTagW = 9, kTagH = 10;
constexpr int kViewW = 26, kViewH = 12;
constexpr int kArrowW = 26, kArrowH = 20;
constexpr int kMenuFileW = 48, kMenuPresetW = 70, kMenuH = 20;
constexpr int kBypassW = 56, kBypassH = 20;
constexpr int kLimTypeW = 50, kLimTypeH = 14;

constexpr int kWidth = 905, kHeight = 525;
constexpr int kHeaderH = 36;

using namespace kzms1xl;
const KnobPrint kKnobs[] = {
    {kInGain, "GAIN", true, 17, 4, true, "-40", "+40", nullptr},
    // compressor, M row above and S row below, names outside the pair
    {kThresholdM, "THRESHOLD", false, 15, 2, false, "-70", "0", nullptr},
    {kThresholdS, "THRESHOLD", true, 15, 2, false, "-70", "0", nullptr},
    {kRatioM, "RATIO", false, 11, 5, true, "1:1", "-10", "LIMIT"},
    {kRatioS, "RATIO", true, 11, 5, true, "1:1", "-10", "LIMIT"},
    {kAttackM, "ATTACK", false, 11, 5, false, "0", "100", nullptr},
    {kAttackS, "ATTACK", true, 11, 5, false, "0", "100", nullptr},
    {kReleaseM, "RELEASE", false, 11, 5, false, "0", "100", nullptr},
    {kReleaseS, "RELEASE", true, 11, 5, false, "0", "100", nullptr},
    {kOutGain, "MAKE-UP", false, 17, 4, true, "-40", "+40", "0"},
    {kLimRelease, "RELEASE", true, 11, 5, false, "CLIP", "100", nullptr},
    {kOutAttenuation, "LEVEL", true, 9, 2, false, "-40", "0", nullptr},
    // side-chain mix
    {kSCMixM, "KEY M", true, 11, 5, true, "M", "S", nullptr},
    {kSCMixS, "KEY S", true, 11, 5, true, "M", "S", nullptr},
    // side-chain filters
    {kHPCutoffM, "HP", true, 11, 5, false, "0", "5k", nullptr},
    {kLPCutoffM, "LP", true, 11, 5, false, "30", "22k", nullptr},
    {kHPCutoffS, "HP", true, 11, 5, false, "0", "5k", nullptr},
    {kLPCutoffS, "LP", true, 11, 5, false, "30", "22k", nullptr},
    // mix stage
    {kSPan, "S PAN", false, 11, 5, true, "L", "R", nullptr},
    {kMSMix, "M/S MIX", false, 11, 5, true, "M", "S", nullptr},
    {kDryWet, "DRY/WET", false, 11, 5, true, "-100", "+100", nullptr},
};

void drawBackground(gen::Output& out) {
  if (!out.Wanted("bg_kzms1xl.png")) return;
  gen::Canvas c(kWidth, kHeight);
  cairo_t* cr = c.cr();
  drawPanel(cr, kWidth, kHeight, 7);
  drawHeaderBar(cr, kWidth, kHeaderH);

  // Header: menus (controls), the preset name window, the product's name.
  drawDisplayWindow(cr, 157, 5, 390, 25);
  drawSpacedLabel(cr, 588, 15, "VELTRANO", 7.5, kPrintDim, 2.2);
  drawSpacedLabel(cr, 587, 29, "KZMS-1 XL", 13.5, kPrint, 1.2);
  drawLabel(cr, 832, 16, "OPTOELECTRONIC DUAL MID/SIDE", 6.5, kPrintDim, Align::kRight, false);
  drawLabel(cr, 832, 26, "COMPRESSOR-LIMITER", 6.5, kPrintDim, Align::kRight, false);

  // Upper row of sections.
  drawSection(cr, 6, 40, 104, 296, "INPUT");
  drawSection(cr, 114, 40, 76, 296, "KEY");
  drawSection(cr, 194, 40, 466, 296, "COMPRESSOR");
  drawSection(cr, 664, 40, 235, 296, "MIX");
  // Lower row.
  drawSection(cr, 6, 340, 286, 180, "SIDE-CHAIN");
  drawSection(cr, 296, 340, 284, 180, "METERS");
  drawSection(cr, 584, 340, 315, 180, "LIMITER", 735);
  drawCentredTitle(cr, 803, 353, "OUTPUT", 750, 889);

  drawKnobPrints(cr, kEdition, kKnobs);

  // Input: clip lamp beside the gain knob.
  const Placed clip = placeOf(kEdition, VLControlKind::ClipLed, -1);
  drawLabel(cr, clip.x + clip.w + 6, clip.y + 13, "CLIP", 7.5, kPrintDim, Align::kLeft);

  // Compressor: row tags and the M/S link between the rows.
  drawLabel(cr, 203, 190, "MID", 7.5, kPrint, Align::kLeft);
  drawLabel(cr, 203, 225, "SIDE", 7.5, kPrint, Align::kLeft);
  for (int i = 0; i < 2; ++i) {
    // arrows from the row tags to their rows
    const double ax = 215.5, ay = i == 0 ? 172 : 240;
    const double dir = i == 0 ? -1 : 1;
    cairo_set_source_rgba(cr, kPrintDim.r, kPrintDim.g, kPrintDim.b, 0.8);
    cairo_move_to(cr, ax - 3, ay);
    cairo_line_to(cr, ax + 3, ay);
    cairo_line_to(cr, ax, ay + dir * 4);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  for (int i = 0; i < 4; ++i) {
    // a hairline joins each M knob to its S partner
    const double x = 200 + kBigKnob / 2 + 120 * i + 0.5;
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, kPrintDim.r, kPrintDim.g, kPrintDim.b, 0.35);
    cairo_move_to(cr, x, 176);
    cairo_line_to(cr, x, 197);
    cairo_move_to(cr, x, 209);
    cairo_line_to(cr, x, 230);
    cairo_stroke(cr);
  }
  drawLabel(cr, 479, 217, "M/S LINK", 7.5, kPrint, Align::kLeft);

  // Mix: operating mode toggle.
  drawLabel(cr, 831, 63, "M/S", 7.5, kPrint, Align::kLeft);
  drawLabel(cr, 831, 92, "L/R", 7.5, kPrint, Align::kLeft);
  const Placed mode = placeOf(kEdition, VLControlKind::Switch, kMSMode);
  drawLabel(cr, mode.x - 5, mode.y + 24, "MODE", 7.5, kPrintDim, Align::kRight);

  // Side-chain: source and filter toggles, lamps, solo buttons.
  const struct { int source, filter, solo; } rows[] = {{kSourceM, kSCFilterM, kSoloM}, {kSourceS, kSCFilterS, kSoloS}};
  for (const auto& row : rows) {
    const Placed src = placeOf(kEdition, VLControlKind::Switch, row.source);
    const Placed eq = placeOf(kEdition, VLControlKind::Switch, row.filter);
    const Placed solo = placeOf(kEdition, VLControlKind::Switch, row.solo);
    drawLabel(cr, src.x + src.w / 2, src.y + src.h + 8, "SRC", 7.0, kPrintDim);
    drawLabel(cr, eq.x + eq.w / 2, eq.y + eq.h + 9, "EQ", 7.0, kPrintDim);
    drawLabel(cr, solo.x + solo.w / 2, solo.y + solo.h + 10, "SOLO", 7.0, kPrintDim);
  }

  // Meters: the rows with their printed scales, the view buttons' caption
  // and the info line's window.
  drawMeterRows(cr, kEdition);
  drawLabel(cr, 312, 500, "VIEW", 6.5, kPrintDim);
  drawDisplayWindow(cr, 418, 489, 159, 13);

  // Limiter and output.
  const Placed onLamp = placeOf(kEdition, VLControlKind::Led, kLimOn);
  const Placed on = placeOf(kEdition, VLControlKind::Switch, kLimOn);
  const Placed type = placeOf(kEdition, VLControlKind::Switch, kLimType);
  drawLabel(cr, onLamp.x + onLamp.w / 2 + 1, onLamp.y - 5, "ON", 7.0, kPrintDim);
  drawLabel(cr, on.x + on.w / 2 - 1, on.y + on.h + 11, "LIMIT", 7.0, kPrintDim);
  drawLabel(cr, type.x - 3, type.y + 11, "TYPE", 7.0, kPrintDim, Align::kRight);

  out.Write("bg_kzms1xl.png", c);
}

void drawStrips(gen::Output& out) {
  auto strip = [&out](const char* file, int w, int h, int n, auto&& draw) {
    if (!out.Wanted(file)) return;
    out.Write(file, gen::FilmStrip(w, h, n, [&](cairo_t* cr, int i) { draw(cr, i, n); }));
  };
  strip("plexiglass_knob.png", kBigKnob, kBigKnob, kBigKnobFrames,
        [](cairo_t* cr, int i, int n) { drawPlexiKnob(cr, kBigKnob, double(i) / (n - 1)); });
  strip("riffles_knob.png", kSmallKnob, kSmallKnob, kSmallKnobFrames,
        [](cairo_t* cr, int i, int n) { drawRiffledKnob(cr, kSmallKnob, double(i) / (n - 1)); });
  // The editor counts these frames from the end, so frame 1 is "on": lever up.
  strip("metal_switch.png", kToggleW, kToggleH, 2,
        [](cairo_t* cr, int i, int) { drawToggle(cr, kToggleW, kToggleH, i == 0); });
  strip("light_switch.png", kLightW, kLightH, 2,
        [](cairo_t* cr, int i, int) { drawLightButton(cr, kLightW, kLightH, i == 1, kLampAmber); });
  strip("led_indicator.png", kLed, kLed, kLedFrames,
        [](cairo_t* cr, int i, int n) { drawLed(cr, kLed, double(i) / (n - 1), kLampRed); });
  NeedleGeometry g;
  g.frames = kNeedleFrames;
  strip("vu_top_needle.png", kNeedleW, kNeedleH, kNeedleFrames,
        [&g](cairo_t* cr, int i, int) { drawNeedle(cr, g, i + 1, kNeedleH, true); });
  strip("vu_bottom_needle.png", kNeedleW, kNeedleH, kNeedleFrames,
        [&g](cairo_t* cr, int i, int) { drawNeedle(cr, g, i + 1, kNeedleH, false); });
  // Row tags of the side-chain block; shown with frames counted from the end.
  strip("m_switch.png", kTagW, kTagH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kTagW, kTagH, "M", i == 1, kLampAmber, 7.0); });
  strip("s_switch.png", kTagW, kTagH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kTagW, kTagH, "S", i == 1, kLampAmber, 7.0); });
  strip("vu_in_button.png", kViewW, kViewH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kViewW, kViewH, "IN", i == 1, kLampGreen, 7.0); });
  strip("vu_red_button.png", kViewW, kViewH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kViewW, kViewH, "GR", i == 1, kLampRed, 7.0); });
  strip("vu_out_button.png", kViewW, kViewH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kViewW, kViewH, "OUT", i == 1, kLampGreen, 7.0); });
  strip("mnu_left.png", kArrowW, kArrowH, 2,
        [](cairo_t* cr, int i, int) { drawArrowButton(cr, kArrowW, kArrowH, -1, i == 1); });
  strip("mnu_right.png", kArrowW, kArrowH, 2,
        [](cairo_t* cr, int i, int) { drawArrowButton(cr, kArrowW, kArrowH, +1, i == 1); });
  strip("mnu_file.png", kMenuFileW, kMenuH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kMenuFileW, kMenuH, "FILE", i == 1, kAccent, 8.5); });
  strip("mnu_preset.png", kMenuPresetW, kMenuH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kMenuPresetW, kMenuH, "PRESET", i == 1, kAccent, 8.5); });
  strip("btn_bypass.png", kBypassW, kBypassH, 2,
        [](cairo_t* cr, int i, int) { drawCaptionButton(cr, kBypassW, kBypassH, "BYPASS", i == 1, kLampRed, 8.5); });
  // Value 0 is Peak, 1 is RMS: the button names the type in force.
  strip("btn_limiter_type.png", kLimTypeW, kLimTypeH, 2, [](cairo_t* cr, int i, int) {
    drawCaptionButton(cr, kLimTypeW, kLimTypeH, i == 0 ? "PEAK" : "RMS", true, kLampAmber, 7.5);
  });
}

void Draw(gen::Output& out) {
  drawBackground(out);
  drawStrips(out);
}

}  // namespace

GEN_IMAGE_SET("kzms1xl", Draw);
