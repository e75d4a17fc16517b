#pragma once
// Drawing helpers for the editors' panels and film strips (on gen::Canvas and
// gen::FilmStrip of draw.h): the metal panel,
// section plates and labels, knob scales, knobs, toggles, lamps, buttons and
// the needle meters. Every edition's image set draws from these, so its
// backgrounds and strips look like one product line.
//
// Light always comes from the top left. Strips keep body, shade and shadow the
// same in every frame; only pointers, levers and lamps change.

#include <cairo.h>

#include <string>

#include "draw.h"

namespace panelart {

struct Rgb {
  double r, g, b;
};

// Colours of the line.
inline constexpr Rgb kPrint{0.86, 0.86, 0.82};     // printed text on metal
inline constexpr Rgb kPrintDim{0.58, 0.58, 0.56};  // secondary text, minor marks
inline constexpr Rgb kAccent{0.96, 0.62, 0.16};    // amber: titles, needles
inline constexpr Rgb kLampRed{1.0, 0.20, 0.12};
inline constexpr Rgb kLampGreen{0.30, 1.0, 0.35};
inline constexpr Rgb kLampAmber{1.0, 0.66, 0.12};

enum class Align { kLeft, kCentre, kRight };

void setRgb(cairo_t* cr, Rgb c, double alpha = 1.0);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// ---- backgrounds ----

// Dark brushed metal over the whole panel, with a bevelled edge and screws in
// the corners. `seed` keeps the brushing the same from build to build.
void drawPanel(cairo_t* cr, int width, int height, unsigned seed = 1);
// The darker top bar that carries the menus and the preset name.
void drawHeaderBar(cairo_t* cr, int width, int height);
// A recessed plate of the panel with its title printed top left (none when
// title is null or empty), a hairline after it up to `lineEnd` (0: the
// plate's right end).
void drawSection(cairo_t* cr, double x, double y, double w, double h, const char* title, double lineEnd = 0);
// A title printed on a plate with hairlines from lineFrom to lineTo on both
// sides, for a second group sharing one plate.
void drawCentredTitle(cairo_t* cr, double cx, double y, const char* title, double lineFrom, double lineTo);
// Printed text. `size` in pixels; (x, y) is the anchor on the text's baseline
// middle (kCentre), start or end.
void drawLabel(cairo_t* cr, double x, double y, const char* text, double size, Rgb colour, Align align = Align::kCentre,
               bool bold = true);
// Text with wider letter spacing, for section titles and the product name.
void drawSpacedLabel(cairo_t* cr, double x, double y, const char* text, double size, Rgb colour, double spacing,
                     Align align = Align::kLeft);
void drawScrew(cairo_t* cr, double cx, double cy, double r, double angle);
// A dark display window (preset name, readouts, info line).
void drawDisplayWindow(cairo_t* cr, double x, double y, double w, double h);

// Scale marks around a knob whose centre is (cx, cy): `ticks` marks over the
// knob's 270 degree sweep between radii r0 and r1; every `majorEvery`-th mark
// is longer and brighter; a bipolar scale also marks its middle in amber.
struct KnobScale {
  double cx, cy;
  double r0, r1;
  int ticks = 11;
  int majorEvery = 5;
  bool bipolar = false;
  const char* minText = nullptr;  // printed beside the first and last marks
  const char* maxText = nullptr;
  const char* midText = nullptr;  // printed above the middle mark
  double textSize = 7.5;
};
void drawKnobScale(cairo_t* cr, const KnobScale& s);

// What the background prints around a knob: its scale, end texts and name.
struct KnobArt {
  const char* name;
  bool nameBelow;
  int ticks, majorEvery;
  bool bipolar;
  const char* minText;
  const char* maxText;
  const char* midText;
};
// Around the knob cell at (x, y), `bigSize` or `smallSize` pixels square.
void drawKnobArt(cairo_t* cr, int x, int y, bool big, const KnobArt& k, double bigSize, double smallSize);

// The knob's sweep: 270 degrees clockwise from lower left (v = 0) to lower
// right (v = 1), in cairo's radians (0 = right, clockwise positive).
double knobAngle(double v);

// ---- strip cells ----

// Large knob: smoked plexiglass cap on a dark skirt; pointer at v (0..1).
void drawPlexiKnob(cairo_t* cr, double size, double v);
// Small knob with a ribbed edge; the ribs turn with it, the light does not.
void drawRiffledKnob(cairo_t* cr, double size, double v);
// Bat-lever toggle seen from the front; `up` puts the lever up.
void drawToggle(cairo_t* cr, double w, double h, bool up);
// Square illuminated push button; lit or dark.
void drawLightButton(cairo_t* cr, double w, double h, bool lit, Rgb lamp);
// Rectangular push button with its caption; lit gives the caption and edge a
// glow of `lamp`.
void drawCaptionButton(cairo_t* cr, double w, double h, const char* caption, bool lit, Rgb lamp, double textSize = 8.0);
// Round lamp in a bezel; level 0 (off) .. 1 (fully lit).
void drawLed(cairo_t* cr, double size, double level, Rgb lamp);
// Arrow button (menu steps): dir -1 left, +1 right.
void drawArrowButton(cairo_t* cr, double w, double h, int dir, bool pressed);

// ---- needle meters ----
// A horizontal needle scale: needle frame f (1-based) stands at column
// x0 + f - 1 + 0.5 of the meter's cell. These place the printed marks where
// the needle frames point.
struct NeedleGeometry {
  int frames = 220;
  // Column of frame 1 inside the needle cell. The cells start at x 316, where
  // the row labels still run (to 317 at most): a needle at rest, arrow head
  // included, keeps a column clear of them.
  double x0 = 5.0;
  // Frame the needle shows for a level in dB, through the meters' own mapping.
  int frameForDb(double db) const;
  double xForFrame(int frame) const { return x0 + (frame - 1) + 0.5; }
};
// The printed scale of one meter row whose needle cells start at (x, y): the
// tick band at y + tickY, numbers below at y + numberY.
void drawNeedleScale(cairo_t* cr, double x, double y, const NeedleGeometry& g, double tickY, double numberY);
// One needle cell: a thin pointer at frame f, its tip towards the scale
// (down for the top needle, up for the bottom one).
void drawNeedle(cairo_t* cr, const NeedleGeometry& g, int frame, double cellH, bool tipDown);

}  // namespace panelart
