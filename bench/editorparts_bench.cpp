// Costs of the shared editor parts: a 20-character readout drawn glyph by
// glyph from the 8-row font strip, and a meters-only redraw of eight needle
// meters and eight readouts in a 905 x 525 editor. Baselines in the same
// run: one blit of the text's whole area, and one full background copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "ADFont.h"
#include "HeadlessGraphics.h"
#include "TestPlug.h"
#include "VLControls.h"
#include "lice/lice.h"
#include "vl_formatters.h"

namespace
{

using Plug = TestPlugOf<TestHostBase>;
constexpr int kW = 905, kH = 525;

// Opaque except a transparent border, as meter faces and glyph cells are.
void FillPattern(LICE_IBitmap* b, bool opaque)
{
  for (int y = 0; y < b->getHeight(); ++y)
    for (int x = 0; x < b->getWidth(); ++x)
    {
      const bool edge = x == 0 || x == b->getWidth() - 1;
      const unsigned a = opaque ? 255 : (edge ? 0 : (x * 37 + y * 11) & 255);
      b->getBits()[y * b->getRowSpan() + x] = LICE_RGBA(x & 255, y & 255, (x ^ y) & 255, edge && opaque ? 0 : a);
    }
}

// The headless back end without its screen copy: what is timed is the
// editor drawing into its back buffer.
class BenchGraphics : public HeadlessGraphics
{
public:
  using HeadlessGraphics::HeadlessGraphics;
  bool DrawScreen(IRECT*) override { return true; }
};

// An editor with nothing but a background, its images owned here.
struct Editor
{
  std::unique_ptr<Plug> plug = std::make_unique<Plug>();
  HeadlessGraphics* g = new BenchGraphics(plug.get(), kW, kH, 30);
  LICE_MemBitmap bg{kW, kH}, strip{430, 8}, needle{80, 50 * 220};
  IBitmap bgBitmap{&bg, kW, kH, 1}, stripBitmap{&strip, 430, 8, 1}, needleBitmap{&needle, 80, 50 * 220, 220};

  Editor()
  {
    FillPattern(&bg, true);
    FillPattern(&strip, false);  // glyph coverage in alpha
    FillPattern(&needle, true);
    LoadBitmapFonts();
    auto* back = new IBitmapControl(plug.get(), 0, 0, -1, &bgBitmap, IChannelBlend::kBlendClobber);
    g->AttachControl(back);
  }
  void Attach()
  {
    plug->AttachGraphics(g);
    g->OpenWindow(nullptr);
    g->DrawAll();
  }
};

const char* kText = "+03.2 -12.5 +00.0 -9";  // 20 characters

void BM_TextAreaBlit(benchmark::State& state)
{
  Editor e;
  e.Attach();
  const int w = Textwidth(kText, &fontBmMini6);
  for (auto _ : state)
  {
    IRECT r(100, 100, 100 + w, 108);
    e.g->DrawBitmap(&e.stripBitmap, &r, 0, 0, nullptr);
    benchmark::DoNotOptimize(e.g->GetBits());
  }
}
BENCHMARK(BM_TextAreaBlit);

void BM_Readout20Chars(benchmark::State& state)
{
  Editor e;
  e.Attach();
  const textflags flags{1, 1, 4};
  for (auto _ : state)
  {
    IRECT r(100, 100, 220, 112);
    DrawBitmapText(e.g, &e.stripBitmap, &fontBmMini6, flags, nullptr, &r, kText);
    benchmark::DoNotOptimize(e.g->GetBits());
  }
}
BENCHMARK(BM_Readout20Chars);

void BM_FullBackgroundCopy(benchmark::State& state)
{
  Editor e;
  e.Attach();
  for (auto _ : state)
  {
    IRECT r(0, 0, kW, kH);
    e.g->DrawBitmap(&e.bgBitmap, &r, 0, 0, nullptr);
    benchmark::DoNotOptimize(e.g->GetBits());
  }
}
BENCHMARK(BM_FullBackgroundCopy);

// New values for every meter and readout, then one editor frame: what the
// editor does for each meter update while audio runs.
void BM_MetersOnlyRedraw(benchmark::State& state)
{
  Editor e;
  const double lo = std::pow(10.0, -4.995), hi = std::pow(10.0, 4.995);
  IMeterBitmapControl* needles[8];
  IMeterBitmapTextControl* readouts[8];
  for (int i = 0; i < 8; ++i)
  {
    const int x = 20 + (i % 4) * 110, y = 20 + (i / 4) * 80;
    needles[i] = new IMeterBitmapControl(e.plug.get(), x, y, i / 2, i % 2, &e.needleBitmap);
    needles[i]->SetMapping(amp2Pixel);
    needles[i]->Clamp(lo, hi);
    IRECT rr(x + 20, y + 54, x + 60, y + 66);
    readouts[i] = new IMeterBitmapTextControl(e.plug.get(), &rr, &fontBmMini6, &e.stripBitmap, {1, 1, 4}, nullptr, "");
    readouts[i]->Clamp(lo, hi);
    e.g->AttachControl(needles[i]);
    e.g->AttachControl(readouts[i]);
  }
  e.Attach();
  double phase = 0;
  for (auto _ : state)
  {
    phase += 0.37;
    for (int i = 0; i < 8; ++i)
    {
      const double v = 0.05 + 0.9 * (0.5 + 0.5 * std::sin(phase + i));
      needles[i]->SetValueFromPlug(v);
      readouts[i]->SetValueFromPlug(v);
      if ((int)phase % 5 == 0) readouts[i]->reset();  // holds are cleared now and then
    }
    benchmark::DoNotOptimize(e.g->Frame());
  }
}
BENCHMARK(BM_MetersOnlyRedraw);

}  // namespace
