// Bitmap fonts: metrics, the BMP reader and text placement, checked pixel by
// pixel with a glyph-coded strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ADFont.h"
#include "editor_rig.h"

using namespace editorparts;

namespace
{

// One drawn glyph, found by its first column x and its character c.
struct Start
{
  int x;
  char c;
  bool operator==(const Start& o) const { return x == o.x && c == o.c; }
};

std::ostream& operator<<(std::ostream& os, const Start& s)
{
  return os << s.c << "@" << s.x;
}

// The glyphs drawn along row y (where each starts), checking every pixel on
// the way: the right row of the strip, never a cell's last column.
std::vector<Start> GlyphStarts(HeadlessGraphics* g, const ADFONT& f, int y, int top, std::string* err)
{
  std::vector<Start> starts;
  for (int x = 0; x < g->Width(); ++x)
  {
    // The pixel is read through the strip's colour code: R is the glyph index plus one (0 is
    // background), G is the column within the glyph and B is the row within the strip.
    const IColor p = g->GetPoint(x, y);
    if (p.R == 0) continue;
    const int glyph = p.R - 1;
    // A glyph's last column is its spacing column, so any G at or past widths - 1 means the
    // drawing copied too wide.
    if (glyph >= kADFontGlyphs || p.G >= f.widths[glyph] - 1) *err += "spacing column drawn at x " + std::to_string(x) + "; ";
    // The row drawn at y must be strip row y - top, or the text was shifted or flipped vertically.
    if (p.B != y - top) *err += "strip row " + std::to_string(p.B) + " at y " + std::to_string(y) + "; ";
    // Column 0 marks a glyph start. Glyph 0 is '!' (code 33), hence '!' + glyph.
    if (p.G == 0) starts.push_back({x, (char)('!' + glyph)});
  }
  return starts;
}

class BitmapFont : public ::testing::Test
{
protected:
  void SetUp() override { LoadBitmapFonts(); }
};

}  // namespace

TEST_F(BitmapFont, MetricsComeFromTheTables)
{
  EXPECT_EQ(fontBmMini6.top, 0);
  EXPECT_EQ(fontBmMini6.bottom, 8);
  EXPECT_EQ(fontBmMini6.spaceWidth, 3);
  EXPECT_EQ(fontArial10.bottom, 14);
  EXPECT_EQ(fontBmMini6.offsets[0], 0);
  // The offset of '0' is the sum of the widths of the 15 glyphs '!' through '/'.
  EXPECT_EQ(fontBmMini6.offsets['0' - 33], 2 + 4 + 6 + 6 + 8 + 6 + 2 + 3 + 3 + 4 + 4 + 3 + 4 + 2 + 4);
  // The last glyph, index 93 ('~'), ends at the full strip width.
  EXPECT_EQ(fontBmMini6.offsets[93] + fontBmMini6.widths[93], 430);
  EXPECT_EQ(fontArial10.offsets[93] + fontArial10.widths[93], 531);
  // The compiled-in images decode to the strips' sizes.
  EXPECT_EQ(fontBmMini6.bitmap.width, 430);
  EXPECT_EQ(fontBmMini6.height, 8);
  EXPECT_EQ(fontArial10.bitmap.width, 531);
  EXPECT_EQ(fontArial10.height, 14);

  // "+03.2" measures 4 + 5 + 5 + 2 + 5 = 21, as the start columns in the placement cases show.
  EXPECT_EQ(Textwidth("+03.2", &fontBmMini6), 21);
  EXPECT_EQ(Textwidth(" ", &fontBmMini6), 3);
  // Tabs and bytes above 126 measure as "?".
  EXPECT_EQ(Textwidth("\t\xc3\x7f", &fontBmMini6), 3 * fontBmMini6.widths['?' - 33]);
  EXPECT_EQ(Textwidth(nullptr, &fontBmMini6), 0);
  EXPECT_EQ(Textheight(&fontArial10), 14);
}

TEST_F(BitmapFont, PlacementByFlags)
{
  struct Case
  {
    const char* what;
    const char* text;
    IRECT rect;
    textflags flags;
    int top;
    std::vector<Start> starts;
  };
  // Centred case: a 30-wide box with 21 px of text gives a start of 10 + 4 (half of 9, truncated)
  // = 14. A 20-high box with an 8-row font gives a top of 5 + 6 = 11. When the text is too wide it
  // starts at the left edge, and drawing stops before the first glyph whose right end would pass
  // the box's right edge.
  const Case cases[] = {
    {"centred both ways", "+03.2", IRECT(10, 5, 40, 25), {1, 1, 4}, 11,
     {{14, '+'}, {18, '0'}, {23, '3'}, {28, '.'}, {30, '2'}}},
    {"left, centred vertically", "+03.2", IRECT(10, 5, 40, 25), {0, 1, 4}, 11,
     {{10, '+'}, {14, '0'}, {19, '3'}, {24, '.'}, {26, '2'}}},
    {"natural size ignores the rectangle's size", "+03.2", IRECT(10, 5, 12, 6), {1, 1, 2}, 5,
     {{10, '+'}, {14, '0'}, {19, '3'}, {24, '.'}, {26, '2'}}},
    {"natural size by bit 2 of 7", "-1", IRECT(10, 5, 12, 6), {1, 1, 7}, 5, {{10, '-'}, {14, '1'}}},
    {"too wide: not centred, cut at a glyph", "ABCDEFGH", IRECT(10, 5, 32, 25), {1, 1, 4}, 11,
     {{10, 'A'}, {15, 'B'}, {20, 'C'}, {25, 'D'}}},
    {"the last glyph must end left of the edge", "ABCD", IRECT(10, 5, 29, 13), {0, 0, 0}, 5,
     {{10, 'A'}, {15, 'B'}, {20, 'C'}}},
    {"tab and non-ASCII draw as ?", "a\tb\xc3", IRECT(10, 5, 60, 13), {0, 0, 0}, 5,
     {{10, 'a'}, {15, '?'}, {20, 'b'}, {25, '?'}}},
    {"a space only advances", "A B", IRECT(10, 5, 60, 13), {0, 0, 0}, 5, {{10, 'A'}, {18, 'B'}}},
    {"a space reaching the edge ends the text", "A   B", IRECT(10, 5, 24, 13), {0, 0, 0}, 5, {{10, 'A'}}},
  };
  for (const Case& c : cases)
  {
    Rig rig;
    IBitmap strip = rig.FontStrip(fontBmMini6, 8);
    ASSERT_FALSE(strip.IsEmpty());
    rig.Attach();
    IRECT r = c.rect;
    EXPECT_TRUE(DrawBitmapText(rig.g, &strip, &fontBmMini6, c.flags, nullptr, &r, c.text));
    // Every row of the 8-row text box is checked, both for the start columns and for the pixel
    // coding.
    for (int y = c.top; y < c.top + 8; ++y)
    {
      std::string err;
      EXPECT_EQ(GlyphStarts(rig.g, fontBmMini6, y, c.top, &err), c.starts) << c.what << ", row " << y;
      EXPECT_EQ(err, "") << c.what;
    }
    // Nothing above or below the text box.
    std::string err;
    // The rows just outside the box must be empty. err is not checked here, since no drawn pixel
    // there is expected to add to it.
    EXPECT_TRUE(GlyphStarts(rig.g, fontBmMini6, c.top - 1, c.top - 1, &err).empty()) << c.what;
    EXPECT_TRUE(GlyphStarts(rig.g, fontBmMini6, c.top + 8, c.top + 8, &err).empty()) << c.what;
  }
}

TEST_F(BitmapFont, GlyphsAreCutAtALowRectanglesBottom)
{
  Rig rig;
  IBitmap strip = rig.FontStrip(fontBmMini6, 8);
  rig.Attach();
  // A box shorter than the font keeps its top at 5 instead of centring upward, and rows from 10
  // down are cut off.
  IRECT r(10, 5, 30, 10);  // 5 rows for an 8-row font
  DrawBitmapText(rig.g, &strip, &fontBmMini6, {1, 1, 4}, nullptr, &r, "1");
  std::string err;
  for (int y = 5; y < 10; ++y)
    EXPECT_EQ(GlyphStarts(rig.g, fontBmMini6, y, 5, &err), (std::vector<Start>{{17, '1'}})) << y;
  EXPECT_TRUE(GlyphStarts(rig.g, fontBmMini6, 10, 10, &err).empty());
  EXPECT_EQ(err, "");
}

TEST_F(BitmapFont, NothingToDrawDrawsNothing)
{
  Rig rig;
  IBitmap strip = rig.FontStrip(fontBmMini6, 8);
  rig.Attach();
  IRECT r(0, 0, 120, 60);
  // A null text, an empty text and a null strip each still return true, and none of them draws
  // anything.
  EXPECT_TRUE(DrawBitmapText(rig.g, &strip, &fontBmMini6, {1, 1, 4}, nullptr, &r, nullptr));
  EXPECT_TRUE(DrawBitmapText(rig.g, &strip, &fontBmMini6, {1, 1, 4}, nullptr, &r, ""));
  EXPECT_TRUE(DrawBitmapText(rig.g, nullptr, &fontBmMini6, {1, 1, 4}, nullptr, &r, "x"));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; x += 7) ASSERT_EQ(rig.g->GetPoint(x, y).R, 0);
}

// ---- the BMP reader ----

namespace
{

// Builds a BMP in memory: a 14-byte file header, then an info header of infoSize bytes. At least
// 40 bytes are always allocated for it, so the fixed writes up to offset 49 stay in range even for
// the 12-byte core header. The palette follows (4 bytes per entry), then the raw pixel rows.
std::vector<unsigned char> Bmp(int w, int h, int bpp, const std::vector<unsigned char>& palette,
                               const std::vector<unsigned char>& pixelBytes, int infoSize = 40)
{
  std::vector<unsigned char> b(14 + std::max(infoSize, 40), 0);
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (unsigned char)(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // The pixel-data offset counts the declared header size, not the 40 bytes allocated.
  put32(10, (uint32_t)(14 + infoSize + palette.size()));
  put32(14, (uint32_t)infoSize);
  put32(18, (uint32_t)w);
  put32(22, (uint32_t)h);
  b[26] = 1;
  b[28] = (unsigned char)bpp;
  // The colour-count field is the number of 4-byte palette entries.
  put32(46, (uint32_t)(palette.size() / 4));
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), pixelBytes.begin(), pixelBytes.end());
  put32(2, (uint32_t)b.size());
  return b;
}

}  // namespace

TEST(ADBitmap, LoadResults)
{
  const std::vector<unsigned char> ok32 = Bmp(2, 2, 32, {}, std::vector<unsigned char>(16, 7));
  std::vector<unsigned char> notBM = ok32;
  notBM[0] = 'X';
  struct Case
  {
    const char* what;
    std::vector<unsigned char> data;
    size_t size;
    int result;
  };
  const Case cases[] = {
    {"1 to 13 bytes", ok32, 13, 1},
    {"not BM", notBM, notBM.size(), 2},
    {"shorter than its headers", ok32, 30, 3},
    {"32-bit pixels cut short", ok32, ok32.size() - 1, 4},
    {"8-bit pixels cut short", Bmp(4, 2, 8, std::vector<unsigned char>(8, 0), {1, 2, 3, 4}), 0, 4},
    {"core header", Bmp(2, 2, 32, {}, std::vector<unsigned char>(16, 7), 12), 0, 5},
    {"zero width", Bmp(0, 2, 32, {}, {}), 0, 5},
    {"complete", ok32, ok32.size(), 0},
  };
  for (const Case& c : cases)
  {
    ADBITMAP b;
    // A size of 0 in the table means the whole buffer.
    const size_t size = c.size ? c.size : c.data.size();
    EXPECT_EQ(b.load(c.data.data(), size), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_TRUE(b.valid);
    }
  }
}

TEST(ADBitmap, DecodesDepthsBottomUpThroughThePalette)
{
  // 2 x 2, rows stored bottom row first, padded to 4 bytes.
  const std::vector<unsigned char> palette = {0x10, 0x20, 0x30, 0, 0xA0, 0xB0, 0xC0, 0};
  // 8-bit: bottom row (1, 0), top row (0, 1).
  ADBITMAP b8(nullptr, 0);
  const auto d8 = Bmp(2, 2, 8, palette, {1, 0, 0, 0, 0, 1, 0, 0});
  ASSERT_EQ(b8.load(d8.data(), d8.size()), 0);
  EXPECT_EQ(b8.pixel(0, 0), 0x302010u);
  EXPECT_EQ(b8.pixel(1, 0), 0xC0B0A0u);
  EXPECT_EQ(b8.pixel(0, 1), 0xC0B0A0u);
  // 1-bit: top row 10, bottom row 01.
  ADBITMAP b1;
  // 1-bit pixels are read from the most significant bit first. 0x80 (binary 10) is the top row
  // here, since it comes second.
  const auto d1 = Bmp(2, 2, 1, palette, {0x40, 0, 0, 0, 0x80, 0, 0, 0});
  ASSERT_EQ(b1.load(d1.data(), d1.size()), 0);
  EXPECT_EQ(b1.pixel(0, 0), 0xC0B0A0u);
  EXPECT_EQ(b1.pixel(1, 0), 0x302010u);
  EXPECT_EQ(b1.pixel(1, 1), 0xC0B0A0u);
  // 24-bit: blue, green, red; alpha 0.
  ADBITMAP b24;
  // A 1-pixel 24-bit row is 3 bytes, padded to 4.
  const auto d24 = Bmp(1, 2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0});
  ASSERT_EQ(b24.load(d24.data(), d24.size()), 0);
  EXPECT_EQ(b24.pixel(0, 0), 0x060504u);
  EXPECT_EQ(b24.pixel(0, 1), 0x030201u);
  // A palette index past the palette reads as 0, never past the data.
  ADBITMAP bad;
  const auto dbad = Bmp(1, 1, 8, palette, {9, 0, 0, 0});
  ASSERT_EQ(bad.load(dbad.data(), dbad.size()), 0);
  EXPECT_EQ(bad.pixel(0, 0), 0u);
}

TEST(ADBitmap, PixelOperations)
{
  ADBITMAP b(2, 1);
  b.pixels = {0x11FF8040u, 0x00000000u};
  b.gamma(1.6);
  // trunc(255 * (v / 255)^1.6) per byte.
  EXPECT_EQ(b.pixels[0], 0x03FF541Bu);
  b.toalpha();
  // toalpha moved the low byte, 0x1B, into the alpha byte.
  EXPECT_EQ(b.pixels[0] >> 24, 0x1Bu);
  ADBITMAP c(0, -3);
  // A width or height below 1 is raised to 1.
  EXPECT_EQ(c.width, 1);
  EXPECT_EQ(c.height, 1);
  c.pixels = {0x80102030u};
  c.greyscale();
  // greyscale gives each channel the mean of 0x10, 0x20 and 0x30, which is 0x20. greyor gives
  // their bitwise OR, 0x30.
  EXPECT_EQ(c.pixels[0], 0x80202020u);
  c.pixels = {0x80102030u};
  c.greyor();
  EXPECT_EQ(c.pixels[0], 0x80303030u);
  c.pixels = {0x80102030u};
  c.zero();
  EXPECT_EQ(c.pixels[0], 0x80000000u);
  c.pixels = {0x80102030u};
  c.blackwhite();
  EXPECT_EQ(c.pixels[0], 0x80FFFFFFu);
  c.pixels = {0x80102030u};
  c.mask(0x000010u);
  // mask makes alpha 0xFF or 0x00 and leaves the colour bytes alone. Here a mask of 0x10 gives
  // opaque and 0x01 gives clear.
  EXPECT_EQ(c.pixels[0], 0xFF102030u);
  c.mask(0x000001u);
  EXPECT_EQ(c.pixels[0], 0x00102030u);
}

TEST(ADBitmap, StoreAndLoadGiveTheImageBack)
{
  TempFolder dir("adbitmap");
  ADBITMAP b(3, 2);
  // Every pixel differs, including its alpha byte, so a swapped channel or a lost alpha byte would
  // show up in the compare.
  for (size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = 0x01020304u * (uint32_t)(i + 1);
  ASSERT_TRUE(b.store(dir.File("x.bmp").c_str()));
  ADBITMAP back(dir.File("x.bmp").c_str());
  ASSERT_TRUE(back.valid);
  EXPECT_EQ(back.pixels, b.pixels);
  ADBITMAP missing;
  // Loading a missing file returns -1, unlike the 1 to 5 codes for bad data.
  EXPECT_EQ(missing.load(dir.File("none.bmp").c_str()), -1);
}
