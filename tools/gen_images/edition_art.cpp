#include "edition_art.h"

#include <cstdio>
#include <cstdlib>

#include "vl_editionimages.h"

namespace panelart {

const VLControlSpec& controlOf(const VLEdition& e, VLControlKind kind, int param) {
  for (const VLControlSpec& c : e.layout)
    if (c.kind == kind && c.param == param) return c;
  std::fprintf(stderr, "gen_images: %s's layout has no control %d for parameter %d\n", e.effectName,
               static_cast<int>(kind), param);
  std::exit(1);
}

Placed placeOf(const VLEdition& e, VLControlKind kind, int param) {
  const VLControlSpec& c = controlOf(e, kind, param);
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
    drawKnobArt(cr, c.x, c.y, c.image == big->id, p.art, big->width, small->width);
  }
}

}  // namespace panelart
