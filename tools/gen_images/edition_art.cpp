/*
 * Looks up controls in an edition's layout by kind and parameter and prints panel art at their
 * positions. controlOf is the search the other functions build on: placeOf adds the frame size of
 * the control's image, drawKnobPrints prints each knob's scale and chooses large or small art from
 * the knob's image id, and drawMeterRows draws one display window per meter row around that row's
 * visible controls. A missing control, image or needle prints a message on stderr and ends the
 * process with exit(1), so no caller ever gets a partial result.
 */
#include "edition_art.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vl_editionimages.h"

namespace panelart {

// Returns the first match in layout order, so a later duplicate of the same kind and parameter is
// never seen.
const VLControlSpec& controlOf(const VLEdition& e, VLControlKind kind, int param) {
  for (const VLControlSpec& c : e.layout)
    if (c.kind == kind && c.param == param) return c;
  std::fprintf(stderr, "gen_images: %s's layout has no control %d for parameter %d\n", e.effectName,
               static_cast<int>(kind), param);
  std::exit(1);
}

Placed placeOf(const VLEdition& e, VLControlKind kind, int param) {
  const VLControlSpec& c = controlOf(e, kind, param);
  // A control whose image id has no entry in the edition's image table also ends the run, because
  // a frame size cannot be taken from it.
  const VLImageSpec* i = e.image(c.image);
  if (!i) {
    std::fprintf(stderr, "gen_images: %s's control at %d, %d has no image\n", e.effectName, c.x, c.y);
    std::exit(1);
  }
  return {c.x, c.y, i->width, i->height};
}

void drawKnobPrints(cairo_t* cr, const VLEdition& e, std::span<const KnobPrint> prints) {
  const VLImageSpec* big = e.image(vlimages::kImgLargeKnob);
  const VLImageSpec* small = e.image(vlimages::kImgSmallKnob);
  if (!big || !small) {
    std::fprintf(stderr, "gen_images: %s has no knob strips\n", e.effectName);
    std::exit(1);
  }
  for (const KnobPrint& p : prints) {
    const VLControlSpec& c = controlOf(e, VLControlKind::Knob, p.param);
    // A knob counts as large only when its image is the large-knob strip; both strip widths are
    // passed so the art can be sized either way.
    drawKnobArt(cr, c.x, c.y, c.image == big->id, p.art, big->width, small->width);
  }
}

void drawMeterRows(cairo_t* cr, const VLEdition& e) {
  // Digits of the scale numbers reach this far above their baseline.
  constexpr int kNumberHeight = 5;
  // Only rows 0, 1 and 2 are searched; meter controls with any other row value are never drawn.
  for (int row = 0; row < 3; ++row) {
    const VLControlSpec* needles[2] = {nullptr, nullptr};
    VLRect all{0, 0, 0, 0};
    bool any = false;
    for (const VLControlSpec& c : e.layout) {
      const bool meter =
          c.kind == VLControlKind::Needle || c.kind == VLControlKind::Readout || c.kind == VLControlKind::MeterLabel;
      if (!meter || c.row != row || c.hidden) continue;
      const VLRect r = vlControlRect(e, c);
      // The first visible meter control seeds the union rectangle, and each later one only widens
      // it.
      all = any ? VLRect{std::min(all.L, r.L), std::min(all.T, r.T), std::max(all.R, r.R), std::max(all.B, r.B)} : r;
      any = true;
      // A needle with a slot outside 0..1 is left out of the scale, and a later needle in the same
      // slot replaces the earlier one.
      if (c.kind == VLControlKind::Needle && c.slot >= 0 && c.slot < 2) needles[c.slot] = &c;
    }
    if (!any) continue;
    if (!needles[0] || !needles[1]) {
      std::fprintf(stderr, "gen_images: %s's meter row %d lacks a needle\n", e.effectName, row);
      std::exit(1);
    }
    const VLImageSpec* top = e.image(needles[0]->image);
    const VLRect lower = vlControlRect(e, *needles[1]);
    if (!top) {
      std::fprintf(stderr, "gen_images: %s's needle strip is missing\n", e.effectName);
      std::exit(1);
    }
    // Numbers right under the lower needle; their engraved shadow is one
    // pixel lower still.
    const int numberY = lower.B + kNumberHeight - needles[0]->y;
    all.B = std::max(all.B, lower.B + kNumberHeight + 1);
    // The window's edge lies outside everything it holds; on the right it
    // leaves room beside the readouts.
    drawDisplayWindow(cr, all.L - 1, all.T - 1, all.R + 5 - (all.L - 1), all.B + 1 - (all.T - 1));
    NeedleGeometry g;
    g.frames = top->frames;
    drawNeedleScale(cr, needles[0]->x, needles[0]->y, g, top->height, numberY);
    for (const VLControlSpec& c : e.layout)
      if (c.kind == VLControlKind::Readout && c.row == row && !c.hidden)
        drawDisplayWindow(cr, c.x - 1, c.y - 1, c.r - c.x + 3, c.b - c.y + 1);
  }
}

}  // namespace panelart
