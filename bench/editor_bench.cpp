// Costs of the editor's drawing: a full background copy of a 905 x 525
// editor, an alpha-blended knob frame, and a rotated knob.
#include <benchmark/benchmark.h>

#include <cmath>

#include "lice/lice.h"

// Fills every pixel from its own coordinates, so colour and alpha vary across the image and
// blending sees mixed coverage. Rows are addressed by getRowSpan rather than width, which respects
// any row padding.
static void FillPattern(LICE_IBitmap* b)
{
  for (int y = 0; y < b->getHeight(); ++y)
    for (int x = 0; x < b->getWidth(); ++x)
      b->getBits()[y * b->getRowSpan() + x] = LICE_RGBA(x & 255, y & 255, (x ^ y) & 255, (x * 7) & 255);
}

static void BM_BackgroundCopy(benchmark::State& state)
{
  LICE_SysBitmap back(905, 525);
  LICE_MemBitmap bg(905, 525);
  FillPattern(&bg);
  for (auto _ : state)
  {
    LICE_Blit(&back, &bg, 0, 0, 0, 0, 905, 525, 1.f, LICE_BLIT_MODE_COPY);
    // DoNotOptimize on the destination stops the compiler from discarding the blit as unused work.
    benchmark::DoNotOptimize(back.getBits());
  }
  // Items are pixels: 905 * 525 = 475,125 per iteration.
  state.SetItemsProcessed(state.iterations() * 905 * 525);
}
BENCHMARK(BM_BackgroundCopy);

static void BM_KnobFrameAlpha(benchmark::State& state)
{
  LICE_SysBitmap back(905, 525);
  // 200 frames of 70 x 70 are stacked vertically, 14,000 rows in all.
  LICE_MemBitmap strip(70, 70 * 200);
  FillPattern(&strip);
  int frame = 0;
  for (auto _ : state)
  {
    LICE_Blit(&back, &strip, 100, 100, 0, 70 * frame, 70, 70, 1.f, LICE_BLIT_MODE_COPY | LICE_BLIT_USE_ALPHA);
    // The frame cycles 0..199, so successive blits read different source rows, e.g. frame 3 reads
    // rows 210..279.
    frame = (frame + 1) % 200;
    benchmark::DoNotOptimize(back.getBits());
  }
  state.SetItemsProcessed(state.iterations() * 70 * 70);
}
BENCHMARK(BM_KnobFrameAlpha);

static void BM_RotatedKnobBilinear(benchmark::State& state)
{
  LICE_SysBitmap back(905, 525);
  LICE_MemBitmap knob(70, 70);
  FillPattern(&knob);
  float a = 0.f;
  for (auto _ : state)
  {
    LICE_RotatedBlit(&back, &knob, 100, 100, 70, 70, 0, 0, 70, 70, a, false, 1.f,
                     LICE_BLIT_MODE_COPY | LICE_BLIT_USE_ALPHA | LICE_BLIT_FILTER_BILINEAR);
    // The angle changes on every iteration, so no two calls sample the knob the same way.
    a += 0.01f;
    benchmark::DoNotOptimize(back.getBits());
  }
  state.SetItemsProcessed(state.iterations() * 70 * 70);
}
BENCHMARK(BM_RotatedKnobBilinear);
