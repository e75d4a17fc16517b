// Images of the window layer's test editor (tests/window): a gradient
// background and three film strips, each frame a solid colour with a dark
// bar whose height shows the frame number. Same pixels as
// wintest::WriteTestEditorResources, which the headless tests write.
#include <cstdint>

#include "draw.h"

namespace
{

gen::RGBA Rgb(unsigned r, unsigned g, unsigned b)
{
  return {r / 255.0, g / 255.0, b / 255.0, 1.0};
}

// base + step * frame per channel, wrapping per byte as the packed sum does.
gen::Canvas Strip(int w, int h, int n, const unsigned base[3], const unsigned step[3])
{
  gen::Canvas c(w, h * n);
  for (int f = 0; f < n; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        // The packed sum carries from one channel into the next.
        uint32_t packed = 0;
        for (int k = 2; k >= 0; --k) packed = packed << 8 | (base[k] & 0xFF);
        uint32_t add = 0;
        for (int k = 2; k >= 0; --k) add = add << 8 | (step[k] & 0xFF);
        packed += add * (uint32_t)f;
        gen::RGBA p = Rgb(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
        if (x >= w / 2 - 2 && x < w / 2 + 2 && y < 4 + f * (h - 8) / (n > 1 ? n - 1 : 1)) p = Rgb(20, 20, 20);
        c.SetPixel(x, f * h + y, p);
      }
  return c;
}

void Draw(gen::Output& out)
{
  constexpr int kW = 200, kH = 120;
  gen::Canvas bg(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) bg.SetPixel(x, y, Rgb(30 + x / 4, 40 + y / 3, 90));
  out.Write("bg.png", bg);
  const unsigned knobBase[3] = {200, 60, 40}, knobStep[3] = {0, 20, 10};
  const unsigned swBase[3] = {60, 200, 60}, swStep[3] = {80, 0, 80};
  const unsigned modeBase[3] = {60, 60, 220}, modeStep[3] = {40, 40, 0};
  out.Write("knob.png", Strip(40, 40, 8, knobBase, knobStep));
  out.Write("switch.png", Strip(24, 24, 2, swBase, swStep));
  out.Write("mode.png", Strip(24, 24, 4, modeBase, modeStep));
}

}  // namespace

GEN_IMAGE_SET("windowtest", Draw);
