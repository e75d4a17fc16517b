// The two font strips: glyphs "!" .. "~" side by side, each in its cell from
// the font's metric table (the cell's last column is spacing), transparent
// background, glyph coverage in alpha.
#include <algorithm>
#include <array>
#include <cmath>

#include "ADFontMetrics.h"
#include "draw.h"

namespace
{

// Light grey on the dark panels; labels are drawn untinted.
constexpr gen::RGBA kInk{0.92, 0.92, 0.90, 1.0};

// Puts a FreeType glyph into its cell: centred in the cell's drawable
// columns, squeezed when wider, baseline at `baseline`.
void FitGlyph(gen::Canvas& c, FT_Face face, unsigned code, double px, int cellX, int cellW, int rows, int baseline)
{
  const int room = cellW - 1;
  if (room <= 0) return;
  gen::GlyphMask m = gen::RenderGlyph(face, code, px);
  if (m.w > room) m = gen::RenderGlyph(face, code, px, (double)room / m.w * 0.98);
  if (m.w > room) m = gen::RenderGlyph(face, code, px, (double)room / m.w * 0.9);
  const int x0 = cellX + std::max(0, (room - m.w) / 2);
  const int y0 = baseline - m.top;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w && x < room; ++x)
    {
      const int py = y0 + y;
      if (py < 0 || py >= rows) continue;
      const uint8_t a = m.at(x, y);
      if (!a) continue;
      gen::RGBA ink = kInk;
      ink.a = a / 255.0;
      c.SetPixel(x0 + x, py, ink);
    }
}

gen::Canvas FreeTypeStrip(const std::array<uint8_t, 128>& table, int rows, double px, int baseline)
{
  gen::Canvas c(adfont::StripWidth(table), rows);
  FT_Face face = gen::Face("Liberation Sans");
  int x = 0;
  for (int i = 0; i < 94; ++i)
  {
    FitGlyph(c, face, 33u + i, px, x, table[i], rows, baseline);
    x += table[i];
  }
  return c;
}

void Draw(gen::Output& out)
{
  if (out.Wanted("font_bmmini_6.png"))
    out.Write("font_bmmini_6.png", FreeTypeStrip(adfont::kBmMini6, adfont::kBmMini6Height, 8.0, 6));
  if (out.Wanted("font_arial_10.png"))
    out.Write("font_arial_10.png", FreeTypeStrip(adfont::kArial10, adfont::kArial10Height, 12.0, 11));
}

}  // namespace

GEN_IMAGE_SET("fonts", Draw);
