// The generated KZMS-1 XL images: strips hold the frames the editor expects,
// knob pointers and needles move as their frames say, and the printed meter
// scale has its marks where the needle frames point.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "KZMS1XL_Edition.h"
#include "lice/lice.h"
#include "vl_formatters.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::unique_ptr<LICE_IBitmap> Load(const std::string& name) {
  const std::string path = std::string(KZ_IMAGES_DIR) + "/" + name;
  return std::unique_ptr<LICE_IBitmap>(LICE_LoadPNG(path.c_str()));
}

struct Px {
  unsigned r, g, b, a;
  unsigned max() const { return std::max(r, std::max(g, b)); }
};
Px At(const LICE_IBitmap& bm, int x, int y) {
  const LICE_pixel p = LICE_GetPixel(&bm, x, y);
  return {LICE_GETR(p), LICE_GETG(p), LICE_GETB(p), LICE_GETA(p)};
}

TEST(Kzms1xlImages, StripsHoldTheirFramesAndBackgroundIsOpaque) {
  struct Case {
    const char* file;
    int frames;
  };
  const Case cases[] = {{"plexiglass_knob.png", 255}, {"riffles_knob.png", 127}, {"metal_switch.png", 2},
                        {"light_switch.png", 2},      {"led_indicator.png", 31}, {"vu_top_needle.png", 220},
                        {"vu_bottom_needle.png", 220}, {"m_switch.png", 2},      {"s_switch.png", 2},
                        {"vu_red_button.png", 2},     {"mnu_left.png", 2},       {"mnu_right.png", 2},
                        {"vu_in_button.png", 2},      {"vu_out_button.png", 2},  {"mnu_file.png", 2},
                        {"mnu_preset.png", 2},        {"btn_bypass.png", 2},     {"btn_limiter_type.png", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto bm = Load(c.file);
    ASSERT_TRUE(bm);
    ASSERT_EQ(bm->getHeight() % c.frames, 0);
    const int h = bm->getHeight() / c.frames;
    // Neighbouring frames differ: every frame shows its own state.
    for (int f = 0; f + 1 < c.frames; ++f) {
      bool differs = false;
      for (int y = 0; y < h && !differs; ++y)
        for (int x = 0; x < bm->getWidth() && !differs; ++x)
          differs = LICE_GetPixel(bm.get(), x, f * h + y) != LICE_GetPixel(bm.get(), x, (f + 1) * h + y);
      EXPECT_TRUE(differs) << "frames " << f + 1 << " and " << f + 2;
    }
  }
  auto bg = Load("bg_kzms1xl.png");
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->getWidth(), 905);
  EXPECT_EQ(bg->getHeight(), 525);
  for (int y = 0; y < 525; y += 7)
    for (int x = 0; x < 905; x += 5) ASSERT_EQ(At(*bg, x, y).a, 255u) << x << "," << y;
}

// The editor's hit areas come from the edition's image table: every image
// must have exactly the frame size and count the table gives.
TEST(Kzms1xlImages, MatchTheEditionsImageTable) {
  for (const VLImageSpec& spec : kzms1xl::kEdition.images) {
    if (spec.width == 0) continue;  // the font strips, drawn by their own set
    const std::string file = std::string(spec.file).substr(std::string(spec.file).rfind('/') + 1);
    SCOPED_TRACE(file);
    auto bm = Load(file);
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->getWidth(), spec.width);
    EXPECT_EQ(bm->getHeight(), spec.height * spec.frames);
  }
}

// The pointer's bright pixels in a ring around the centre give its angle.
double PointerAngle(const LICE_IBitmap& bm, int frame, int size, double r0, double r1) {
  const double c = size / 2.0;
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double dx = x + 0.5 - c, dy = y + 0.5 - c;
      const double r = std::hypot(dx, dy);
      if (r < r0 || r > r1) continue;
      const Px p = At(bm, x, frame * size + y);
      if (p.a > 200 && p.r > 200 && p.g > 200 && p.b > 180) {
        sx += dx;
        sy += dy;
        ++n;
      }
    }
  EXPECT_GT(n, 0) << "no pointer in frame " << frame + 1;
  return std::atan2(sy, sx);
}

TEST(Kzms1xlImages, KnobPointersSweep270DegreesFromLowerLeft) {
  struct Case {
    const char* file;
    int frames, size;
    double r0, r1;
  };
  const Case cases[] = {{"plexiglass_knob.png", 255, 64, 21, 25}, {"riffles_knob.png", 127, 50, 6, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto bm = Load(c.file);
    ASSERT_TRUE(bm);
    ASSERT_EQ(bm->getWidth(), c.size);
    ASSERT_EQ(bm->getHeight(), c.size * c.frames);
    for (int f = 0; f < c.frames; f += 9) {
      const double v = double(f) / (c.frames - 1);
      const double want = 0.75 * kPi + 1.5 * kPi * v;  // screen angle, clockwise
      double diff = std::remainder(PointerAngle(*bm, f, c.size, c.r0, c.r1) - want, 2 * kPi);
      EXPECT_LT(std::fabs(diff), 4.0 * kPi / 180) << "frame " << f + 1;
    }
  }
}

TEST(Kzms1xlImages, LedFramesBrightenFromOffToOn) {
  auto bm = Load("led_indicator.png");
  ASSERT_TRUE(bm);
  const int s = bm->getWidth(), frames = bm->getHeight() / s;
  unsigned last = 0;
  for (int f = 0; f < frames; ++f) {
    const unsigned centre = At(*bm, s / 2, f * s + s / 2).r;
    EXPECT_GE(centre, last) << "frame " << f + 1;
    last = centre;
  }
  EXPECT_GT(At(*bm, s / 2, (frames - 1) * s + s / 2).r, At(*bm, s / 2, s / 2).r + 100);
}

// The column a needle frame lights most.
int NeedleColumn(const LICE_IBitmap& bm, int frame, int cellH) {
  int best = -1;
  unsigned bestSum = 0;
  for (int x = 0; x < bm.getWidth(); ++x) {
    unsigned sum = 0;
    for (int y = 0; y < cellH; ++y) {
      const Px p = At(bm, x, frame * cellH + y);
      sum += p.a * p.max() / 255;
    }
    if (sum > bestSum) bestSum = sum, best = x;
  }
  return best;
}

TEST(Kzms1xlImages, ScaleMarksSitWhereTheNeedlesPoint) {
  auto top = Load("vu_top_needle.png");
  auto bottom = Load("vu_bottom_needle.png");
  auto bg = Load("bg_kzms1xl.png");
  ASSERT_TRUE(top && bottom && bg);
  const int frames = 220, cellH = top->getHeight() / frames;
  ASSERT_EQ(bottom->getHeight() / frames, cellH);
  // The needles of channel 0 sit at these rows, those of channel 1 right under
  // them; the scale is printed where the two meet.
  const int rowY[3] = {397, 428, 459};
  const int meterX = 316;
  // Needles move one way, frame by frame.
  int previous = -1;
  for (int f = 0; f < frames; f += 7) {
    const int col = NeedleColumn(*top, f, cellH);
    EXPECT_GT(col, previous);
    EXPECT_EQ(NeedleColumn(*bottom, f, cellH), col);
    previous = col;
  }
  for (double db : {-50.0, -40.0, -30.0, -20.0, -10.0, -6.0, -3.0, 0.0, 3.0, 6.0}) {
    double amp = std::pow(10.0, db / 20.0), pos = 0;
    amp2Pixel(&amp, &pos);
    const int frame = (int)std::lround(std::min(std::max(pos - 0.000001, 1.0), 220.0));
    const int x = meterX + NeedleColumn(*top, frame - 1, cellH);
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(testing::Message() << db << " dB, row " << r);
      const int y = rowY[r] + cellH - 2;  // inside the tick band, above the base line
      EXPECT_GT(At(*bg, x, y).max(), 150u);
      EXPECT_LT(At(*bg, x - 3, y).max(), 90u);
      EXPECT_LT(At(*bg, x + 3, y).max(), 90u);
    }
  }
}

}  // namespace
