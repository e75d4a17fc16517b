#pragma once
// Printing placed by an edition's own layout: the generator asks the layout
// where each control stands, so the panel art and the editor cannot drift.

#include <cairo.h>

#include <span>

#include "panel_art.h"
#include "vl_edition.h"

namespace panelart {

// A knob's printing; its place and size are the layout's knob of `param`.
struct KnobPrint {
  int param;
  KnobArt art;
};

// The layout's control of that kind for the parameter; the generator stops
// with a message when the layout has none.
const VLControlSpec& controlOf(const VLEdition& e, VLControlKind kind, int param);

// Where a control stands and the size of one frame of its image: the
// printing beside it (a switch's caption, a lamp's name) is placed from it.
struct Placed {
  int x, y, w, h;
};
Placed placeOf(const VLEdition& e, VLControlKind kind, int param);

void drawKnobPrints(cairo_t* cr, const VLEdition& e, std::span<const KnobPrint> prints);

// The layout's meter rows: per row a window that holds its needles, labels,
// readouts and scale numbers whole (the editor draws the labels inside their
// rectangles, anywhere), the scale printed where the row's two needles meet
// with its numbers under the lower one, and a window behind each readout.
// Rows whose controls are all hidden get nothing.
void drawMeterRows(cairo_t* cr, const VLEdition& e);

}  // namespace panelart
