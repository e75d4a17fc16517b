// Processing cost of the KZMS-1 XL float chain, stereo, 48 kHz, 512-frame
// blocks: fully working (both compressors compressing, RMS limiter
// limiting), the same with the scalar maths (the vector kernels switched
// off: the baseline for the vector forms), and bypassed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "KZ1_Core.h"
#include "KZMS1_Core.h"
#include "chain_rig.h"
#include "edition_rig.h"
#include "vl_simd.h"

using namespace kzms1xl_test;
using namespace kzms1xl;

namespace {

constexpr double kRate = 48000;
constexpr int kBlock = 512;

// Two seconds of the chain tests' program material as float inputs (main
// and key pairs), and output pairs of the same length, run block by block
// in a loop over the material.
struct Material {
  std::vector<float> in[4], out[2][2];
  size_t blocks;

  explicit Material(int outputs = 1) {
    const Signal s = programMaterial(kRate, 2.0);
    for (int c = 0; c < 4; ++c) {
      in[c].resize(s.frames());
      for (size_t i = 0; i < s.frames(); ++i) in[c][i] = float(s.ch[size_t(c)][i]);
    }
    for (int o = 0; o < outputs; ++o)
      for (auto& b : out[o]) b.resize(s.frames());
    blocks = s.frames() / kBlock;
  }

  // Block k (wrapping) through `core` into output pair `o`.
  template <typename Core>
  void process(Core& core, size_t k, int o = 0) {
    const size_t pos = (k % blocks) * kBlock;
    float* ins[4] = {in[0].data() + pos, in[1].data() + pos, in[2].data() + pos, in[3].data() + pos};
    float* outs[2] = {out[o][0].data() + pos, out[o][1].data() + pos};
    core.Process(ins, outs, kBlock);
  }
};

void runChain(benchmark::State& state, bool bypass, bool scalarMaths = false) {
  const vl::simd::Level level = vl::simd::activeLevel();
  if (scalarMaths) vl::simd::select(vl::simd::Level::Scalar);
  state.SetLabel(vl::simd::levelName(vl::simd::activeLevel()));
  ChainRig<float> rig(kRate);
  compressHard(rig.owner);
  rig.owner.set(kBypass, bypass ? 1 : 0);
  Material material;
  const size_t blocks = material.blocks;
  auto process = [&](size_t k) { material.process(rig.core, k); };
  for (size_t k = 0; k < blocks; ++k) process(k);  // settle, latch the bypass
  // Working as intended?
  if (!bypass) {
    float minGain = 1, limGain = 1;
    for (size_t k = 0; k < blocks; ++k) {
      process(k);
      minGain = std::min({minGain, rig.core.compressorM.gainMeter, rig.core.compressorS.gainMeter});
      limGain = std::min(limGain, rig.core.limiters.lookaheadLimiter.gainMeter);
    }
    state.counters["compressor_gain_min"] = minGain;
    state.counters["limiter_gain_min"] = limGain;
  }
  size_t k = 0;
  for (auto _ : state) {
    process(k++);
    benchmark::DoNotOptimize(material.out[0][0].data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  state.counters["ns_per_frame"] =
      benchmark::Counter(double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  vl::simd::select(level);
}

void BM_ChainFloatStereo48k(benchmark::State& state) { runChain(state, false); }
void BM_ChainFloatStereo48kScalarMaths(benchmark::State& state) { runChain(state, false, true); }
void BM_ChainFloatStereo48kBypass(benchmark::State& state) { runChain(state, true); }

// The working case against its scalar-maths form, block for block in one
// loop: each iteration runs the same block through a chain with the vector
// kernels and through one with the scalar maths, timed apart. On a shared
// machine a burst of load then hits both sides of a pair, and the median of
// the pairs' ratios (`working_over_scalar`) holds steady where two separate
// benchmarks drift apart. The time reported is the working chain's.
void BM_ChainFloatStereo48kPairedWithScalarMaths(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const vl::simd::Level level = vl::simd::activeLevel();
  state.SetLabel(vl::simd::levelName(level));
  ChainRig<float> working(kRate), scalar(kRate);
  compressHard(working.owner);
  compressHard(scalar.owner);
  Material material(2);
  const size_t blocks = material.blocks;
  auto process = [&](ChainRig<float>& rig, int out, size_t k) { material.process(rig.core, k, out); };
  for (size_t k = 0; k < blocks; ++k) {
    vl::simd::select(level);
    process(working, 0, k);
    vl::simd::select(vl::simd::Level::Scalar);
    process(scalar, 1, k);
  }
  std::vector<double> ratios;
  ratios.reserve(1 << 20);
  double sumWorking = 0, sumScalar = 0;
  size_t k = 0;
  for (auto _ : state) {
    vl::simd::select(level);
    const auto t0 = Clock::now();
    process(working, 0, k);
    const auto t1 = Clock::now();
    vl::simd::select(vl::simd::Level::Scalar);
    process(scalar, 1, k);
    const auto t2 = Clock::now();
    ++k;
    const double w = std::chrono::duration<double>(t1 - t0).count();
    const double sc = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(w);
    sumWorking += w;
    sumScalar += sc;
    if (ratios.size() < ratios.capacity()) ratios.push_back(w / sc);
    benchmark::DoNotOptimize(material.out[0][0].data());
    benchmark::DoNotOptimize(material.out[1][0].data());
  }
  vl::simd::select(level);
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    state.counters["working_over_scalar"] = ratios[ratios.size() / 2];
  }
  if (sumScalar > 0) state.counters["working_over_scalar_sum"] = sumWorking / sumScalar;
  state.counters["ns_per_frame"] = sumWorking * 1e9 / (double(state.iterations()) * kBlock);
}

}  // namespace

BENCHMARK(BM_ChainFloatStereo48k);
BENCHMARK(BM_ChainFloatStereo48kScalarMaths);
BENCHMARK(BM_ChainFloatStereo48kBypass);
BENCHMARK(BM_ChainFloatStereo48kPairedWithScalarMaths)->UseManualTime();

namespace {

// The single-compressor editions over the same material and settings, in
// the same 512-frame blocks, for comparison with the KZMS-1 XL chain.
template <typename Chain>
void runEdition(benchmark::State& state, const VLParamSpec* specs, int count, const VLLinkedParamIndex& k,
                bool scalarMaths = false) {
  const vl::simd::Level level = vl::simd::activeLevel();
  if (scalarMaths) vl::simd::select(vl::simd::Level::Scalar);
  state.SetLabel(vl::simd::levelName(vl::simd::activeLevel()));
  editions_test::Rig<Chain> rig(specs, count, kRate);
  auto& o = rig.owner;
  o.set(k.inGain, 12);
  o.set(k.threshold, -30);
  o.set(k.ratio, 0.6);
  o.set(k.attack, 20);
  o.set(k.limRelease, 40);
  o.set(k.outGain, 6);
  Material material;
  const size_t blocks = material.blocks;
  float minGain = 1, limGain = 1;
  auto process = [&](size_t k) { material.process(rig.core, k); };
  for (size_t b = 0; b < blocks; ++b) {
    process(b);
    minGain = std::min(minGain, rig.core.compressor.gainMeter);
    limGain = std::min(limGain, rig.core.limiters.lookaheadLimiter.gainMeter);
  }
  state.counters["compressor_gain_min"] = minGain;
  state.counters["limiter_gain_min"] = limGain;
  size_t b = 0;
  for (auto _ : state) {
    process(b++);
    benchmark::DoNotOptimize(material.out[0][0].data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  state.counters["ns_per_frame"] =
      benchmark::Counter(double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  vl::simd::select(level);
}

void BM_KZMS1ChainFloatStereo48k(benchmark::State& state) {
  runEdition<KZMS1_Core<float>>(state, kzms1::kParamSpecs, kzms1::kNumParams, kzms1::kChainParams);
}
void BM_KZ1ChainFloatStereo48k(benchmark::State& state) {
  runEdition<KZ1_Core<float>>(state, kz1::kParamSpecs, kz1::kNumParams, kz1::kChainParams);
}
void BM_KZ1ChainFloatStereo48kScalarMaths(benchmark::State& state) {
  runEdition<KZ1_Core<float>>(state, kz1::kParamSpecs, kz1::kNumParams, kz1::kChainParams, true);
}

}  // namespace

BENCHMARK(BM_KZMS1ChainFloatStereo48k);
BENCHMARK(BM_KZ1ChainFloatStereo48k);
BENCHMARK(BM_KZ1ChainFloatStereo48kScalarMaths);
