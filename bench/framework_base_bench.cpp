// Costs on the paths that run per block or per control tick.

#include <benchmark/benchmark.h>

#include <vector>

#include "TestPlug.h"

namespace {

// One render of the base: attach host buffers, snapshot, process.
void BM_RenderBlock(benchmark::State& state)
{
  const int n = (int)state.range(0);
  TestPlug plug;
  plug.SetBlockSize(n);
  plug.SetInputChannelConnections(0, 2, true);  // side-chain unconnected
  plug.SetOutputChannelConnections(0, 2, true);
  std::vector<std::vector<float>> in(2, std::vector<float>(n, 0.5f)), out(2, std::vector<float>(n));
  float* ip[] = {in[0].data(), in[1].data()};
  float* op[] = {out[0].data(), out[1].data()};
  for (auto _ : state)
  {
    plug.AttachInputBuffers(0, 4, ip, n);
    plug.AttachOutputBuffers(0, 2, op);
    plug.ProcessBuffers(0.f, n);
    benchmark::DoNotOptimize(out[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RenderBlock)->Arg(64)->Arg(1024);

// What a control tick costs when it re-reads every live value.
void BM_ReadLiveValues(benchmark::State& state)
{
  TestPlug plug;
  for (auto _ : state)
  {
    double sum = 0;
    for (int i = 0; i < plug.NParams(); ++i) sum += plug.GetParam(i)->Value();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadLiveValues);

// Editor drags map positions through the shapes.
void BM_SetNormalizedLog(benchmark::State& state)
{
  TestPlug plug;
  IParam* p = plug.GetParam(testplug::kFreq);
  double x = 0;
  for (auto _ : state)
  {
    x = x > 1 ? 0 : x + 0.001;
    p->SetNormalized(x, 0);
    benchmark::DoNotOptimize(p->Value());
  }
}
BENCHMARK(BM_SetNormalizedLog);

// The base's parameter dump and restore with as many parameters as the
// largest edition has.
void BM_SerializeRoundTrip(benchmark::State& state)
{
  TestHostBase plug(33, "2-2 4-2", 1, "Bench", "", "M", 1, 1, 1, 0, true, false, false, false);
  for (int i = 0; i < plug.NParams(); ++i) plug.GetParam(i)->InitDouble("P", 0.5, 0, 1, 0.01, "");
  ByteChunk chunk;
  for (auto _ : state)
  {
    chunk.Clear();
    plug.SerializeParams(&chunk);
    benchmark::DoNotOptimize(plug.UnserializeParams(&chunk, 0));
  }
}
BENCHMARK(BM_SerializeRoundTrip);

}  // namespace
