// Frame costs of the KZMS-1 XL editor with the bundle's own images: a frame
// with nothing to draw, a frame after one meter update (needles, readouts,
// clip LED), and a full 905 x 525 redraw. The baseline of the same run is a
// plain copy of a 905 x 525 image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "corefoundation/CoreFoundation.h"
#include "IGraphics.h"
#include "KZMS1XL.h"
#include "lice/lice.h"

namespace {

struct BenchPlug : KZMS1XL {
  BenchPlug() : KZMS1XL(IPlugInstanceInfo{"com.veltrano.kz.KZMS1XL", "KZMS1XL_View"}) {}
};

BenchPlug& Plug() {
  static BenchPlug* plug = [] {
    const std::string path = std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, (const UInt8*)path.c_str(), (CFIndex)path.size(), true);
    CFBundleCreate(nullptr, url);
    CFRelease(url);
    return new BenchPlug();
  }();
  return *plug;
}

// One editor frame as the view's timer runs it: collect dirty areas, draw.
bool Frame(IGraphics* g) {
  IRECT r;
  if (!g->IsDirty(&r)) return false;
  g->Draw(&r);
  return true;
}

void Settle(IGraphics* g) {
  for (int i = 0; i < 200 && Frame(g); ++i) {
  }
}

}  // namespace

static void BM_Baseline_FullImageCopy(benchmark::State& state) {
  LICE_SysBitmap back(905, 525);
  LICE_MemBitmap bg(905, 525);
  for (auto _ : state) {
    LICE_Blit(&back, &bg, 0, 0, 0, 0, 905, 525, 1.f, LICE_BLIT_MODE_COPY);
    benchmark::DoNotOptimize(back.getBits());
  }
}
BENCHMARK(BM_Baseline_FullImageCopy);

static void BM_IdleFrame(benchmark::State& state) {
  IGraphics* g = Plug().GetGUI();
  Settle(g);
  for (auto _ : state) benchmark::DoNotOptimize(Frame(g));
}
BENCHMARK(BM_IdleFrame);

// One meter update per frame (the chain sends one a millisecond; the frame
// shows the last): needles and readouts move, the clip LED stays dark
// unless `clip` makes the input peak cross 1.0 every other frame.
static void MetersFrame(benchmark::State& state, bool clip) {
  BenchPlug& p = Plug();
  IGraphics* g = p.GetGUI();
  Settle(g);
  VLMeterArray levels{}, maxima{}, minima{};
  double phase = 0.0;
  int n = 0;
  for (auto _ : state) {
    phase += 0.37;
    for (int v = 0; v < 3; ++v)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
          const double x = 0.5 + 0.45 * std::sin(phase + v + 2 * r + c);
          levels[v][r][c] = x;
          maxima[v][r][c] = x;
          minima[v][r][c] = x * 0.9;
        }
    if (clip && (++n & 1)) maxima[0][0][0] = 1.5;
    p.updateMeters(levels, maxima, minima, 2000);  // a frame's worth of samples: handed over now
    benchmark::DoNotOptimize(Frame(g));
  }
}
static void BM_MetersOnlyFrame(benchmark::State& state) { MetersFrame(state, false); }
BENCHMARK(BM_MetersOnlyFrame);
static void BM_MetersFrameWithClipLed(benchmark::State& state) { MetersFrame(state, true); }
BENCHMARK(BM_MetersFrameWithClipLed);

static void BM_FullRedraw(benchmark::State& state) {
  IGraphics* g = Plug().GetGUI();
  Settle(g);
  for (auto _ : state) {
    g->SetAllControlsDirty();
    benchmark::DoNotOptimize(Frame(g));
  }
}
BENCHMARK(BM_FullRedraw);
