// The two font strips: glyphs "!" .. "~" side by side, each in its cell from
// the font's metric table (the cell's last column is spacing), transparent
// background, glyph coverage in alpha.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "ADFontMetrics.h"
#include "draw.h"

namespace
{

// Light grey on the dark panels; labels are drawn untinted.
constexpr gen::RGBA kInk{0.92, 0.92, 0.90, 1.0};

// The 8-row font is a pixel font made for its cells: capitals and digits on
// rows 1..6, x-height rows 3..6, descenders on row 7. Each glyph: its first
// row and its rows ("#" ink), as wide as the cell less its spacing column.
struct PixelGlyph
{
  int top;
  const char* rows;
};
// clang-format off
const PixelGlyph kMini[94] = {
    {1, "#|#|#|#|.|#"},  // !
    {1, "#.#|#.#"},  // "
    {1, ".#.#.|#####|.#.#.|#####|.#.#."},  // #
    {0, "..#..|.####|#.#..|.###.|..#.#|####.|..#.."},  // $
    {1, "##...#.|##..#..|...#...|..#....|.#..##.|#...##."},  // %
    {1, ".#...|#.#..|.#...|#.#.#|#..#.|.##.#"},  // &
    {1, "#|#"},  // '
    {1, ".#|#.|#.|#.|#.|.#"},  // (
    {1, "#.|.#|.#|.#|.#|#."},  // )
    {2, "#.#|.#.|#.#"},  // *
    {3, ".#.|###|.#."},  // +
    {5, ".#|.#|#."},  // ,
    {4, "###"},  // -
    {6, "#"},  // .
    {1, "..#|..#|.#.|.#.|#..|#.."},  // /
    {1, ".##.|#..#|#.##|##.#|#..#|.##."},  // 0
    {1, ".#..|##..|.#..|.#..|.#..|###."},  // 1
    {1, ".##.|#..#|...#|..#.|.#..|####"},  // 2
    {1, "###.|...#|.##.|...#|...#|###."},  // 3
    {1, "..#.|.##.|#.#.|####|..#.|..#."},  // 4
    {1, "####|#...|###.|...#|...#|###."},  // 5
    {1, ".##.|#...|###.|#..#|#..#|.##."},  // 6
    {1, "####|...#|..#.|.#..|.#..|.#.."},  // 7
    {1, ".##.|#..#|.##.|#..#|#..#|.##."},  // 8
    {1, ".##.|#..#|#..#|.###|...#|.##."},  // 9
    {2, "#|.|.|#"},  // :
    {2, "#|.|.|#|#"},  // ;
    {2, "..#|.#.|#..|.#.|..#"},  // <
    {3, "###|...|###"},  // =
    {2, "#..|.#.|..#|.#.|#.."},  // >
    {1, ".##.|#..#|..#.|.#..|....|.#.."},  // ?
    {1, ".###.|#...#|#.###|#.#.#|#.###|#....|.###."},  // @
    {1, ".##.|#..#|#..#|####|#..#|#..#"},  // A
    {1, "###.|#..#|###.|#..#|#..#|###."},  // B
    {1, ".###|#...|#...|#...|#...|.###"},  // C
    {1, "###.|#..#|#..#|#..#|#..#|###."},  // D
    {1, "####|#...|###.|#...|#...|####"},  // E
    {1, "####|#...|###.|#...|#...|#..."},  // F
    {1, ".###|#...|#.##|#..#|#..#|.###"},  // G
    {1, "#..#|#..#|####|#..#|#..#|#..#"},  // H
    {1, "###|.#.|.#.|.#.|.#.|###"},  // I
    {1, "...#|...#|...#|...#|#..#|.##."},  // J
    {1, "#..#|#.#.|##..|#.#.|#..#|#..#"},  // K
    {1, "#...|#...|#...|#...|#...|####"},  // L
    {1, "#...#|##.##|#.#.#|#...#|#...#|#...#"},  // M
    {1, "#..#|##.#|#.##|#..#|#..#|#..#"},  // N
    {1, ".##.|#..#|#..#|#..#|#..#|.##."},  // O
    {1, "###.|#..#|#..#|###.|#...|#..."},  // P
    {1, ".##.|#..#|#..#|#..#|#.#.|.#.#"},  // Q
    {1, "###.|#..#|#..#|###.|#.#.|#..#"},  // R
    {1, ".###|#...|.##.|...#|...#|###."},  // S
    {1, "#####|..#..|..#..|..#..|..#..|..#.."},  // T
    {1, "#..#|#..#|#..#|#..#|#..#|.##."},  // U
    {1, "#..#|#..#|#..#|#..#|.##.|.##."},  // V
    {1, "#...#|#...#|#...#|#.#.#|##.##|#...#"},  // W
    {1, "#..#|#..#|.##.|.##.|#..#|#..#"},  // X
    {1, "#.#.|#.#.|.#..|.#..|.#..|.#.."},  // Y
    {1, "####|...#|..#.|.#..|#...|####"},  // Z
    {1, "##|#.|#.|#.|#.|##"},  // [
    {1, "#..|#..|.#.|.#.|..#|..#"},  // backslash
    {1, "##|.#|.#|.#|.#|##"},  // ]
    {1, ".#.|#.#"},  // ^
    {7, "####"},  // _
    {1, "#..|.#."},  // `
    {3, ".###|#..#|#..#|.###"},  // a
    {1, "#...|#...|###.|#..#|#..#|###."},  // b
    {3, ".###|#...|#...|.###"},  // c
    {1, "...#|...#|.###|#..#|#..#|.###"},  // d
    {3, ".##.|####|#...|.###"},  // e
    {1, ".##|#..|###|#..|#..|#.."},  // f
    {3, ".###|#..#|.###|...#|###."},  // g
    {1, "#...|#...|###.|#..#|#..#|#..#"},  // h
    {1, "#|.|#|#|#|#"},  // i
    {1, ".#|..|.#|.#|.#|.#|#."},  // j
    {1, "#...|#...|#.#.|##..|#.#.|#..#"},  // k
    {1, "#|#|#|#|#|#"},  // l
    {3, "####.|#.#.#|#.#.#|#.#.#"},  // m
    {3, "###.|#..#|#..#|#..#"},  // n
    {3, ".##.|#..#|#..#|.##."},  // o
    {3, "###.|#..#|#..#|###.|#..."},  // p
    {3, ".###|#..#|#..#|.###|...#"},  // q
    {3, "#.##|##..|#...|#..."},  // r
    {3, ".###|##..|..##|###."},  // s
    {2, "#..|###|#..|#..|.##"},  // t
    {3, "#..#|#..#|#..#|.###"},  // u
    {3, "#..#|#..#|.##.|.##."},  // v
    {3, "#...#|#.#.#|#.#.#|.#.#."},  // w
    {3, "#..#|.##.|.##.|#..#"},  // x
    {3, "#..#|#..#|.###|...#|.##."},  // y
    {3, "####|..#.|.#..|####"},  // z
    {1, ".##|.#.|#..|.#.|.#.|.##"},  // {
    {1, "#|#|#|#|#|#|#"},  // |
    {1, "##.|.#.|..#|.#.|.#.|##."},  // }
    {3, ".#.#|#.#."},  // ~
};
// clang-format on

gen::Canvas PixelStrip()
{
  const auto& t = adfont::kBmMini6;
  gen::Canvas c(adfont::StripWidth(t), adfont::kBmMini6Height);
  int x = 0;
  for (int i = 0; i < 94; ++i)
  {
    const std::string rows = kMini[i].rows;
    int y = kMini[i].top;
    size_t start = 0;
    while (start <= rows.size())
    {
      size_t bar = rows.find('|', start);
      if (bar == std::string::npos) bar = rows.size();
      const std::string row = rows.substr(start, bar - start);
      if ((int)row.size() != t[i] - 1 || y >= adfont::kBmMini6Height)
        throw std::runtime_error(std::string("pixel glyph ") + char(33 + i) + " does not fit its cell");
      for (int col = 0; col < (int)row.size(); ++col)
        if (row[col] == '#') c.SetPixel(x + col, y, kInk);
      ++y;
      start = bar + 1;
    }
    x += t[i];
  }
  return c;
}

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
    out.Write("font_bmmini_6.png", PixelStrip());
  if (out.Wanted("font_arial_10.png"))
    out.Write("font_arial_10.png", FreeTypeStrip(adfont::kArial10, adfont::kArial10Height, 12.0, 11));
}

}  // namespace

GEN_IMAGE_SET("fonts", Draw);
