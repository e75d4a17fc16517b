// The imaging layer: blend formulas on known pixels, clipping, scaled and
// rotated blits, shapes, and image files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "lice/lice.h"

namespace fs = std::filesystem;

namespace {

// Makes a w by h bitmap with every pixel set to p; the loop indexes by x + y*w, so it assumes the
// row span equals the width.
LICE_MemBitmap Filled(int w, int h, LICE_pixel p)
{
  LICE_MemBitmap b(w, h);
  for (int i = 0; i < w * h; ++i) b.getBits()[i] = p;
  return b;
}

// A bitmap from rows of pixels.
LICE_MemBitmap FromRows(const std::vector<std::vector<LICE_pixel>>& rows)
{
  LICE_MemBitmap b((int)rows[0].size(), (int)rows.size());
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) b.getBits()[y * b.getRowSpan() + x] = rows[y][x];
  return b;
}

// Copies row y into a vector of getWidth() pixels, starting at y * getRowSpan(). Tests can then
// compare whole rows with EXPECT_EQ.
std::vector<LICE_pixel> Row(const LICE_IBitmap& b, int y)
{
  return std::vector<LICE_pixel>(b.getBits() + y * b.getRowSpan(), b.getBits() + y * b.getRowSpan() + b.getWidth());
}

// Prints a pixel as its four channels, so a failed comparison says which channel differs instead
// of showing one packed number.
std::string Str(LICE_pixel p)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, "(R%u G%u B%u A%u)", LICE_GETR(p), LICE_GETG(p), LICE_GETB(p), LICE_GETA(p));
  return buf;
}

// Gives each test an empty scratch folder named after the process id and the running test, so
// parallel runs and different tests do not share files. The folder is removed first, in case an
// earlier run left it behind, and removed again on destruction.
struct TempDir
{
  fs::path path;
  TempDir()
  {
    path = fs::temp_directory_path() / ("kz_lice_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  // Joins a file name onto the folder and returns it as a string, so helpers taking std::string
  // can be called as dir / "a.png".
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

}  // namespace

// The packed value shows red in the lowest byte and alpha in the top byte. In memory the bytes
// start with alpha on the little-endian host the test expects.
TEST(LicePixels, LayoutPacksAlphaLowAndBlueHigh)
{
  const LICE_pixel p = LICE_RGBA(1, 2, 3, 4);
  EXPECT_EQ(p, 0x03020104u);
  EXPECT_EQ(LICE_GETR(p), 1u);
  EXPECT_EQ(LICE_GETG(p), 2u);
  EXPECT_EQ(LICE_GETB(p), 3u);
  EXPECT_EQ(LICE_GETA(p), 4u);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&p);
  EXPECT_EQ(bytes[0], 4);  // A first in memory on this (little-endian) machine
  EXPECT_EQ(bytes[1], 1);
}

// Every mode with weights 0, 0.5, 1 and source alphas 255, 128, 0 on one
// destination pixel; expected values worked out by hand from the formulas
// in lice.h.
TEST(LiceBlend, ModesWeightsAndAlphaOnKnownPixels)
{
  struct Case
  {
    const char* what;
    LICE_pixel dst, src;
    float weight;
    int mode;
    LICE_pixel expect;
  };
  // D and S differ in every colour channel, so each blend formula gives a distinct result. DD and
  // SD are a separate pair used only for the dodge rows.
  const LICE_pixel D = LICE_RGBA(100, 200, 0, 255);
  const LICE_pixel S = LICE_RGBA(200, 100, 50, 255);
  const LICE_pixel Shalf = LICE_RGBA(200, 100, 50, 128);
  const LICE_pixel Sclear = LICE_RGBA(200, 100, 50, 0);
  const LICE_pixel DD = LICE_RGBA(100, 50, 0, 255), SD = LICE_RGBA(51, 102, 255, 255);
  const int A = LICE_BLIT_USE_ALPHA;
  // Worked examples: copy at weight 0.5 gives 100*.5+200*.5=150, 200*.5+100*.5=150 and 0+50*.5=25.
  // With USE_ALPHA a source alpha of 128 counts as about half, so "alpha half" gives the same
  // 150,150,25. With weight 0.5 as well the share is a quarter: 100+100/4=125, 200-100/4=175,
  // 50/4≈13. Add at weight 1 clamps at 255 (100+200, 200+100), and at 0.5 adds half the source:
  // 200, 250, 25. Mode 7 is expected to behave as copy, and a NaN weight is expected to leave the
  // pixel alone.
  const Case cases[] = {
    {"copy w1", D, S, 1.f, LICE_BLIT_MODE_COPY, S},
    {"copy w0", D, S, 0.f, LICE_BLIT_MODE_COPY, D},
    {"copy w.5", D, S, .5f, LICE_BLIT_MODE_COPY, LICE_RGBA(150, 150, 25, 255)},
    {"copy overwrites alpha", D, Shalf, 1.f, LICE_BLIT_MODE_COPY, Shalf},
    {"alpha opaque", D, S, 1.f, LICE_BLIT_MODE_COPY | A, S},
    {"alpha clear", D, Sclear, 1.f, LICE_BLIT_MODE_COPY | A, D},
    {"alpha half", D, Shalf, 1.f, LICE_BLIT_MODE_COPY | A, LICE_RGBA(150, 150, 25, 255)},
    {"alpha half w.5", D, Shalf, .5f, LICE_BLIT_MODE_COPY | A, LICE_RGBA(125, 175, 13, 255)},
    {"alpha over transparent", LICE_RGBA(0, 0, 0, 0), Shalf, 1.f, LICE_BLIT_MODE_COPY | A,
     LICE_RGBA(101, 50, 25, 128)},
    {"add w1", D, S, 1.f, LICE_BLIT_MODE_ADD | A, LICE_RGBA(255, 255, 50, 255)},
    {"add w.5", D, S, .5f, LICE_BLIT_MODE_ADD | A, LICE_RGBA(200, 250, 25, 255)},
    {"add w0", D, S, 0.f, LICE_BLIT_MODE_ADD | A, D},
    {"add clear source", D, Sclear, 1.f, LICE_BLIT_MODE_ADD | A, D},
    {"add without alpha adds alpha", LICE_RGBA(0, 0, 0, 0), Shalf, 1.f, LICE_BLIT_MODE_ADD,
     LICE_RGBA(200, 100, 50, 128)},
    {"dodge w1", DD, SD, 1.f, LICE_BLIT_MODE_DODGE | A, LICE_RGBA(125, 83, 0, 255)},
    {"dodge w.5", DD, SD, .5f, LICE_BLIT_MODE_DODGE | A, LICE_RGBA(113, 67, 0, 255)},
    {"dodge w0", DD, SD, 0.f, LICE_BLIT_MODE_DODGE | A, DD},
    {"dodge white source", LICE_RGBA(1, 0, 9, 255), LICE_RGBA(255, 255, 255, 255), 1.f, LICE_BLIT_MODE_DODGE,
     LICE_RGBA(255, 0, 255, 255)},
    {"unknown mode copies", D, S, 1.f, 7, S},
    {"NaN weight draws nothing", D, S, NAN, LICE_BLIT_MODE_COPY, D},
  };
  // Each case is checked three ways, with a fresh destination each time: a 1x1 blit, a 1x1 fill
  // with the source colour, and a single pixel write. All three are expected to use the same
  // formula.
  for (const Case& c : cases)
  {
    // Through the blit, the fill and the pixel writer alike.
    LICE_MemBitmap dst = Filled(1, 1, c.dst), src = Filled(1, 1, c.src);
    LICE_Blit(&dst, &src, 0, 0, 0, 0, 1, 1, c.weight, c.mode);
    EXPECT_EQ(Str(LICE_GetPixel(&dst, 0, 0)), Str(c.expect)) << c.what << " (blit)";
    LICE_MemBitmap f = Filled(1, 1, c.dst);
    LICE_FillRect(&f, 0, 0, 1, 1, c.src, c.weight, c.mode);
    EXPECT_EQ(Str(LICE_GetPixel(&f, 0, 0)), Str(c.expect)) << c.what << " (fill)";
    LICE_MemBitmap p = Filled(1, 1, c.dst);
    LICE_PutPixel(&p, 0, 0, c.src, c.weight, c.mode);
    EXPECT_EQ(Str(LICE_GetPixel(&p, 0, 0)), Str(c.expect)) << c.what << " (pixel)";
  }
}

TEST(LiceBlit, ClipsAtEveryEdgeOfSourceAndDestination)
{
  const LICE_pixel O = LICE_RGBA(0, 0, 0, 255);
  // Source 3 x 2 with distinct pixels.
  LICE_MemBitmap src = FromRows({{LICE_RGBA(1, 0, 0, 255), LICE_RGBA(2, 0, 0, 255), LICE_RGBA(3, 0, 0, 255)},
                                 {LICE_RGBA(4, 0, 0, 255), LICE_RGBA(5, 0, 0, 255), LICE_RGBA(6, 0, 0, 255)}});
  struct Case
  {
    const char* what;
    int dx, dy, sx, sy, sw, sh;
    // Only the red channel is compared. The source reds 1 to 6 show which source pixel landed
    // where, and 0 means the black background is untouched.
    std::vector<std::vector<int>> expectR;  // red of the 4 x 3 destination
  };
  // A negative source origin shifts the copied block right and down, so source (0,0) lands at
  // (1,1); it does not leave the start of the rectangle uncopied. A source rectangle larger than
  // the bitmap is cut to what exists, so only pixel 6 at (2,1) is copied. The "huge sizes" case
  // places the destination at -2e9 with a 2e9 width, so the copy ends at x=0 and nothing is drawn.
  // Clipping must handle these numbers without overflow.
  const Case cases[] = {
    {"inside", 1, 1, 0, 0, 3, 2, {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 4, 5, 6}}},
    {"left and top cut", -1, -1, 0, 0, 3, 2, {{5, 6, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"right and bottom cut", 2, 2, 0, 0, 3, 2, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 2}}},
    {"negative source origin", 0, 0, -1, -1, 3, 2, {{0, 0, 0, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}}},
    {"source rect past the bitmap", 0, 0, 2, 1, 5, 5, {{6, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"entirely outside", 4, 0, 0, 0, 3, 2, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"huge sizes", -2000000000, 0, 0, 0, 2000000000, 2000000000, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases)
  {
    LICE_MemBitmap dst = Filled(4, 3, O);
    LICE_Blit(&dst, &src, c.dx, c.dy, c.sx, c.sy, c.sw, c.sh, 1.f, LICE_BLIT_MODE_COPY);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ((int)LICE_GETR(LICE_GetPixel(&dst, x, y)), c.expectR[y][x]) << c.what << " at " << x << "," << y;
  }
}

TEST(LiceBlit, OverlappingCopyWithinOneBitmapReadsTheOriginal)
{
  LICE_MemBitmap b = FromRows({{LICE_RGBA(1, 0, 0, 255), LICE_RGBA(2, 0, 0, 255), LICE_RGBA(3, 0, 0, 255),
                                LICE_RGBA(4, 0, 0, 255)}});
  // The source and destination overlap: the block is shifted one pixel right within the same
  // bitmap. The expected 1,1,2,3 shows each pixel is read before it is overwritten. A naive
  // left-to-right copy would smear 1 across the whole row.
  LICE_Blit(&b, &b, 1, 0, 0, 0, 3, 1, 1.f, LICE_BLIT_MODE_COPY);
  std::vector<int> reds;
  for (LICE_pixel p : Row(b, 0)) reds.push_back((int)LICE_GETR(p));
  EXPECT_EQ(reds, (std::vector<int>{1, 1, 2, 3}));
}

TEST(LiceScaledBlit, NearestAndBilinearOnSmallImages)
{
  const LICE_pixel K = LICE_RGBA(0, 0, 0, 255), W = LICE_RGBA(255, 255, 255, 255);
  LICE_MemBitmap src = FromRows({{K, W}});
  auto reds = [](const LICE_IBitmap& b, int y) {
    std::vector<int> r;
    for (LICE_pixel p : Row(b, y)) r.push_back((int)LICE_GETR(p));
    return r;
  };
  {
    LICE_MemBitmap dst(4, 1);
    // Scales two pixels up to four. Bilinear samples fall a quarter and three quarters of the way
    // from black to white: 255*.25≈64 and 255*.75≈191. The end pixels stay exact.
    LICE_ScaledBlit(&dst, &src, 0, 0, 4, 1, 0, 0, 2, 1, 1.f, LICE_BLIT_MODE_COPY | LICE_BLIT_FILTER_BILINEAR);
    EXPECT_EQ(reds(dst, 0), (std::vector<int>{0, 64, 191, 255}));  // 1/4 and 3/4 of the way
  }
  {
    LICE_MemBitmap dst(4, 1);
    // Without the filter flag each destination pixel takes the nearest source pixel, so each
    // source pixel simply appears twice.
    LICE_ScaledBlit(&dst, &src, 0, 0, 4, 1, 0, 0, 2, 1, 1.f, LICE_BLIT_MODE_COPY);
    EXPECT_EQ(reds(dst, 0), (std::vector<int>{0, 0, 255, 255}));
  }
  {
    // Halving averages pairs; the same size copies exactly.
    LICE_MemBitmap four = FromRows({{LICE_RGBA(0, 0, 0, 255), LICE_RGBA(100, 0, 0, 255), LICE_RGBA(200, 0, 0, 255),
                                     LICE_RGBA(250, 0, 0, 255)}});
    LICE_MemBitmap half(2, 1), same(4, 1);
    LICE_ScaledBlit(&half, &four, 0, 0, 2, 1, 0, 0, 4, 1, 1.f, LICE_BLIT_MODE_COPY | LICE_BLIT_FILTER_BILINEAR);
    // Halving averages neighbouring pairs: (0+100)/2=50 and (200+250)/2=225.
    EXPECT_EQ(reds(half, 0), (std::vector<int>{50, 225}));
    LICE_ScaledBlit(&same, &four, 0, 0, 4, 1, 0, 0, 4, 1, 1.f, LICE_BLIT_MODE_COPY | LICE_BLIT_FILTER_BILINEAR);
    EXPECT_EQ(Row(same, 0), Row(four, 0));
  }
  {
    // A sub-rectangle never bleeds in its neighbours; the result is clipped.
    LICE_MemBitmap strip = FromRows({{K, W}, {W, K}});
    LICE_MemBitmap dst = Filled(3, 3, LICE_RGBA(9, 9, 9, 255));
    // Only the top row of strip is the source. It is scaled to 4x4 at (1,1) of a 3x3 destination,
    // so just a 2x2 corner is visible. Both visible rows read 0,64, which shows the second source
    // row (W,K) never enters the filter. Row 0 and column 0 keep the 9 background.
    LICE_ScaledBlit(&dst, &strip, 1, 1, 4, 4, 0, 0, 2, 1, 1.f, LICE_BLIT_MODE_COPY | LICE_BLIT_FILTER_BILINEAR);
    EXPECT_EQ(reds(dst, 0), (std::vector<int>{9, 9, 9}));
    EXPECT_EQ(reds(dst, 1), (std::vector<int>{9, 0, 64}));
    EXPECT_EQ(reds(dst, 2), (std::vector<int>{9, 0, 64}));
  }
}

TEST(LiceRotatedBlit, QuarterTurnsAreExactAndClockwise)
{
  const LICE_pixel a = LICE_RGBA(1, 0, 0, 255), b = LICE_RGBA(2, 0, 0, 255), c = LICE_RGBA(3, 0, 0, 255),
                   d = LICE_RGBA(4, 0, 0, 255);
  LICE_MemBitmap src = FromRows({{a, b}, {c, d}});
  struct Case
  {
    double angle;
    int mode;
    std::vector<std::vector<LICE_pixel>> expect;
  };
  // A quarter turn is clockwise: the left column c,a becomes the top row. Minus a quarter turn
  // goes the other way, and a half turn reverses both rows and columns. The bilinear rows must
  // still be exact at these angles.
  const Case cases[] = {
    {0, LICE_BLIT_MODE_COPY, {{a, b}, {c, d}}},
    {M_PI / 2, LICE_BLIT_MODE_COPY, {{c, a}, {d, b}}},
    {M_PI, LICE_BLIT_MODE_COPY | LICE_BLIT_FILTER_BILINEAR, {{d, c}, {b, a}}},
    {-M_PI / 2, LICE_BLIT_MODE_COPY | LICE_BLIT_FILTER_BILINEAR, {{b, d}, {a, c}}},
  };
  for (const Case& k : cases)
  {
    LICE_MemBitmap dst(2, 2);
    // The source and destination rectangles are the same size, so these checks test rotation
    // alone, with no scaling.
    LICE_RotatedBlit(&dst, &src, 0, 0, 2, 2, 0, 0, 2, 2, (float)k.angle, false, 1.f, k.mode);
    EXPECT_EQ(Row(dst, 0), k.expect[0]) << k.angle;
    EXPECT_EQ(Row(dst, 1), k.expect[1]) << k.angle;
  }
}

TEST(LiceRotatedBlit, TurnsAboutTheOffsetCentreAndLeavesUnsourcedPixels)
{
  const LICE_pixel bg = LICE_RGBA(9, 9, 9, 255), K = LICE_RGBA(0, 0, 0, 255), on = LICE_RGBA(255, 0, 0, 255);
  LICE_MemBitmap src = Filled(4, 4, K);
  src.getBits()[0] = on;  // pixel (0, 0)
  struct Case
  {
    float ox, oy;
    int onX, onY;  // where the marked pixel lands after half a turn
    int untouched;  // destination pixels that no source pixel reaches
  };
  // With no offset, a half turn about the centre sends (0,0) to (3,3) and covers every pixel. An
  // offset of -1 on one axis moves the landing point two pixels along that axis (3 to 1). That
  // leaves two of the four columns, or rows, with no source pixel: 8 untouched.
  const Case cases[] = {{0, 0, 3, 3, 0}, {-1, 0, 1, 3, 8}, {0, -1, 3, 1, 8}};
  for (const Case& c : cases)
  {
    LICE_MemBitmap dst = Filled(4, 4, bg);
    LICE_RotatedBlit(&dst, &src, 0, 0, 4, 4, 0, 0, 4, 4, (float)M_PI, false, 1.f, LICE_BLIT_MODE_COPY, c.ox, c.oy);
    int untouched = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
      {
        const LICE_pixel p = LICE_GetPixel(&dst, x, y);
        untouched += p == bg;
        EXPECT_EQ(p == on, x == c.onX && y == c.onY) << c.ox << "," << c.oy << " at " << x << "," << y;
      }
    EXPECT_EQ(untouched, c.untouched) << c.ox << "," << c.oy;
  }
  // Clipped to the source rectangle: only the top-left pixel of the source
  // is used (scaled up), its neighbours are never read.
  LICE_MemBitmap out = Filled(2, 2, bg);
  // Stretches a 1x1 source rectangle over 2x2 with no turn. The flag passed as true appears to be
  // the one that clips sampling to the source rectangle, since all four outputs must equal the
  // marked pixel and not its black neighbours.
  LICE_RotatedBlit(&out, &src, 0, 0, 2, 2, 0, 0, 1, 1, 0.f, true, 1.f, LICE_BLIT_MODE_COPY);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(LICE_GetPixel(&out, x, y), on);
}

TEST(LiceShapes, LinesCirclesArcsAndRects)
{
  const LICE_pixel bg = LICE_RGBA(0, 0, 0, 255), ink = LICE_RGBA(255, 255, 255, 255);
  // Counts pixels that differ from bg, so the tests can check how much a shape drew without
  // listing every pixel.
  auto count = [&](const LICE_IBitmap& b) {
    int n = 0;
    for (int y = 0; y < b.getHeight(); ++y)
      for (LICE_pixel p : Row(b, y)) n += p != bg;
    return n;
  };
  {
    LICE_MemBitmap b = Filled(10, 10, bg);
    // A 45 degree line from (1,1) to (8,8) should touch exactly the eight diagonal pixels, both
    // ends included.
    LICE_Line(&b, 1, 1, 8, 8, ink, 1.f, LICE_BLIT_MODE_COPY, false);
    EXPECT_EQ(count(b), 8);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(LICE_GetPixel(&b, i, i), ink);
    LICE_MemBitmap c = Filled(10, 10, bg);
    // The ends lie a hundred million pixels outside, yet the line must still cross row 5 exactly
    // once per column: 10 pixels.
    LICE_Line(&c, -100000000, 5, 100000000, 5, ink, 1.f, LICE_BLIT_MODE_COPY, false);  // far ends are cut
    EXPECT_EQ(count(c), 10);
    LICE_MemBitmap aa = Filled(10, 10, bg);
    // The anti-aliased line keeps both end pixels at full ink. Because it rises 3 rows over 10
    // columns, coverage is split between rows, so more than 10 pixels change.
    LICE_Line(&aa, 0, 0, 9, 3, ink, 1.f, LICE_BLIT_MODE_COPY, true);
    EXPECT_EQ(LICE_GetPixel(&aa, 0, 0), ink);
    EXPECT_EQ(LICE_GetPixel(&aa, 9, 3), ink);
    EXPECT_GT(count(aa), 10);  // coverage spread over two rows
  }
  {
    LICE_MemBitmap b = Filled(21, 21, bg);
    // The four axis points at radius 5 must be ink. The centre stays background, so the circle is
    // an outline and not filled.
    LICE_Circle(&b, 10, 10, 5, ink, 1.f, LICE_BLIT_MODE_COPY, false);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{15, 10}, {5, 10}, {10, 5}, {10, 15}})
      EXPECT_EQ(LICE_GetPixel(&b, x, y), ink) << x << "," << y;
    EXPECT_EQ(LICE_GetPixel(&b, 10, 10), bg);
    // The arc from 0 (up) to a quarter turn clockwise keeps the top-right.
    LICE_MemBitmap a = Filled(21, 21, bg);
    // Angle 0 points up and the angle grows clockwise, so this quarter runs from the top point
    // (10,5) to the right point (15,10). The left and bottom points stay clear. (13,6) is 3 right
    // and 4 up from the centre, exactly 5 away.
    LICE_Arc(&a, 10, 10, 5, 0.f, (float)(M_PI / 2), ink, 1.f, LICE_BLIT_MODE_COPY, false);
    EXPECT_EQ(LICE_GetPixel(&a, 10, 5), ink);
    EXPECT_EQ(LICE_GetPixel(&a, 15, 10), ink);
    EXPECT_EQ(LICE_GetPixel(&a, 5, 10), bg);
    EXPECT_EQ(LICE_GetPixel(&a, 10, 15), bg);
    EXPECT_EQ(LICE_GetPixel(&a, 13, 6), ink);  // on the way round (3-4-5)
  }
  {
    LICE_MemBitmap b = Filled(4, 4, LICE_RGBA(10, 20, 30, 40));
    // The rectangle starts at -2,-2 with size 4, so only pixels 0..1 on each axis are filled;
    // (2,1) keeps the old colour.
    LICE_FillRect(&b, -2, -2, 4, 4, ink, 1.f, LICE_BLIT_MODE_COPY);  // clipped to 2 x 2
    EXPECT_EQ(LICE_GetPixel(&b, 1, 1), ink);
    EXPECT_NE(LICE_GetPixel(&b, 2, 1), ink);
    // With mask LICE_MASK_RGB and value 0, the expected result keeps the RGB channels of (3,3) and
    // sets its alpha to 0.
    LICE_ClearRect(&b, 0, 0, 4, 4, LICE_MASK_RGB, 0);
    EXPECT_EQ(LICE_GetPixel(&b, 3, 3), LICE_RGBA(10, 20, 30, 0));
    // From (2,2), each channel is scaled by 1 and then the offsets are added. Red 10+250 clamps to
    // 255, green stays 20, blue 30-50 clamps to 0 and alpha 0+7 is 7. (1,3) lies outside the
    // rectangle and keeps its cleared value.
    LICE_MultiplyAddRect(&b, 2, 2, 9, 9, 1, 1, 1, 1, 250, 0, -50, 7);
    EXPECT_EQ(LICE_GetPixel(&b, 3, 3), LICE_RGBA(255, 20, 0, 7));  // clamped both ways
    EXPECT_EQ(LICE_GetPixel(&b, 1, 3), LICE_RGBA(10, 20, 30, 0));
    // Reads outside the bitmap return 0 on either side, and the write just below is expected to do
    // nothing.
    EXPECT_EQ(LICE_GetPixel(&b, -1, 0), 0u);
    EXPECT_EQ(LICE_GetPixel(&b, 4, 0), 0u);
    LICE_PutPixel(&b, 4, 4, ink, 1.f, 0);  // outside: ignored
  }
}

TEST(LiceFiles, PngWriteAndReadBackExactly)
{
  TempDir dir;
  LICE_MemBitmap img(5, 3);
  // The channel formulas stay within 0..255 for i up to 14 (largest 14*18=252), so every pixel is
  // distinct and nothing wraps.
  for (int i = 0; i < 15; ++i) img.getBits()[i] = LICE_RGBA(i * 17, 255 - i, i * 3, i * 18);
  ASSERT_TRUE(LICE_WritePNG((dir / "a.png").c_str(), &img));
  std::unique_ptr<LICE_IBitmap> back(LICE_LoadPNG((dir / "a.png").c_str()));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->getWidth(), 5);
  ASSERT_EQ(back->getHeight(), 3);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(*back, y), Row(img, y));
  // Without alpha every pixel comes back opaque; into a given bitmap.
  ASSERT_TRUE(LICE_WritePNG((dir / "b.png").c_str(), &img, false));
  LICE_MemBitmap into(1, 1);
  // Loading into an existing bitmap returns that bitmap, resized from 1x1 to the image size;
  // otherwise pixel (4,2) could not be read. Pixel (4,2) is index 14 of the 5-wide image, compared
  // with its RGB and alpha forced to 255.
  EXPECT_EQ(LICE_LoadPNG((dir / "b.png").c_str(), &into), &into);
  EXPECT_EQ(LICE_GetPixel(&into, 4, 2), (img.getBits()[14] & LICE_MASK_RGB) | 255u);
}

namespace {

// Writes a w by h JPEG through libjpeg, every row the same. With 3 components each pixel is value,
// value+40, value+80 for R, G, B; with 1 it is plain grey. Quality 100 keeps the decoded values
// close but not always exact.
bool WriteJpeg(const std::string& path, int w, int h, int components, unsigned char value)
{
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, fp);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row((size_t)w * components);
  for (int i = 0; i < w * components; ++i) row[i] = components == 3 ? (unsigned char)(value + (i % 3) * 40) : value;
  while (c.next_scanline < c.image_height)
  {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(fp);
  return true;
}

// Writes the first share of the file's bytes to to, for example half a valid file, to produce
// damaged input.
void Truncate(const std::string& from, const std::string& to, double share)
{
  std::ifstream in(from, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(to, std::ios::binary) << all.substr(0, (size_t)(all.size() * share));
}

}  // namespace

TEST(LiceFiles, JpegColourAndGreyDecode)
{
  TempDir dir;
  ASSERT_TRUE(WriteJpeg(dir / "c.jpg", 16, 8, 3, 60));
  ASSERT_TRUE(WriteJpeg(dir / "g.jpg", 8, 8, 1, 200));
  std::unique_ptr<LICE_IBitmap> c(LICE_LoadJPG((dir / "c.jpg").c_str()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->getWidth(), 16);
  const LICE_pixel p = LICE_GetPixel(c.get(), 7, 4);
  // The helper wrote 60, 100 and 140 for each pixel. A tolerance of 3 allows for JPEG being lossy
  // even at quality 100.
  EXPECT_NEAR((int)LICE_GETR(p), 60, 3);
  EXPECT_NEAR((int)LICE_GETG(p), 100, 3);
  EXPECT_NEAR((int)LICE_GETB(p), 140, 3);
  EXPECT_EQ(LICE_GETA(p), 255u);
  // Only g.jpg exists, so the upper-case name must fail on a case-sensitive file system before the
  // right name is tried.
  std::unique_ptr<LICE_IBitmap> g(LICE_LoadImage((dir / "g.JPG").c_str()));
  EXPECT_FALSE(g);  // no such file (names are case-sensitive)
  g.reset(LICE_LoadImage((dir / "g.jpg").c_str()));
  ASSERT_TRUE(g);
  EXPECT_NEAR((int)LICE_GETG(LICE_GetPixel(g.get(), 3, 3)), 200, 2);
}

// Damaged input never ends the process and never changes the target bitmap.
TEST(LiceFiles, DamagedOrMissingFilesFailCleanly)
{
  TempDir dir;
  LICE_MemBitmap img = Filled(64, 64, LICE_RGBA(1, 2, 3, 255));
  // The gradient makes the PNG large and hard to compress, so truncating at half or at 5% really
  // cuts into the data.
  for (int i = 0; i < 64 * 64; ++i) img.getBits()[i] = LICE_RGBA(i * 7, i * 13, i * 29, 255);
  ASSERT_TRUE(LICE_WritePNG((dir / "ok.png").c_str(), &img));
  ASSERT_TRUE(WriteJpeg(dir / "ok.jpg", 64, 64, 3, 10));
  Truncate(dir / "ok.png", dir / "half.png", 0.5);
  Truncate(dir / "ok.jpg", dir / "half.jpg", 0.5);
  Truncate(dir / "ok.png", dir / "header.png", 0.05);
  std::ofstream(dir / "empty.png", std::ios::binary);
  std::ofstream(dir / "junk.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0junkjunkjunk", 16);
  std::ofstream(dir / "junk.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\nIHDRjunk", 16);

  LICE_MemBitmap keep = Filled(2, 2, LICE_RGBA(5, 6, 7, 8));
  // Each failure must return null and leave keep as it was: still 2 wide and still holding its old
  // pixel.
  for (const char* name : {"half.png", "header.png", "empty.png", "junk.png", "missing.png"})
  {
    EXPECT_EQ(LICE_LoadPNG((dir / name).c_str(), &keep), nullptr) << name;
    EXPECT_EQ(keep.getWidth(), 2) << name;
    EXPECT_EQ(LICE_GetPixel(&keep, 1, 1), LICE_RGBA(5, 6, 7, 8)) << name;
  }
  // ok.png is a valid file but not a JPEG, so the JPEG loader must refuse it too.
  for (const char* name : {"half.jpg", "junk.jpg", "missing.jpg", "ok.png"})
  {
    EXPECT_EQ(LICE_LoadJPG((dir / name).c_str(), &keep), nullptr) << name;
    EXPECT_EQ(keep.getWidth(), 2) << name;
  }
  EXPECT_EQ(LICE_LoadPNG(nullptr), nullptr);
  EXPECT_EQ(LICE_LoadImage((dir / "ok.gif").c_str()), nullptr);
  // The folder no/such does not exist, so the write must report failure. Writing a bitmap with no
  // pixels must fail as well.
  EXPECT_FALSE(LICE_WritePNG((dir / "no/such/dir.png").c_str(), &img));
  LICE_MemBitmap none;
  EXPECT_FALSE(LICE_WritePNG((dir / "none.png").c_str(), &none));
}

// Deferred PNGs: the size at once, the same pixels as an eager load on first
// use (from two threads at once), a damaged body transparent, a bad header
// no bitmap at all.
TEST(LiceFiles, DeferredPngDecodesOnFirstUse)
{
  TempDir dir;
  LICE_MemBitmap img(40, 30);
  // Alpha varies with (i*3)&255, so the deferred decode must also reproduce alpha.
  for (int i = 0; i < 40 * 30; ++i) img.getBits()[i] = LICE_RGBA(i * 7, i * 13, i * 29, (i * 3) & 255);
  ASSERT_TRUE(LICE_WritePNG((dir / "ok.png").c_str(), &img));
  Truncate(dir / "ok.png", dir / "half.png", 0.5);
  Truncate(dir / "ok.png", dir / "header.png", 0.05);

  // The deferred loader must report the size from the header, before any pixels are touched.
  std::unique_ptr<LICE_IBitmap> lazy(LICE_LoadPNGDeferred((dir / "ok.png").c_str()));
  ASSERT_TRUE(lazy);
  EXPECT_EQ(lazy->getWidth(), 40);
  EXPECT_EQ(lazy->getHeight(), 30);
  const LICE_pixel* seen[2] = {};
  // Two threads ask for the pixels at the same time, one through the non-const getBits and one
  // through the const one. Both must get the same buffer, so the image is decoded once.
  std::thread a([&] { seen[0] = lazy->getBits(); });
  std::thread b([&] { seen[1] = static_cast<const LICE_IBitmap&>(*lazy).getBits(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  for (int y = 0; y < 30; ++y) EXPECT_EQ(Row(*lazy, y), Row(img, y));

  std::unique_ptr<LICE_IBitmap> damaged(LICE_LoadPNGDeferred((dir / "half.png").c_str()));
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->getWidth(), 40);
  // A body cut in half still gives the header's size; the pixel at the far corner reads as 0
  // (fully transparent).
  EXPECT_EQ(LICE_GetPixel(damaged.get(), 39, 29), 0u);
  for (const char* name : {"header.png", "missing.png"})
    EXPECT_EQ(LICE_LoadPNGDeferred((dir / name).c_str()), nullptr) << name;
  EXPECT_EQ(LICE_LoadPNGDeferred(nullptr), nullptr);
}

TEST(LiceFiles, ImagesAreFoundByBaseNameInsideTheFolder)
{
  TempDir dir;
  fs::create_directories(dir.path / "res");
  fs::create_directories(dir.path / "img");
  // The two folders hold knob.png files of different colours, so reading a pixel tells which
  // folder a name was resolved in.
  LICE_MemBitmap inside = Filled(1, 1, LICE_RGBA(1, 1, 1, 255)), outside = Filled(1, 1, LICE_RGBA(2, 2, 2, 255));
  ASSERT_TRUE(LICE_WritePNG((dir / "res/knob.png").c_str(), &inside));
  ASSERT_TRUE(LICE_WritePNG((dir / "img/knob.png").c_str(), &outside));
  ASSERT_TRUE(LICE_WritePNG((dir / "img/other.png").c_str(), &outside));
  ASSERT_TRUE(WriteJpeg(dir / "res/photo.jpg", 2, 2, 3, 100));
  const std::string res = dir / "res";
  struct Case
  {
    const char* name;
    bool found;
  };
  // Every name is reduced to its last component, after '/' or '\', and looked up in res only.
  // "../img/other.png" fails because other.png exists only in img. The expectations treat knob.PNG
  // and photo.JPG as matching files whose extension is lower case, while "knob", ".png", gif and
  // jpeg names, an empty string and a trailing slash all fail.
  const Case cases[] = {
    {"../img/knob.png", true},       {"knob.png", true},   {"/abs/path/knob.PNG", true}, {"..\\img\\knob.png", true},
    {"../img/other.png", false},     {"knob", false},      {".png", false},              {"knob.gif", false},
    {"../img/photo.JPG", true},      {"photo.jpeg", false}, {"", false},                 {"../img/", false},
  };
  for (const Case& c : cases)
  {
    std::unique_ptr<LICE_IBitmap> b(LICE_LoadImageFromFolder(res.c_str(), c.name));
    EXPECT_EQ((bool)b, c.found) << c.name;
    // Every name containing "knob" that resolves must give the pixel from res, never the one from
    // img.
    if (b && std::string(c.name).find("knob") != std::string::npos)
    {
      EXPECT_EQ(LICE_GetPixel(b.get(), 0, 0), LICE_RGBA(1, 1, 1, 255)) << c.name << " read from outside the folder";
    }
  }
  EXPECT_EQ(LICE_LoadImageFromFolder(nullptr, "knob.png"), nullptr);
  EXPECT_EQ(LICE_LoadImageFromFolder(res.c_str(), nullptr), nullptr);
}

TEST(LiceBitmap, RefusesOversizedAndNegativeSizes)
{
  LICE_MemBitmap b(3, 3);
  EXPECT_FALSE(b.resize(-1, 5));
  EXPECT_FALSE(b.resize(LICE_MAX_DIM + 1, 1));
  // Both sides at LICE_MAX_DIM are refused as well. A failed resize must keep the old 3x3 size.
  EXPECT_FALSE(b.resize(LICE_MAX_DIM, LICE_MAX_DIM));
  EXPECT_EQ(b.getWidth(), 3);
  // A zero width empties the whole bitmap: the height becomes 0 and there is no pixel buffer.
  // Blits and copies on it must then do nothing and not crash.
  EXPECT_TRUE(b.resize(0, 7));
  EXPECT_EQ(b.getHeight(), 0);
  EXPECT_EQ(b.getBits(), nullptr);
  LICE_Blit(&b, &b, 0, 0, 0, 0, 1, 1, 1.f, 0);  // empty: nothing happens
  LICE_MemBitmap copy;
  LICE_Copy(&copy, &b);
  EXPECT_EQ(copy.getWidth(), 0);
}
