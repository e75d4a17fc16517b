// Images of the test editor that shows the shared editor parts: a panel, a
// needle meter, an LED, radio and command buttons and a menu button.
#include <cmath>
#include <string>

#include "draw.h"

namespace
{

// Sizes of the background canvas and of one needle cell; the needle's frame count also fixes the
// angle step in Needle.
constexpr int kPanelW = 360, kPanelH = 230;
constexpr int kNeedleW = 96, kNeedleH = 56, kNeedleFrames = 220;

gen::Canvas Panel()
{
  gen::Canvas c(kPanelW, kPanelH);
  cairo_t* cr = c.cr();
  // Vertical gradient over the full height: lighter at the top, darker at the bottom.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kPanelH);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.20, 0.21, 0.24);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.11, 0.12, 0.14);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  // Recessed wells behind the meters and readouts.
  gen::SetColor(cr, {0.06, 0.07, 0.08, 1});
  // Two wells at x 8 and x 120, each 8 px wider and 24 px taller than a needle cell (104 by 80).
  for (int i = 0; i < 2; ++i)
  {
    gen::RoundedRect(cr, 8 + i * 112, 8, kNeedleW + 8, kNeedleH + 24, 4);
    cairo_fill(cr);
  }
  return c;
}

// The meter face and a needle at the frame's angle (frame 0 far left).
gen::Canvas Needle()
{
  return gen::FilmStrip(kNeedleW, kNeedleH, kNeedleFrames, [](cairo_t* cr, int f) {
    gen::SetColor(cr, {0.93, 0.88, 0.74, 1});
    gen::RoundedRect(cr, 0.5, 0.5, kNeedleW - 1, kNeedleH - 1, 3);
    cairo_fill(cr);
    // The pivot lies below the cell (y 70 for a 56 px cell), so only the top of the arc shows. The
    // straight-up tick runs from y 20 to y 14.
    const double cx = kNeedleW / 2.0, cy = kNeedleH + 14.0, r = 58.0;
    // The sweep is ±0.8 rad around straight up: sin gives x and -cos gives y, so angle 0 points
    // up.
    const double a0 = -0.8, a1 = 0.8;
    // Scale: ticks, red above the 0 dB frame (166 of 220).
    cairo_set_line_width(cr, 1.0);
    // There are 11 ticks, t = 0..10, and ticks 7 to 10 are red; tick 7 sits at -0.8 + 1.6 * 0.7 =
    // 0.32 rad.
    for (int t = 0; t <= 10; ++t)
    {
      const double a = a0 + (a1 - a0) * t / 10.0;
      gen::SetColor(cr, t >= 7 ? gen::RGBA{0.75, 0.1, 0.1, 1} : gen::RGBA{0.15, 0.15, 0.15, 1});
      cairo_move_to(cr, cx + std::sin(a) * (r - 8), cy - std::cos(a) * (r - 8));
      cairo_line_to(cr, cx + std::sin(a) * (r - 2), cy - std::cos(a) * (r - 2));
      cairo_stroke(cr);
    }
    // Frames map linearly onto the sweep: frame 0 gives -0.8, frame 219 gives +0.8, and frame 110
    // gives about 0.004, nearly straight up.
    const double a = a0 + (a1 - a0) * f / (kNeedleFrames - 1.0);
    gen::SetColor(cr, {0.1, 0.1, 0.1, 1});
    cairo_set_line_width(cr, 1.4);
    cairo_move_to(cr, cx, cy);
    // The needle starts at the pivot and ends at radius 60, 4 px past the ticks' outer end.
    cairo_line_to(cr, cx + std::sin(a) * (r + 2), cy - std::cos(a) * (r + 2));
    cairo_stroke(cr);
  });
}

gen::Canvas Led()
{
  // 31 frames of 14 px. on runs from 0 at frame 0 to 1 at frame 30, taking red from 0.25 to 1.0
  // and green from 0.06 to 0.26.
  return gen::FilmStrip(14, 14, 31, [](cairo_t* cr, int f) {
    const double on = f / 30.0;
    cairo_arc(cr, 7, 7, 6, 0, 2 * M_PI);
    gen::SetColor(cr, {0.25 + 0.75 * on, 0.06 + 0.2 * on, 0.04, 1});
    // fill_preserve keeps the circle as the path, so the same shape is stroked as the dark rim.
    cairo_fill_preserve(cr);
    gen::SetColor(cr, {0, 0, 0, 0.6});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  });
}

// A two-frame button with a label: released, then pressed (or lit).
gen::Canvas Button(int w, int h, const std::string& label, gen::RGBA lit)
{
  // The face is looked up once per button; the lambda takes it by reference, together with w, h,
  // label and lit.
  FT_Face face = gen::Face("Liberation Sans:bold");
  return gen::FilmStrip(w, h, 2, [&](cairo_t* cr, int f) {
    gen::RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    // Frame 0 is grey (released) and frame 1 takes the lit colour.
    gen::SetColor(cr, f ? lit : gen::RGBA{0.32, 0.33, 0.36, 1});
    cairo_fill_preserve(cr);
    gen::SetColor(cr, {0, 0, 0, 0.7});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    gen::SetFont(cr, face, 10);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label.c_str(), &e);
    // The caption is centred on its advance width. Its baseline sits 3.5 px below the middle: for
    // h 16 that is 11.5, rounded to 12.
    cairo_move_to(cr, std::round((w - e.x_advance) / 2), std::round(h / 2.0 + 3.5));
    gen::SetColor(cr, {0.95, 0.95, 0.95, 1});
    cairo_show_text(cr, label.c_str());
  });
}

void Draw(gen::Output& out)
{
  const gen::RGBA amber{0.85, 0.55, 0.1, 1}, blue{0.2, 0.4, 0.8, 1};
  out.Write("parts_bg.png", Panel());
  // Only the needle strip is checked with Wanted before it is drawn; every other image is drawn
  // and written each time.
  if (out.Wanted("parts_needle.png")) out.Write("parts_needle.png", Needle());
  out.Write("parts_led.png", Led());
  out.Write("parts_radio_in.png", Button(34, 16, "IN", amber));
  out.Write("parts_radio_gr.png", Button(34, 16, "GR", amber));
  out.Write("parts_radio_out.png", Button(34, 16, "OUT", amber));
  out.Write("parts_prev.png", Button(20, 16, "<", blue));
  out.Write("parts_next.png", Button(20, 16, ">", blue));
  out.Write("parts_menu.png", Button(64, 16, "Presets", blue));
}

}  // namespace

// Registers the set under the name "testparts" with Draw as its drawing function.
GEN_IMAGE_SET("testparts", Draw);
