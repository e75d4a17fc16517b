/*
 * Draws the art for a hardware-style control panel with cairo. It covers the brushed metal plate
 * and header bar, recessed sections with letter-spaced titles, screws and display windows, and
 * knob scales. It also draws the individual control cells: two kinds of knob, toggles, lamp and
 * caption buttons, LEDs, arrow buttons and needle-meter parts. Most drawing functions wrap their
 * work in cairo_save/cairo_restore, so the line width, cap, font and source they set stay inside
 * them. Cell painters draw from (0,0) to their own width and height, so where they land depends on
 * the transform in place when they are called. Knob scales and pointers share knobAngle, and meter
 * marks share NeedleGeometry's dB-to-frame mapping, so printed marks line up with what the
 * controls show.
 */
#include "panel_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vl_formatters.h"

namespace panelart {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator for the brushing, the same on every machine.
struct Lcg {
  // Generator state; the same starting value always yields the same sequence of numbers.
  uint32_t s;
  // Steps the linear congruential state, with wrap-around modulo 2^32, and keeps its top 24 bits
  // scaled by 2^-24. The result is therefore in [0, 1): the largest shifted value, 2^24 - 1, gives
  // just under 1.
  double next() {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / double(1u << 24);
  }
};

// Linear blend from a to b, with t left unclamped. For example, mix({1,0,0}, {0,0,1}, 0.25) gives
// {0.75, 0, 0.25}, and t = 0 returns a unchanged.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Adds an opaque stop unless an alpha is given.
void addStop(cairo_pattern_t* p, double at, Rgb c, double a = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, a);
}

// Fills the current path with p and then destroys the caller's reference to it, so p must not be
// used again after this call. cairo_set_source holds its own reference for the fill.
void fillWith(cairo_t* cr, cairo_pattern_t* p) {
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Both faces are function statics, so they are loaded on the first call and reused afterwards;
// bold chooses the heavy face.
void selectFont(cairo_t* cr, double size, bool bold) {
  static FT_Face regular = gen::Face("Liberation Sans");
  static FT_Face heavy = gen::Face("Liberation Sans:bold");
  gen::SetFont(cr, bold ? heavy : regular, size);
}

// Soft round shadow under a round part, offset down and right of the light.
void roundShadow(cairo_t* cr, double cx, double cy, double r, double spread, double alpha) {
  // The gradient centre is shifted 8% of r right and 12% of r down. It is fully dark out to 0.7r
  // and fades to clear at r + spread. For example, r = 10 and spread = 2 gives a disc centred
  // (0.8, 1.2) off the part, solid to radius 7 and transparent at 12.
  cairo_pattern_t* p =
      cairo_pattern_create_radial(cx + r * 0.08, cy + r * 0.12, r * 0.7, cx + r * 0.08, cy + r * 0.12, r + spread);
  cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
  cairo_arc(cr, cx + r * 0.08, cy + r * 0.12, r + spread, 0, 2 * kPi);
  fillWith(cr, p);
}
}  // namespace

void setRgb(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// The radius is capped at half the shorter side so the corner arcs cannot overlap: w = 20, h = 8,
// r = 6 becomes r = 4, which makes the short ends semicircles. new_sub_path keeps the first arc
// from being joined to any earlier current point. The arcs then run clockwise from the top right
// corner.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
  cairo_close_path(cr);
}

// Maps v in [0, 1] onto a 270-degree sweep from 0.75π to 2.25π; out-of-range v is clamped first.
// With cairo's y axis pointing down, 0 points down-left, 0.5 gives 1.5π (straight up) and 1 points
// down-right.
double knobAngle(double v) { return 0.75 * kPi + 1.5 * kPi * std::clamp(v, 0.0, 1.0); }

// ---------------------------------------------------------------- backgrounds

void drawPanel(cairo_t* cr, int width, int height, unsigned seed) {
  // The brushing consumes random numbers in a fixed order, four per stroke and three strokes per
  // row. Any change to the stroke count, the row count or the order of the next() calls changes
  // the whole texture for a given seed. The seed is multiplied with unsigned wrap-around, so
  // neighbouring seeds start far apart.
  cairo_save(cr);
  // Base: dark anodised metal, a little lighter towards the top left.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, width * 0.3, height);
  addStop(p, 0, {0.25, 0.255, 0.265});
  addStop(p, 0.5, {0.19, 0.195, 0.205});
  addStop(p, 1, {0.14, 0.145, 0.155});
  cairo_rectangle(cr, 0, 0, width, height);
  fillWith(cr, p);

  // Brushing: many faint horizontal strokes of varying brightness.
  Lcg rng{seed * 2654435761u + 12345u};
  cairo_set_line_width(cr, 1.0);
  for (int y = 0; y < height; ++y) {
    const int strokes = 3;
    for (int k = 0; k < strokes; ++k) {
      // The start ranges over [-0.2w, w), so some strokes begin off the left edge and enter
      // partway along.
      const double x0 = rng.next() * width * 1.2 - width * 0.2;
      // Stroke lengths run from 0.15w to 0.75w.
      const double len = width * (0.15 + 0.6 * rng.next());
      const double light = rng.next();
      const double a = 0.015 + 0.045 * rng.next();
      cairo_set_source_rgba(cr, light, light, light * 1.02, a);
      // The +0.5 puts the 1 px line on a pixel's centre, so each stroke covers exactly one row
      // instead of blurring across two.
      cairo_move_to(cr, x0, y + 0.5);
      cairo_line_to(cr, x0 + len, y + 0.5);
      cairo_stroke(cr);
    }
  }
  // Sheen across the plate, as from a lamp above left.
  p = cairo_pattern_create_linear(0, 0, width, height * 0.6);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.06);
  cairo_pattern_add_color_stop_rgba(p, 0.45, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.08);
  cairo_rectangle(cr, 0, 0, width, height);
  fillWith(cr, p);

  // Bevelled edge: light top and left, dark bottom and right.
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  // Both bevel paths sit half a pixel inside the edge, so each one covers exactly the outermost
  // pixel row and column.
  cairo_move_to(cr, 0.5, height - 0.5);
  cairo_line_to(cr, 0.5, 0.5);
  cairo_line_to(cr, width - 0.5, 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_move_to(cr, width - 0.5, 0.5);
  cairo_line_to(cr, width - 0.5, height - 0.5);
  cairo_line_to(cr, 0.5, height - 0.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Fills the bar with a dark vertical gradient and finishes its bottom edge with a dark line and a
// light line.
void drawHeaderBar(cairo_t* cr, int width, int height) {
  cairo_save(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, height);
  addStop(p, 0, {0.12, 0.12, 0.13});
  addStop(p, 1, {0.07, 0.07, 0.075});
  cairo_rectangle(cr, 0, 0, width, height);
  fillWith(cr, p);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_move_to(cr, 0, height - 0.5);
  cairo_line_to(cr, width, height - 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
  // This highlight lies at height + 0.5, one row below the bar itself, giving a lit lip under the
  // dark bottom line.
  cairo_move_to(cr, 0, height + 0.5);
  cairo_line_to(cr, width, height + 0.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// A lineEnd of zero or less means the title hairline runs to 10 px short of the section's right
// edge.
void drawSection(cairo_t* cr, double x, double y, double w, double h, const char* title, double lineEnd) {
  if (lineEnd <= 0) lineEnd = x + w - 10;
  cairo_save(cr);
  // Recess: darker fill, shadow at the top left inside, light lip bottom right.
  roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.16);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_stroke(cr);
  // The inner outline is stroked with a gradient from dark at the top left to light at the bottom
  // right, which makes the area read as sunk into the plate.
  roundedRect(cr, x + 1.5, y + 1.5, w - 3, h - 3, 5);
  cairo_pattern_t* p = cairo_pattern_create_linear(x, y, x + w * 0.2, y + h);
  cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.35);
  cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.02);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.14);
  cairo_set_source(cr, p);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);
  if (title && *title) {
    // The title is drawn letter-spaced by 1.6 with its baseline at y + 13.
    drawSpacedLabel(cr, x + 9, y + 13, title, 9.0, kAccent, 1.6);
    // A hairline after the title, as printed on the plate.
    cairo_text_extents_t e;
    selectFont(cr, 9.0, true);
    cairo_text_extents(cr, title, &e);
    // Estimates where the spaced title ends: the advance of the whole string, plus 1.6 per
    // character, plus a 6 px gap. For example, a 5-character title with a 30 px advance gives end
    // = x + 9 + 30 + 8 + 6 = x + 53. The hairline is drawn only if that point is still left of
    // lineEnd.
    const double end = x + 9 + e.x_advance + 1.6 * std::strlen(title) + 6;
    if (end < lineEnd) {
      cairo_set_source_rgba(cr, kAccent.r, kAccent.g, kAccent.b, 0.35);
      cairo_move_to(cr, end, y + 9.5);
      cairo_line_to(cr, lineEnd, y + 9.5);
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

// Expects a non-null title, because strlen runs on it before anything else. Draws the title
// centred on cx and a hairline on each side that stops 6 px clear of the text, with each side
// drawn only when there is room for it.
void drawCentredTitle(cairo_t* cr, double cx, double y, const char* title, double lineFrom, double lineTo) {
  cairo_save(cr);
  const double spacing = 1.6;
  selectFont(cr, 9.0, true);
  cairo_text_extents_t e;
  cairo_text_extents(cr, title, &e);
  // Half the spaced width: the whole-string advance plus one spacing for each gap between
  // characters.
  const double half = (e.x_advance + spacing * (std::strlen(title) - 1)) / 2;
  drawSpacedLabel(cr, cx, y, title, 9.0, kAccent, spacing, Align::kCentre);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, kAccent.r, kAccent.g, kAccent.b, 0.35);
  // Flooring and adding 0.5 puts the hairline on a pixel centre about 4 px above the baseline.
  const double ly = std::floor(y - 4) + 0.5;
  if (lineFrom < cx - half - 6) {
    cairo_move_to(cr, lineFrom, ly);
    cairo_line_to(cr, cx - half - 6, ly);
  }
  if (lineTo > cx + half + 6) {
    cairo_move_to(cr, cx + half + 6, ly);
    cairo_line_to(cr, lineTo, ly);
  }
  // Both segments are stroked together; if neither was added, the path is empty and nothing is
  // drawn.
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Does nothing for null or empty text. The alignment is worked out from the string's advance, and
// the left edge is rounded to a whole pixel so glyphs stay sharp. For example, centring at x = 100
// with an advance of 31 gives 84.5, which rounds to 85.
void drawLabel(cairo_t* cr, double x, double y, const char* text, double size, Rgb colour, Align align, bool bold) {
  if (!text || !*text) return;
  cairo_save(cr);
  selectFont(cr, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  double left = x;
  if (align == Align::kCentre) left = x - e.x_advance / 2;
  if (align == Align::kRight) left = x - e.x_advance;
  left = std::round(left);
  // Engraved look: a dark copy one pixel below.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_move_to(cr, left, y + 1);
  cairo_show_text(cr, text);
  setRgb(cr, colour);
  cairo_move_to(cr, left, y);
  cairo_show_text(cr, text);
  cairo_restore(cr);
}

void drawSpacedLabel(cairo_t* cr, double x, double y, const char* text, double size, Rgb colour, double spacing,
                     Align align) {
  if (!text || !*text) return;
  cairo_save(cr);
  selectFont(cr, size, true);
  double total = 0;
  const size_t n = std::strlen(text);
  for (size_t i = 0; i < n; ++i) {
    char one[2] = {text[i], 0};
    cairo_text_extents_t e;
    cairo_text_extents(cr, one, &e);
    total += e.x_advance + (i + 1 < n ? spacing : 0);
  }
  double pen = x;
  if (align == Align::kCentre) pen = x - total / 2;
  if (align == Align::kRight) pen = x - total;
  pen = std::round(pen);
  // Pass 0 draws a dark copy 1 px lower and pass 1 draws the colour on top, both starting from the
  // same rounded pen position.
  for (int pass = 0; pass < 2; ++pass) {
    double px = pen;
    if (pass == 0)
      cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    else
      setRgb(cr, colour);
    for (size_t i = 0; i < n; ++i) {
      char one[2] = {text[i], 0};
      cairo_text_extents_t e;
      cairo_text_extents(cr, one, &e);
      cairo_move_to(cr, px, y + (pass == 0 ? 1 : 0));
      cairo_show_text(cr, one);
      px += e.x_advance + spacing;
    }
  }
  cairo_restore(cr);
}

// Draws a shadow, then a domed head lit from the top left, then a slot at the given angle that
// reaches 0.75r on each side of the centre.
void drawScrew(cairo_t* cr, double cx, double cy, double r, double angle) {
  cairo_save(cr);
  roundShadow(cr, cx, cy, r, 2.0, 0.5);
  cairo_pattern_t* p = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
  addStop(p, 0, {0.75, 0.75, 0.74});
  addStop(p, 1, {0.30, 0.30, 0.31});
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  fillWith(cr, p);
  cairo_set_line_width(cr, 1.3);
  cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.9);
  cairo_move_to(cr, cx + std::cos(angle) * r * 0.75, cy + std::sin(angle) * r * 0.75);
  cairo_line_to(cr, cx - std::cos(angle) * r * 0.75, cy - std::sin(angle) * r * 0.75);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Fills a near-black recess that lightens slightly downward, outlines it half a pixel inside, and
// adds a faint light line just below the bottom edge.
void drawDisplayWindow(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  roundedRect(cr, x, y, w, h, 3);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  addStop(p, 0, {0.02, 0.02, 0.025});
  addStop(p, 1, {0.07, 0.07, 0.08});
  fillWith(cr, p);
  cairo_set_line_width(cr, 1.0);
  roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
  cairo_stroke(cr);
  // Light lip under the window.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_move_to(cr, x + 3, y + h + 0.5);
  cairo_line_to(cr, x + w - 3, y + h + 0.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Uses at least 2 ticks so that v = i / (n - 1) never divides by zero, and spreads the ticks
// evenly over knobAngle's sweep.
void drawKnobScale(cairo_t* cr, const KnobScale& s) {
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const int n = std::max(2, s.ticks);
  for (int i = 0; i < n; ++i) {
    const double v = double(i) / (n - 1);
    const double a = knobAngle(v);
    // If majorEvery is zero or less, no tick is major, not even the last. Otherwise every
    // majorEvery-th tick is major, and the final tick always is; ticks = 11 with majorEvery = 5
    // makes ticks 0, 5 and 10 major.
    const bool major = s.majorEvery > 0 && (i % s.majorEvery == 0 || i == n - 1);
    // A centre tick exists only for bipolar scales with an odd tick count: with n = 11, i = 5
    // satisfies 2i = n - 1, while with an even n no tick does.
    const bool middle = s.bipolar && 2 * i == n - 1;
    // Minor ticks start 45% of the way from r0 to r1, so they come out shorter than the major and
    // centre ticks.
    const double r0 = major || middle ? s.r0 : s.r0 + (s.r1 - s.r0) * 0.45;
    cairo_set_line_width(cr, major || middle ? 1.4 : 1.0);
    if (middle)
      setRgb(cr, kAccent);
    else if (major)
      setRgb(cr, kPrint, 0.9);
    else
      setRgb(cr, kPrintDim, 0.8);
    cairo_move_to(cr, s.cx + std::cos(a) * r0, s.cy + std::sin(a) * r0);
    cairo_line_to(cr, s.cx + std::cos(a) * s.r1, s.cy + std::sin(a) * s.r1);
    cairo_stroke(cr);
  }
  // End texts sit just below the first and last marks.
  const double rt = s.r1 + 1;
  const double a0 = knobAngle(0), a1 = knobAngle(1);
  if (s.minText)
    drawLabel(cr, s.cx + std::cos(a0) * rt, s.cy + std::sin(a0) * rt + s.textSize + 1, s.minText, s.textSize, kPrintDim,
              Align::kCentre, false);
  if (s.maxText)
    drawLabel(cr, s.cx + std::cos(a1) * rt, s.cy + std::sin(a1) * rt + s.textSize + 1, s.maxText, s.textSize, kPrintDim,
              Align::kCentre, false);
  // The middle text is centred 3 px above the top of the scale.
  if (s.midText) drawLabel(cr, s.cx, s.cy - s.r1 - 3, s.midText, s.textSize, kPrintDim, Align::kCentre, false);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- strip cells

void drawPlexiKnob(cairo_t* cr, double size, double v) {
  const double c = size / 2;
  const double rSkirt = size * 0.40;
  const double rCap = size * 0.31;
  cairo_save(cr);
  roundShadow(cr, c, c, rSkirt, size * 0.09, 0.75);

  // Skirt: dark metal, lit from the top left.
  cairo_pattern_t* p = cairo_pattern_create_linear(c - rSkirt, c - rSkirt, c + rSkirt, c + rSkirt);
  addStop(p, 0, {0.52, 0.53, 0.55});
  addStop(p, 0.5, {0.22, 0.22, 0.24});
  addStop(p, 1, {0.08, 0.08, 0.09});
  cairo_arc(cr, c, c, rSkirt, 0, 2 * kPi);
  fillWith(cr, p);
  cairo_set_line_width(cr, 0.75);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
  cairo_arc(cr, c, c, rSkirt - 0.4, 0, 2 * kPi);
  cairo_stroke(cr);

  // Pointer line on the skirt, seen through and beside the cap.
  const double a = knobAngle(v);
  const double ca = std::cos(a), sa = std::sin(a);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  // The pointer's shadow is the same line shifted (0.6, 0.8) down and right and drawn first,
  // slightly wider.
  cairo_move_to(cr, c + ca * rCap * 0.35 + 0.6, c + sa * rCap * 0.35 + 0.8);
  cairo_line_to(cr, c + ca * (rSkirt - 2) + 0.6, c + sa * (rSkirt - 2) + 0.8);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2.0);
  setRgb(cr, {0.98, 0.95, 0.86});
  cairo_move_to(cr, c + ca * rCap * 0.35, c + sa * rCap * 0.35);
  cairo_line_to(cr, c + ca * (rSkirt - 2), c + sa * (rSkirt - 2));
  cairo_stroke(cr);

  // Smoked plexiglass cap: translucent, so the pointer shows through it.
  p = cairo_pattern_create_radial(c - rCap * 0.3, c - rCap * 0.35, rCap * 0.1, c, c, rCap);
  cairo_pattern_add_color_stop_rgba(p, 0, 0.45, 0.47, 0.52, 0.35);
  cairo_pattern_add_color_stop_rgba(p, 0.7, 0.10, 0.11, 0.13, 0.45);
  cairo_pattern_add_color_stop_rgba(p, 1, 0.02, 0.02, 0.03, 0.75);
  cairo_arc(cr, c, c, rCap, 0, 2 * kPi);
  fillWith(cr, p);
  // Rim of the cap: light edge top left, dark bottom right.
  p = cairo_pattern_create_linear(c - rCap, c - rCap, c + rCap, c + rCap);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.05);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.6);
  cairo_set_line_width(cr, 1.2);
  cairo_arc(cr, c, c, rCap - 0.6, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);
  // Specular highlight, fixed: the lamp does not turn with the knob.
  cairo_save(cr);
  cairo_translate(cr, c - rCap * 0.28, c - rCap * 0.42);
  cairo_scale(cr, 1.0, 0.55);
  p = cairo_pattern_create_radial(0, 0, 0, 0, 0, rCap * 0.55);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
  cairo_arc(cr, 0, 0, rCap * 0.55, 0, 2 * kPi);
  fillWith(cr, p);
  cairo_restore(cr);
  // Bright tip of the pointer at the skirt's edge.
  cairo_set_source_rgba(cr, 1, 0.97, 0.9, 1);
  cairo_arc(cr, c + ca * (rSkirt - 3.5), c + sa * (rSkirt - 3.5), 1.3, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Draws a knob with a ribbed edge and a flat top in a size-by-size cell with radius 0.38 × size.
// The ribs turn with the value, while the shading of the body and the top stays fixed.
void drawRiffledKnob(cairo_t* cr, double size, double v) {
  const double c = size / 2;
  const double r = size * 0.38;
  cairo_save(cr);
  roundShadow(cr, c, c, r, size * 0.1, 0.75);
  cairo_pattern_t* p = cairo_pattern_create_linear(c - r, c - r, c + r, c + r);
  addStop(p, 0, {0.62, 0.62, 0.63});
  addStop(p, 0.55, {0.26, 0.26, 0.28});
  addStop(p, 1, {0.10, 0.10, 0.11});
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  fillWith(cr, p);
  // Ribs on the edge turn with the knob.
  const double a = knobAngle(v);
  const int ribs = 24;
  cairo_set_line_width(cr, 1.0);
  for (int i = 0; i < ribs; ++i) {
    const double ra = a + 2 * kPi * i / ribs;
    // Fixed light: ribs facing the top left are brighter.
    const double facing = 0.5 + 0.5 * std::cos(ra - (-0.75 * kPi));
    cairo_set_source_rgba(cr, facing * 0.9, facing * 0.9, facing * 0.92, 0.35);
    cairo_move_to(cr, c + std::cos(ra) * (r * 0.78), c + std::sin(ra) * (r * 0.78));
    cairo_line_to(cr, c + std::cos(ra) * (r - 0.5), c + std::sin(ra) * (r - 0.5));
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    // Each dark groove sits half a rib spacing (π / 24) after its light rib.
    const double rb = ra + kPi / ribs;
    cairo_move_to(cr, c + std::cos(rb) * (r * 0.78), c + std::sin(rb) * (r * 0.78));
    cairo_line_to(cr, c + std::cos(rb) * (r - 0.5), c + std::sin(rb) * (r - 0.5));
    cairo_stroke(cr);
  }
  cairo_set_line_width(cr, 0.75);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
  cairo_arc(cr, c, c, r - 0.3, 0, 2 * kPi);
  cairo_stroke(cr);
  // Flat top, lit from the top left.
  const double rt = r * 0.74;
  p = cairo_pattern_create_linear(c - rt, c - rt, c + rt, c + rt);
  addStop(p, 0, {0.46, 0.46, 0.48});
  addStop(p, 1, {0.16, 0.16, 0.17});
  cairo_arc(cr, c, c, rt, 0, 2 * kPi);
  fillWith(cr, p);
  p = cairo_pattern_create_linear(c - rt, c - rt, c + rt, c + rt);
  cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.5);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.25);
  cairo_set_line_width(cr, 1.0);
  cairo_arc(cr, c, c, rt - 0.5, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);
  // Pointer: a white line from near the centre to the edge.
  const double ca = std::cos(a), sa = std::sin(a);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.0);
  cairo_set_source_rgba(cr, 0.98, 0.96, 0.9, 1);
  // The pointer runs from a quarter of the top's radius out to 1.5 px inside the body edge, across
  // both the top and the ribs.
  cairo_move_to(cr, c + ca * rt * 0.25, c + sa * rt * 0.25);
  cairo_line_to(cr, c + ca * (r - 1.5), c + sa * (r - 1.5));
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Draws a plate, then a hex nut, then a lever whose ball tip is above the pivot when up is true
// and below it otherwise. For example, w = 20 and h = 40 with up = true puts the tip at y = 20 -
// 16 = 4.
void drawToggle(cairo_t* cr, double w, double h, bool up) {
  const double cx = w / 2, cy = h / 2;
  cairo_save(cr);
  // Mounting plate with a hex nut.
  roundedRect(cr, 1, 1, w - 2, h - 2, 3);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
  addStop(p, 0, {0.70, 0.70, 0.70});
  addStop(p, 1, {0.28, 0.28, 0.30});
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_stroke(cr);
  const double nut = w * 0.34;
  cairo_new_path(cr);
  for (int i = 0; i < 6; ++i) {
    // The vertices sit at 30° plus multiples of 60°, so there are points at the top and bottom and
    // flat vertical sides at left and right. The nut's radius is 0.34w.
    const double a = kPi / 6 + i * kPi / 3;
    if (i == 0)
      cairo_move_to(cr, cx + nut * std::cos(a), cy + nut * std::sin(a));
    else
      cairo_line_to(cr, cx + nut * std::cos(a), cy + nut * std::sin(a));
  }
  cairo_close_path(cr);
  p = cairo_pattern_create_linear(cx - nut, cy - nut, cx + nut, cy + nut);
  addStop(p, 0, {0.85, 0.85, 0.84});
  addStop(p, 1, {0.35, 0.35, 0.37});
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_stroke(cr);
  // Lever: a tapered bat from the pivot to a rounded tip, up or down.
  const double dir = up ? -1 : 1;
  const double len = h * 0.40;
  const double tipY = cy + dir * len;
  // The lever's shadow is the same trapezoid moved 1.5 px right and down and filled before the
  // lever.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);  // shadow cast down right
  cairo_move_to(cr, cx - w * 0.12 + 1.5, cy + 1.5);
  cairo_line_to(cr, cx - w * 0.17 + 1.5, tipY + 1.5);
  cairo_line_to(cr, cx + w * 0.17 + 1.5, tipY + 1.5);
  cairo_line_to(cr, cx + w * 0.12 + 1.5, cy + 1.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The lever widens from 0.12w on each side at the pivot to 0.17w at the tip. It is shaded across
  // its width from light at the left to dark at the right.
  cairo_move_to(cr, cx - w * 0.12, cy);
  cairo_line_to(cr, cx - w * 0.17, tipY);
  cairo_line_to(cr, cx + w * 0.17, tipY);
  cairo_line_to(cr, cx + w * 0.12, cy);
  cairo_close_path(cr);
  p = cairo_pattern_create_linear(cx - w * 0.17, 0, cx + w * 0.17, 0);
  addStop(p, 0, {0.95, 0.95, 0.94});
  addStop(p, 0.45, {0.75, 0.75, 0.76});
  addStop(p, 1, {0.35, 0.35, 0.37});
  fillWith(cr, p);
  p = cairo_pattern_create_radial(cx - 1, tipY - 1, 0, cx, tipY, w * 0.2);
  addStop(p, 0, {1, 1, 1});
  addStop(p, 1, {0.55, 0.55, 0.57});
  // The ball tip has radius 0.2w and is drawn after the lever so it covers the lever's end.
  cairo_arc(cr, cx, tipY, w * 0.2, 0, 2 * kPi);
  fillWith(cr, p);
  cairo_set_line_width(cr, 0.75);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_arc(cr, cx, tipY, w * 0.2, 0, 2 * kPi);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Draws a black frame, then a lens inset by 2.5 px. When lit, the lens runs from 55% toward white
// at the top through the pure lamp colour to 35% toward black at the bottom. When unlit, it keeps
// only 30% of the lamp colour at the top and 20% at the bottom.
void drawLightButton(cairo_t* cr, double w, double h, bool lit, Rgb lamp) {
  cairo_save(cr);
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
  cairo_set_source_rgba(cr, 0.02, 0.02, 0.02, 1);
  cairo_fill(cr);
  const double in = 2.5;
  roundedRect(cr, in, in, w - 2 * in, h - 2 * in, 2);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, in, 0, h - in);
  if (lit) {
    addStop(p, 0, mix(lamp, {1, 1, 1}, 0.55));
    addStop(p, 0.5, lamp);
    addStop(p, 1, mix(lamp, {0, 0, 0}, 0.35));
  } else {
    addStop(p, 0, mix(lamp, {0.3, 0.3, 0.3}, 0.7));
    addStop(p, 1, mix(lamp, {0.05, 0.05, 0.05}, 0.8));
  }
  fillWith(cr, p);
  // Glass: a highlight band on the upper half.
  roundedRect(cr, in + 1, in + 1, w - 2 * in - 2, (h - 2 * in) * 0.42, 1.5);
  cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.30 : 0.10);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.0);
  roundedRect(cr, 1, 1, w - 2, h - 2, 3);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Draws a raised grey key with an outer and an inner outline. When lit, a radial glow in the lamp
// colour is added.
void drawCaptionButton(cairo_t* cr, double w, double h, const char* caption, bool lit, Rgb lamp, double textSize) {
  cairo_save(cr);
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  addStop(p, 0, {0.30, 0.30, 0.32});
  addStop(p, 1, {0.12, 0.12, 0.13});
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
  cairo_stroke(cr);
  roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
  cairo_stroke(cr);
  if (lit) {
    // Lit: the caption glows and a lamp strip shows under it.
    roundedRect(cr, 2, 2, w - 4, h - 4, 2);
    p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, w * 0.6);
    cairo_pattern_add_color_stop_rgba(p, 0, lamp.r, lamp.g, lamp.b, 0.45);
    cairo_pattern_add_color_stop_rgba(p, 1, lamp.r, lamp.g, lamp.b, 0.05);
    fillWith(cr, p);
  }
  if (caption && *caption) {
    selectFont(cr, textSize, true);
    cairo_text_extents_t e;
    cairo_text_extents(cr, caption, &e);
    // The caption is centred across the width by its advance. Its baseline goes at h / 2 + 0.36 ×
    // textSize to bring the letters near the vertical middle: h = 18 with textSize 8 gives y =
    // round(11.88) = 12.
    const double x = std::round((w - e.x_advance) / 2);
    const double y = std::round(h / 2 + textSize * 0.36);
    if (lit) {
      cairo_set_source_rgba(cr, lamp.r, lamp.g, lamp.b, 0.6);
      // When lit, two copies offset by ±0.6 px in translucent lamp colour make a glow behind the
      // main text, which is then drawn halfway toward white.
      for (int dx = -1; dx <= 1; dx += 2) {
        cairo_move_to(cr, x + dx * 0.6, y);
        cairo_show_text(cr, caption);
      }
      setRgb(cr, mix(lamp, {1, 1, 1}, 0.5));
    } else {
      cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
      cairo_move_to(cr, x, y + 1);
      cairo_show_text(cr, caption);
      setRgb(cr, kPrintDim);
    }
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, caption);
  }
  cairo_restore(cr);
}

// Clamps level to [0, 1]. Draws a halo whose strength scales with level and appears only above
// zero, then a sunk bezel, a black ring 1 px wider than the lamp, and the lamp.
void drawLed(cairo_t* cr, double size, double level, Rgb lamp) {
  const double c = size / 2;
  const double rBezel = size * 0.36;
  const double rLamp = size * 0.25;
  level = std::clamp(level, 0.0, 1.0);
  cairo_save(cr);
  // Halo of the lit lamp.
  if (level > 0) {
    cairo_pattern_t* p = cairo_pattern_create_radial(c, c, rLamp * 0.5, c, c, c);
    cairo_pattern_add_color_stop_rgba(p, 0, lamp.r, lamp.g, lamp.b, 0.55 * level);
    cairo_pattern_add_color_stop_rgba(p, 1, lamp.r, lamp.g, lamp.b, 0);
    cairo_arc(cr, c, c, c, 0, 2 * kPi);
    fillWith(cr, p);
  }
  // Recessed bezel: dark at the top, light at the bottom.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, c - rBezel, 0, c + rBezel);
  cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.55);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.45);
  cairo_arc(cr, c, c, rBezel, 0, 2 * kPi);
  fillWith(cr, p);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_arc(cr, c, c, rLamp + 1, 0, 2 * kPi);
  cairo_fill(cr);
  // Lamp: a dim shade of its hue when off.
  const Rgb off = mix(lamp, {0.05, 0.05, 0.05}, 0.78);
  const Rgb on = lamp;
  const Rgb body = mix(off, on, level);
  p = cairo_pattern_create_radial(c - rLamp * 0.3, c - rLamp * 0.3, 0, c, c, rLamp);
  addStop(p, 0, mix(body, {1, 1, 1}, 0.25 + 0.45 * level));
  addStop(p, 1, mix(body, {0, 0, 0}, 0.25));
  cairo_arc(cr, c, c, rLamp, 0, 2 * kPi);
  fillWith(cr, p);
  cairo_restore(cr);
}

// dir = 1 puts the triangle's point on the right and dir = -1 puts it on the left. Pressed uses a
// reversed, darker gradient, moves the arrow half a pixel down and right and draws it in the
// accent colour.
void drawArrowButton(cairo_t* cr, double w, double h, int dir, bool pressed) {
  cairo_save(cr);
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  if (pressed) {
    addStop(p, 0, {0.10, 0.10, 0.11});
    addStop(p, 1, {0.20, 0.20, 0.22});
  } else {
    addStop(p, 0, {0.32, 0.32, 0.34});
    addStop(p, 1, {0.13, 0.13, 0.14});
  }
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
  cairo_stroke(cr);
  const double cx = w / 2 + (pressed ? 0.5 : 0), cy = h / 2 + (pressed ? 0.5 : 0);
  // The arrow's half-height is 22% of the shorter side of the button.
  const double s = std::min(w, h) * 0.22;
  cairo_move_to(cr, cx + dir * s, cy);
  cairo_line_to(cr, cx - dir * s * 0.8, cy - s);
  cairo_line_to(cr, cx - dir * s * 0.8, cy + s);
  cairo_close_path(cr);
  if (pressed)
    setRgb(cr, kAccent);
  else
    setRgb(cr, kPrint);
  cairo_fill(cr);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- needle meters

int NeedleGeometry::frameForDb(double db) const {
  double amp = std::pow(10.0, db / 20.0);
  double pos = 0;
  amp2Pixel(&amp, &pos);
  // As the needle control picks its frame from the mapped position.
  const double f = std::clamp(pos - 0.000001, 1.0, double(frames));
  return int(std::lround(f));
}

void drawNeedleScale(cairo_t* cr, double x, double y, const NeedleGeometry& g, double tickY, double numberY) {
  struct Mark {
    double db;
    const char* text;
  };
  // Marks run from -50 to +6 dB. A null text makes a short unlabelled tick, and any text makes a
  // long labelled one.
  static const Mark kMarks[] = {{-50, "50"},  {-40, "40"},   {-30, "30"},   {-20, "20"},   {-15, nullptr},
                                {-10, "10"},  {-8, nullptr}, {-6, "6"},     {-5, nullptr}, {-4, nullptr},
                                {-3, "3"},    {-2, nullptr}, {-1, nullptr}, {0, "0"},      {1, nullptr},
                                {2, nullptr}, {3, "3"},      {4, nullptr},  {5, nullptr},  {6, "6"}};
  cairo_save(cr);
  cairo_set_line_width(cr, 1.0);
  // The red zone above 0 dB.
  const double x0dB = x + g.xForFrame(g.frameForDb(0));
  const double xEnd = x + g.xForFrame(g.frames);
  cairo_set_source_rgba(cr, kLampRed.r, kLampRed.g, kLampRed.b, 0.55);
  cairo_rectangle(cr, x0dB, y + tickY - 0.5, xEnd - x0dB, 1.0);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, kPrintDim.r, kPrintDim.g, kPrintDim.b, 0.5);
  cairo_rectangle(cr, x + g.xForFrame(1), y + tickY - 0.5, x0dB - (x + g.xForFrame(1)), 1.0);
  cairo_fill(cr);
  for (const Mark& m : kMarks) {
    // Each tick goes at the pixel of the frame picked for its dB value, not at a linear position,
    // so marks match where the needle frames fall.
    const double mx = x + g.xForFrame(g.frameForDb(m.db));
    const bool major = m.text != nullptr;
    const bool hot = m.db > 0;
    const Rgb col = hot ? kLampRed : (major ? kPrint : kPrintDim);
    setRgb(cr, col, major ? 1.0 : 0.85);
    const double half = major ? 3.0 : 1.5;
    cairo_move_to(cr, mx, y + tickY - half);
    cairo_line_to(cr, mx, y + tickY + half);
    cairo_stroke(cr);
    if (m.text) {
      std::string t = m.text;
      // Labels get a sign from the mark's value, with 0 left unsigned, and marks above 0 dB are
      // drawn in red.
      if (m.db > 0) t = "+" + t;
      if (m.db < 0) t = "-" + t;
      drawLabel(cr, mx, y + numberY, t.c_str(), 6.5, hot ? kLampRed : kPrintDim, Align::kCentre, false);
    }
  }
  cairo_restore(cr);
}

// Draws the needle across the full cell height at the x of the given frame: a 3 px translucent
// glow, a 1 px core and an arrow head 5 px wide and 4 px deep. The arrow head is at the bottom
// edge when tipDown is true and at the top otherwise.
void drawNeedle(cairo_t* cr, const NeedleGeometry& g, int frame, double cellH, bool tipDown) {
  const double x = g.xForFrame(frame);
  cairo_save(cr);
  // Glow, then a crisp 1 px line and a small arrow head at the tip.
  cairo_set_source_rgba(cr, kAccent.r, kAccent.g, kAccent.b, 0.25);
  cairo_rectangle(cr, x - 1.5, 0, 3, cellH);
  cairo_fill(cr);
  setRgb(cr, {1.0, 0.78, 0.35});
  cairo_rectangle(cr, x - 0.5, 0, 1, cellH);
  cairo_fill(cr);
  const double tip = tipDown ? cellH : 0;
  const double back = tipDown ? cellH - 4 : 4;
  cairo_move_to(cr, x, tip);
  cairo_line_to(cr, x - 2.5, back);
  cairo_line_to(cr, x + 2.5, back);
  cairo_close_path(cr);
  setRgb(cr, {1.0, 0.85, 0.5});
  cairo_fill(cr);
  cairo_restore(cr);
}

// Draws a knob's printed scale and name around a cell at (x, y), choosing the cell size from big.
// The scale radii and text sizes are fixed for each size and do not depend on bigSize or
// smallSize.
void drawKnobArt(cairo_t* cr, int x, int y, bool big, const KnobArt& k, double bigSize, double smallSize) {
  const double size = big ? bigSize : smallSize;
  const double cx = x + size / 2, cy = y + size / 2;
  KnobScale s;
  s.cx = cx;
  s.cy = cy;
  s.r0 = big ? 29.5 : 21.5;
  s.r1 = big ? 34.0 : 25.5;
  s.ticks = k.ticks;
  s.majorEvery = k.majorEvery;
  s.bipolar = k.bipolar;
  s.minText = k.minText;
  s.maxText = k.maxText;
  s.midText = k.midText;
  s.textSize = big ? 7.5 : 7.0;
  drawKnobScale(cr, s);
  const double nameSize = big ? 8.5 : 7.5;
  // A name below goes under the scale's outer radius. A name above moves 12 px up when there is a
  // middle text, to clear it, and otherwise sits 4 px above the scale; a big knob with the name
  // below puts it at cy + 34 + 15.
  if (k.nameBelow)
    drawLabel(cr, cx, cy + s.r1 + (big ? 15 : 16), k.name, nameSize, kPrint);
  else
    drawLabel(cr, cx, cy - s.r1 - (k.midText ? 12 : 4), k.name, nameSize, kPrint);
}

}  // namespace panelart
