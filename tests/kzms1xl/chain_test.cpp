#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "chain_rig.h"

// Counts heap allocations while armed, to prove that processing allocates
// nothing.
namespace {
std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};
}  // namespace

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (gCountAllocations.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace kzms1xl_test;
using namespace kzms1xl;

namespace {

template <typename T>
class ChainTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ChainTest, SampleTypes);

size_t argmaxAbs(const std::vector<double>& v) {
  size_t best = 0;
  for (size_t i = 1; i < v.size(); ++i)
    if (std::abs(v[i]) > std::abs(v[best])) best = i;
  return best;
}

double peak(const std::vector<double>& v, size_t from, size_t to) {
  double p = 0;
  for (size_t i = from; i < to && i < v.size(); ++i) p = std::max(p, std::abs(v[i]));
  return p;
}

double rms(const std::vector<double>& v, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += v[i] * v[i];
  return std::sqrt(s / double(to - from));
}

double maxStep(const std::vector<double>& v, size_t from, size_t to) {
  double m = 0;
  for (size_t i = std::max<size_t>(from, 1); i < to; ++i) m = std::max(m, std::abs(v[i] - v[i - 1]));
  return m;
}

TYPED_TEST(ChainTest, ImpulseComesOutAfterTheLookAhead) {
  for (auto [rate, latency] : {std::pair{44100.0, 32}, {48000.0, 35}, {96000.0, 70}}) {
    ChainRig<TypeParam> rig(rate);
    Signal in(size_t(rate / 10));
    const size_t at = 1000;
    in.ch[0][at] = 0.5;
    in.ch[1][at] = 0.5;
    const Stereo out = rig.render(in, 256);
    EXPECT_EQ(argmaxAbs(out.l), at + size_t(latency)) << rate;
    EXPECT_EQ(argmaxAbs(out.r), at + size_t(latency)) << rate;
    // Rotator at rest: -0.2 dB; the limiter in clip mode only clips.
    EXPECT_NEAR(out.l[at + size_t(latency)], 0.5 * std::pow(10.0, -0.2 / 20), 1e-3) << rate;
  }
}

TYPED_TEST(ChainTest, OutputDoesNotDependOnTheHostBlockSize) {
  // The change at 17 * 4096 falls on a block boundary for every size.
  const size_t change = 17 * 4096;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    const Signal in = programMaterial(rate, 2.5);
    std::vector<Stereo> outs;
    for (int block : {1, 17, 64, 512, 4096}) {
      ChainRig<TypeParam> rig(rate);
      compressHard(rig.owner);
      rig.owner.set(kSourceS, 1);
      outs.push_back(rig.render(in, block, [&](size_t pos) {
        if (pos == change) {
          rig.owner.set(kThresholdM, -12);
          rig.owner.set(kLimType, 0);
          rig.owner.set(kMSMix, 40);
          rig.owner.set(kSoloS, 1);
        }
      }));
    }
    for (size_t k = 1; k < outs.size(); ++k) {
      EXPECT_TRUE(outs[k].l == outs[0].l) << "rate " << rate << " case " << k;
      EXPECT_TRUE(outs[k].r == outs[0].r) << "rate " << rate << " case " << k;
    }
  }
}

// Renders `in` sample by sample and records a flag of the chain per sample.
template <typename T, typename Flag, typename Change>
Stereo renderWatching(ChainRig<T>& rig, const Signal& in, std::vector<bool>& flag, Flag f, Change change) {
  flag.clear();
  return rig.render(in, 1, [&](size_t pos) {
    change(pos);
    flag.push_back(f(rig.core));
  });
}

size_t firstChange(const std::vector<bool>& flag, size_t from) {
  for (size_t i = from + 1; i < flag.size(); ++i)
    if (flag[i] != flag[from]) return i;
  return flag.size();
}

TYPED_TEST(ChainTest, BypassFadesOutSwitchesInSilenceAndFadesTheDryInputIn) {
  const double rate = 44100;
  ChainRig<TypeParam> rig(rate);
  compressHard(rig.owner);
  const Signal in = sine(rate, 44100 * 2, 441, 0.5, 441, 0.4);
  const size_t on = 22050, off = 66150;
  std::vector<bool> latched;
  const Stereo out = renderWatching(
      rig, in, latched, [](auto& c) { return c.bypassLatched(); },
      [&](size_t pos) {
        if (pos == on) rig.owner.set(kBypass, 1);
        if (pos == off) rig.owner.set(kBypass, 0);
      });
  const size_t latchOn = firstChange(latched, on);
  const size_t latchOff = firstChange(latched, off);
  // About 21 ticks of fade, never more than 25 ms.
  EXPECT_GT(latchOn - on, size_t(rate * 0.015));
  EXPECT_LT(latchOn - on, size_t(rate * 0.025));
  EXPECT_GT(latchOff - off, size_t(rate * 0.015));
  EXPECT_LT(latchOff - off, size_t(rate * 0.025));
  // Silent up to the switching tick, both ways. The flag shows from the
  // second sample after the tick, the first already has the rising fader.
  EXPECT_LT(peak(out.l, latchOn - 12, latchOn - 1), 1e-3);
  EXPECT_LT(peak(out.l, latchOff - 12, latchOff - 1), 1e-3);
  // Bypassed: the input itself, without latency, once the fader is up.
  for (size_t i = latchOn + size_t(rate * 0.03); i < off; ++i) {
    ASSERT_NEAR(out.l[i], in.ch[0][i], 1e-6) << i;
    ASSERT_NEAR(out.r[i], in.ch[1][i], 1e-6) << i;
  }
  // No clicks: the 441 Hz sine moves at most 0.0315 per sample.
  EXPECT_LT(maxStep(out.l, 1000, out.l.size()), 0.045);
  EXPECT_LT(maxStep(out.r, 1000, out.r.size()), 0.045);
  // Processed again at the end.
  EXPECT_GT(peak(out.l, out.l.size() - 4410, out.l.size()), 0.2);
}

TYPED_TEST(ChainTest, SoloPlaysTheFilteredKeysWithoutLatency) {
  const double rate = 44100;
  struct Case {
    bool midSide;
    int solo;
    const char* what;
  } cases[] = {{true, kSoloM, "M"}, {true, kSoloS, "S"}, {false, kSoloM, "L/R via M"}, {false, kSoloS, "L/R via S"}};
  for (const Case& c : cases) {
    ChainRig<TypeParam> rig(rate);
    rig.owner.set(kMSMode, c.midSide ? 1 : 0);
    const Signal in = sine(rate, 22050, 1000, 0.5, 1000, 0.2);  // in phase
    std::vector<bool> soloed;
    const Stereo out = renderWatching(
        rig, in, soloed, [](auto& core) { return core.soloMLatched() || core.soloSLatched(); },
        [&](size_t pos) {
          if (pos == 2205) rig.owner.set(c.solo, 1);
        });
    const size_t latch = firstChange(soloed, 2205);
    ASSERT_LT(latch, soloed.size()) << c.what;
    EXPECT_LT(peak(out.l, latch - 12, latch - 1), 1e-3) << c.what;
    const size_t from = latch + 2205, to = out.l.size();
    for (size_t i = from; i < to; ++i) {
      // Keys from the raw input: M = (L + R) / 2, S = L - R; no delay.
      double wantL, wantR;
      if (!c.midSide) {
        wantL = in.ch[0][i];
        wantR = in.ch[1][i];
      } else if (c.solo == kSoloM) {
        wantL = wantR = (in.ch[0][i] + in.ch[1][i]) * 0.5;
      } else {
        wantL = (in.ch[0][i] - in.ch[1][i]) * 0.5;
        wantR = -wantL;
      }
      // The low-pass at the Nyquist frequency and the 0.1 Hz high-pass are
      // nearly transparent at 1 kHz.
      ASSERT_NEAR(out.l[i], wantL, 0.02) << c.what << " at " << i;
      ASSERT_NEAR(out.r[i], wantR, 0.02) << c.what << " at " << i;
    }
  }
}

TYPED_TEST(ChainTest, PendingPresetSwitchFadesSwitchesJumpsAndFadesIn) {
  const double rate = 44100;
  ChainRig<TypeParam> rig(rate);
  const Signal in = sine(rate, 44100, 441, 0.5, 441, 0.5);
  const size_t request = 11025;
  std::vector<bool> pending;
  int switchesAtRequest = -1;
  const Stereo out = renderWatching(
      rig, in, pending, [](auto& c) { return c.pendingPresetSwitch.load(); },
      [&](size_t pos) {
        if (pos == request) {
          rig.owner.stage(kOutGain, -20);
          rig.owner.stage(kThresholdM, -50);
          switchesAtRequest = rig.owner.switchCount();
          rig.core.pendingPresetSwitch = true;
        }
      });
  EXPECT_EQ(switchesAtRequest, 0);
  EXPECT_EQ(rig.owner.switchCount(), 1);
  EXPECT_FALSE(rig.core.pendingPresetSwitch);
  EXPECT_FALSE(rig.owner.changedFlag());
  EXPECT_EQ(rig.owner.live(kOutGain), -20);
  const size_t switched = firstChange(pending, request + 1);
  EXPECT_LT(switched - request, size_t(rate * 0.025));
  EXPECT_LT(peak(out.l, switched - 12, switched - 1), 1e-3);
  // The jump: the new gain and threshold hold from the switch on, without a
  // 20 ms ramp.
  EXPECT_EQ(rig.core.outputMix.gain.current, rig.core.outputMix.gain.target);
  const double before = peak(out.l, request - 4410, request);
  const double after = peak(out.l, switched + 2205, switched + 6615);
  EXPECT_NEAR(after / before, 0.1, 0.01);
  EXPECT_LT(maxStep(out.l, 100, out.l.size()), 0.045);
}

// A preset switch requested at every tick (a host restoring states as fast
// as it can) keeps the output silent: every tick switches and jumps, and the
// fader, which a jump leaves alone, must not drift on from where its last
// ramp left it. Once the requests stop it fades back in.
TYPED_TEST(ChainTest, PresetSwitchesAtEveryTickKeepTheFaderSilent) {
  const double rate = 44100;
  ChainRig<TypeParam> rig(rate);
  const Signal in = sine(rate, 44100 * 3, 441, 0.5, 441, 0.5);
  const size_t from = 4410, to = 4410 + 88200;
  double lowest = 0, highest = 0;
  int firstSwitch = -1;
  const Stereo out = rig.render(in, 1, [&](size_t pos) {
    if (pos >= from && pos < to) {
      const double start = kParamSpecs[kThresholdM].defaultValue;
      rig.owner.stage(kThresholdM, pos + 1 == to ? start : start - double(pos % 40));
      rig.core.pendingPresetSwitch = true;
    }
    if (firstSwitch < 0 && rig.owner.switchCount() > 0) firstSwitch = int(pos);
    if (firstSwitch >= 0 && pos < to) {
      lowest = std::min(lowest, double(rig.core.faderGain()));
      highest = std::max(highest, double(rig.core.faderGain()));
    }
  });
  ASSERT_GT(firstSwitch, 0);
  EXPECT_GT(rig.owner.switchCount(), 1900);  // one per tick
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(highest, 3.1e-5);
  EXPECT_LT(peak(out.l, size_t(firstSwitch), to), 1e-4);
  // Faded back in within 25 ms of the last request (the last state has the
  // first threshold again, so the level is the one before).
  EXPECT_EQ(rig.owner.live(kThresholdM), kParamSpecs[kThresholdM].defaultValue);
  const double before = peak(out.l, from - 2205, from);
  EXPECT_NEAR(peak(out.l, to + size_t(rate * 0.025), to + size_t(rate * 0.1)) / before, 1.0, 0.05);
}

TYPED_TEST(ChainTest, ParametersArePolledThroughTheChangeFlag) {
  ChainRig<TypeParam> rig(44100);
  const Signal in = sine(44100, 17640, 441, 0.5, 441, 0.5);
  rig.render(in, 512);
  EXPECT_FALSE(rig.owner.changedFlag());
  const double level = peak(rig.render(in, 512).l, 13230, 17640);
  // A live value changed without the flag is not seen...
  rig.owner.set(kOutGain, -20);
  rig.owner.clearParamsChanged();
  EXPECT_NEAR(peak(rig.render(in, 512).l, 13230, 17640), level, 1e-4);
  // ...until the flag is raised.
  rig.owner.set(kOutGain, -20);
  EXPECT_NEAR(peak(rig.render(in, 512).l, 13230, 17640), level * 0.1, 1e-4);
}

TYPED_TEST(ChainTest, MidSideAndLeftRightCompressDifferentSignals) {
  const double rate = 44100;
  // Only the second compressor works: S in mid/side mode, right in L/R mode.
  auto run = [&](bool midSide, double gainL, double gainR) {
    ChainRig<TypeParam> rig(rate);
    rig.owner.set(kMSMode, midSide ? 1 : 0);
    rig.owner.set(kThresholdS, -40);
    rig.owner.set(kRatioS, 0.45);
    const Signal in = sine(rate, 22050, 500, gainL, 500, gainR);
    const Stereo out = rig.render(in, 512);
    return std::pair{rms(out.l, 11025, 22050) / rms(in.ch[0], 11025, 22050),
                     rms(out.r, 11025, 22050) / rms(in.ch[1], 11025, 22050)};
  };
  const double unity = std::pow(10.0, -0.2 / 20);
  // Mid/side, mono input: S is silent, nothing is compressed.
  auto [ml, mr] = run(true, 0.5, 0.5);
  EXPECT_NEAR(ml, unity, 0.01);
  EXPECT_NEAR(mr, unity, 0.01);
  // Mid/side, anti-phase input: all of it is S and is compressed.
  auto [al, ar] = run(true, 0.5, -0.5);
  EXPECT_LT(al, 0.5 * unity);
  EXPECT_NEAR(al, ar, 1e-3);
  // Left/right: the right channel alone is compressed.
  auto [ll, lr] = run(false, 0.5, 0.5);
  EXPECT_NEAR(ll, unity, 0.01);
  EXPECT_LT(lr, 0.5 * unity);
}

TYPED_TEST(ChainTest, ExternalKeyNeedsSideChainInputs) {
  const double rate = 44100;
  auto compressed = [&](int inputs, double keyLevel) {
    ChainRig<TypeParam> rig(rate, inputs);
    rig.owner.set(kMSMode, 0);
    rig.owner.set(kSourceM, 1);
    rig.owner.set(kThresholdM, -20);
    rig.owner.set(kRatioM, 0.5);
    Signal in = sine(rate, 22050, 300, 0.05, 300, 0.05);  // quiet: below threshold
    for (size_t i = 0; i < in.frames(); ++i) in.ch[2][i] = keyLevel * std::sin(2 * M_PI * 200 * double(i) / rate);
    const Stereo out = rig.render(in, 256);
    EXPECT_EQ(rig.core.externalKeyM(), inputs > 2);
    return std::pair{rms(out.l, 11025, 22050) / rms(in.ch[0], 11025, 22050),
                     rms(out.r, 11025, 22050) / rms(in.ch[1], 11025, 22050)};
  };
  const double unity = std::pow(10.0, -0.2 / 20);
  auto [l4, r4] = compressed(4, 0.9);  // loud key on the side chain
  EXPECT_LT(l4, 0.5);
  EXPECT_NEAR(r4, unity, 0.01);  // the right channel has its own key
  auto [l2, r2] = compressed(2, 0.9);  // no side-chain inputs: internal key
  EXPECT_NEAR(l2, unity, 0.01);
  EXPECT_NEAR(r2, unity, 0.01);
  auto [lq, rq] = compressed(4, 0.0);  // silent side chain
  EXPECT_NEAR(lq, unity, 0.01);
  (void)rq;
}

TYPED_TEST(ChainTest, LimiterHoldsItsCeiling) {
  const double rate = 48000;
  const double ceiling = std::pow(10.0, -0.005);
  for (int type : {0, 1})
    for (double release : {0.0, 10.0, 60.0}) {
      ChainRig<TypeParam> rig(rate);
      rig.owner.set(kInGain, 20);
      rig.owner.set(kOutGain, 20);
      rig.owner.set(kLimType, type);
      rig.owner.set(kLimRelease, release);
      Signal in = programMaterial(rate, 1.5, 3);
      for (size_t i = 30000; i < in.frames(); i += 9000) in.ch[0][i] = 2.0;  // single spikes
      const Stereo out = rig.render(in, 512);
      const double p = std::max(peak(out.l, 480, out.l.size()), peak(out.r, 480, out.r.size()));
      EXPECT_LE(p, ceiling * (1 + 1e-5)) << "type " << type << " release " << release;
      EXPECT_GT(p, ceiling * 0.9) << "type " << type << " release " << release;
    }
}

TYPED_TEST(ChainTest, MetersFollowTheirBallistics) {
  const double rate = 44100;
  ChainRig<TypeParam> rig(rate);
  rig.owner.setMeterMode(0);
  std::vector<double> inLevel, inMax, keyLevel, outLevel;
  rig.owner.onMeters = [&](const VLMeterArray& lv, const VLMeterArray& mx, const VLMeterArray&) {
    inLevel.push_back(lv[0][0][0]);
    inMax.push_back(mx[0][0][0]);
    keyLevel.push_back(lv[0][1][1]);
    outLevel.push_back(lv[2][2][0]);
  };
  Signal in(44100);
  for (size_t i = 0; i < in.frames(); ++i) in.ch[0][i] = in.ch[1][i] = 0.5;  // steady DC
  rig.render(in, 300);
  ASSERT_GT(inLevel.size(), 900u);
  // Tick 0 sees nothing yet; from tick 1 on the peak is 0.5 every period.
  double want = 0;
  for (size_t k = 1; k < 40; ++k) {
    EXPECT_EQ(inMax[k], 0.5) << k;
    want = 0.3 * 0.5 + 0.7 * want;
    EXPECT_NEAR(inLevel[k], want, 1e-6) << k;
  }
  // S of a mono input, and a view that is not shown: at rest.
  EXPECT_LT(keyLevel.back(), 1e-6);
  EXPECT_LT(outLevel.back(), 1e-12);
}

TYPED_TEST(ChainTest, GainMetersFallFastAndRecoverSlowly) {
  const double rate = 44100;
  ChainRig<TypeParam> rig(rate);
  rig.owner.setMeterMode(1);
  rig.owner.set(kThresholdM, -30);
  rig.owner.set(kRatioM, 0.7);
  rig.owner.set(kReleaseM, 0);
  std::vector<double> level, minimum;
  rig.owner.onMeters = [&](const VLMeterArray& lv, const VLMeterArray&, const VLMeterArray& mn) {
    level.push_back(lv[1][1][0]);
    minimum.push_back(mn[1][1][0]);
  };
  Signal in = sine(rate, 44100, 200, 0.7, 200, 0.7);
  for (size_t i = 22050; i < in.frames(); ++i) in.ch[0][i] = in.ch[1][i] = 0;
  rig.render(in, 128);
  // Compressing: the smoothed gain settles near the per-period minima.
  const size_t loud = 400;
  EXPECT_LT(minimum[loud], 0.5);
  EXPECT_NEAR(level[loud], minimum[loud], 0.05);
  // Silent and fully released: p = 1 each tick and the meter recovers by 1%
  // of the remaining distance per tick.
  for (size_t k = 700; k < 720; ++k) {
    ASSERT_EQ(minimum[k], 1.0) << k;
    EXPECT_NEAR((1 - level[k + 1]) / (1 - level[k]), 0.99, 1e-4) << k;
  }
}

TYPED_TEST(ChainTest, FadeOutAndInActOnTheLimiterOutput) {
  ChainRig<TypeParam> rig(44100);
  const Signal in = sine(44100, 44100, 441, 0.5, 441, 0.5);
  const Stereo out = rig.render(in, 441, [&](size_t pos) {
    if (pos == 11025) rig.core.doFadeOut();
    if (pos == 22050) {
      rig.core.doFadeIn();
      rig.owner.set(kOutAttenuation, 0);  // the plug-in's notice raises the flag
    }
  });
  EXPECT_LT(peak(out.l, 11025 + 441 * 8, 22050), 1e-4);
  EXPECT_NEAR(peak(out.l, 33075, 44100), peak(out.l, 5000, 11025), 1e-3);
  EXPECT_LT(maxStep(out.l, 100, out.l.size()), 0.045);
}

TYPED_TEST(ChainTest, EmptyBlocksRunNoTick) {
  ChainRig<TypeParam> rig(44100);
  TypeParam* none[4] = {nullptr, nullptr, nullptr, nullptr};
  rig.core.Process(none, none, 0);
  EXPECT_EQ(rig.owner.meterCalls(), 0);
  const Signal in = sine(44100, 10, 441, 0.5, 441, 0.5);
  rig.render(in, 10);
  EXPECT_EQ(rig.owner.meterCalls(), 1);
  EXPECT_EQ(rig.owner.lastPeriod(), 44);
  rig.render(in, 10);
  EXPECT_EQ(rig.owner.meterCalls(), 1);
  EXPECT_NEAR(double(rig.core.tickCounter()), 20.0, 1e-5);
}

TYPED_TEST(ChainTest, NothingAllocatesWhileProcessing) {
  ChainRig<TypeParam> rig(44100);
  compressHard(rig.owner);
  const Signal in = programMaterial(44100, 1.0);
  // Buffers and signals are made first; only Process runs while counting.
  std::vector<TypeParam> buf[6];
  for (auto& b : buf) b.resize(in.frames());
  for (int c = 0; c < 4; ++c)
    for (size_t i = 0; i < in.frames(); ++i) buf[c][i] = TypeParam(in.ch[size_t(c)][i]);
  TypeParam* ins[4] = {buf[0].data(), buf[1].data(), buf[2].data(), buf[3].data()};
  TypeParam* outs[2] = {buf[4].data(), buf[5].data()};
  gAllocations = 0;
  gCountAllocations = true;
  const int block = 300;
  for (size_t pos = 0, k = 0; pos + block <= in.frames(); pos += block, ++k) {
    TypeParam* bi[4] = {ins[0] + pos, ins[1] + pos, ins[2] + pos, ins[3] + pos};
    TypeParam* bo[2] = {outs[0] + pos, outs[1] + pos};
    if (k % 20 == 5) rig.owner.set(kBypass, k % 40 == 5);
    if (k % 30 == 7) rig.owner.set(kSoloM, k % 60 == 7);
    if (k % 25 == 3) rig.owner.set(kLimType, k % 50 == 3);
    if (k % 50 == 11) {
      rig.owner.stage(kThresholdS, -10);
      rig.core.pendingPresetSwitch = true;
    }
    rig.owner.setMeterMode(int(k % 3));
    rig.core.Process(bi, bo, block);
  }
  gCountAllocations = false;
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_GT(rig.owner.switchCount(), 0);
}

TYPED_TEST(ChainTest, FiniteOutputAtEveryParameterExtreme) {
  const double rate = 44100;
  const size_t n = 2205;
  std::vector<Signal> signals;
  {
    Signal square(n), dc(n), tiny(n), loud(n);
    for (size_t i = 0; i < n; ++i) {
      square.ch[0][i] = square.ch[2][i] = (i / 20) % 2 ? 1.0 : -1.0;
      square.ch[1][i] = square.ch[3][i] = (i / 33) % 2 ? -1.0 : 1.0;
      for (int c = 0; c < 4; ++c) {
        dc.ch[size_t(c)][i] = 1.0;
        tiny.ch[size_t(c)][i] = 1e-30;
        loud.ch[size_t(c)][i] = (i % 7 < 3 ? 1e6 : -1e6);
      }
    }
    signals = {square, dc, tiny, loud};
  }
  auto check = [&](const char* what, const std::function<void(TestOwner&)>& setup) {
    for (const Signal& s : signals) {
      ChainRig<TypeParam> rig(rate);
      setup(rig.owner);
      rig.owner.set(kLimOn, rig.owner.live(kLimOn));  // raise the flag
      const Stereo out = rig.render(s, 441);
      for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << what << " sample " << i;
    }
  };
  for (int p = 0; p < kNumParams; ++p) {
    const auto& spec = kParamSpecs[p];
    const double lo = spec.kind == VLParamKind::Double ? spec.minValue : 0.0;
    const double hi = spec.kind == VLParamKind::Double ? spec.maxValue : 1.0;
    for (double v : {lo, hi}) {
      const std::string what = std::string(spec.name) + " = " + std::to_string(v);
      check(what.c_str(), [&](TestOwner& o) {
        o.set(kSourceM, 1);
        o.set(kSourceS, 1);
        o.set(p, v);
      });
    }
  }
  check("all at minimum", [](TestOwner& o) {
    for (int p = 0; p < kNumParams; ++p) o.set(p, -1e9);
  });
  check("all at maximum", [](TestOwner& o) {
    for (int p = 0; p < kNumParams; ++p) o.set(p, 1e9);
  });
  check("all at maximum but bypass and solo", [](TestOwner& o) {
    for (int p = 0; p < kNumParams; ++p) o.set(p, 1e9);
    o.set(kBypass, 0);
    o.set(kSoloM, 0);
    o.set(kSoloS, 0);
  });
}

TEST(ChainPrecision, FloatAndDoubleChainsAgree) {
  const double rate = 44100;
  const Signal in = programMaterial(rate, 3.0);
  ChainRig<float> f(rate);
  ChainRig<double> d(rate);
  for (TestOwner* o : {&f.owner, &d.owner}) {
    compressHard(*o);
    o->set(kSourceS, 1);
  }
  const Stereo a = f.render(in, 512);
  const Stereo b = d.render(in, 512);
  double worst = 0, err = 0, sig = 0;
  for (size_t i = 0; i < a.l.size(); ++i)
    for (auto [x, y] : {std::pair{a.l[i], b.l[i]}, std::pair{a.r[i], b.r[i]}}) {
      worst = std::max(worst, std::abs(x - y));
      err += (x - y) * (x - y);
      sig += y * y;
    }
  // Within single-precision accuracy of the compressors' level detection:
  // an error 70 dB below the signal, no sample off by more than 1e-3.
  EXPECT_LT(worst, 1e-3);
  EXPECT_LT(10 * std::log10(err / sig), -70.0);
  std::printf("float vs double: worst %.3g, error %.1f dB\n", worst, 10 * std::log10(err / sig));
}

}  // namespace

namespace {

// Runs past the next tick so the chain takes the owner's values.
void applySettings(ChainRig<double>& rig) {
  const Signal in(64);
  rig.render(in, 64);
}

TEST(ChainMapping, Defaults) {
  ChainRig<double> rig(44100);
  applySettings(rig);
  auto& c = rig.core;
  EXPECT_TRUE(c.midSideMode());
  EXPECT_EQ(c.sidechainMixM.mGain.target, 1.0);
  EXPECT_EQ(c.sidechainMixM.sGain.target, 0.0);
  EXPECT_EQ(c.sidechainMixS.mGain.target, 0.0);
  EXPECT_EQ(c.sidechainMixS.sGain.target, 1.0);
  EXPECT_TRUE(c.sidechainFilterM.lpEnabled);
  EXPECT_EQ(c.sidechainFilterM.cutoffLP.target, 22050.0);
  EXPECT_EQ(c.sidechainFilterS.cutoffHPEffective.target, 0.0);  // used as 0.1 Hz
  EXPECT_EQ(c.sidechainFilterS.filters[0].frequency, 0.1);
  EXPECT_TRUE(c.limiters.rms);
  EXPECT_TRUE(c.limiters.lookaheadLimiter.on);
  EXPECT_TRUE(c.limiters.lookaheadLimiter.clipMode);
  EXPECT_FALSE(c.limiters.peakLimiter.on);
  EXPECT_NEAR(c.limiters.lookaheadLimiter.ceiling.target, std::pow(10.0, -0.1 / 20), 1e-12);
  EXPECT_EQ(c.limiters.lookahead.length, 32);
  EXPECT_NEAR(c.rotator.amount.target, 1e-6, 1e-18);
  EXPECT_EQ(c.inputStage.autoGain, 0.0);
  EXPECT_TRUE(c.tube.enabled);
  EXPECT_NEAR(c.tube.drive.target, 0.7, 1e-12);
  EXPECT_EQ(c.outputMix.mix.target, 1.0);
}

TEST(ChainMapping, BlendOfTheTwoCompressors) {
  {  // Output mix all M: only the M settings count.
    ChainRig<double> rig(44100);
    rig.owner.set(kMSMix, -100);
    rig.owner.set(kThresholdM, -40);
    rig.owner.set(kRatioM, 0.5);
    applySettings(rig);
    auto& c = rig.core;
    EXPECT_EQ(c.outputMatrix.sGain.target, 0.0);
    EXPECT_EQ(c.outputMatrix.mGain.target, 1.0);
    EXPECT_NEAR(c.rotator.amount.target, 0.44 + 1e-6, 1e-12);  // thrMin -40, knob 0.5
    // thrMix -30 and ratio 10 (negative stored ratio): the full -3 dB.
    EXPECT_NEAR(c.inputStage.autoGain, -3.0, 1e-12);
    EXPECT_EQ(c.outputMix.balanceL.target, 1.0);
    EXPECT_EQ(c.outputMix.balanceR.target, 0.0);
  }
  {  // Both weights 1: ratio knobs 0.75 and 0.2 give ratios 10 and 1/0.6.
    ChainRig<double> rig(44100);
    rig.owner.set(kRatioM, 0.75);
    rig.owner.set(kRatioS, 0.2);
    rig.owner.set(kThresholdM, -30);
    rig.owner.set(kThresholdS, -30);
    applySettings(rig);
    auto& c = rig.core;
    EXPECT_NEAR(c.compressorM.ratio, -3.25, 1e-12);
    EXPECT_NEAR(c.compressorS.ratio, 1 / 0.6, 1e-12);
    // Automatic attenuation scaled by ratioEff = 1.667 at thrMix -30.
    EXPECT_NEAR(c.inputStage.autoGain, -3.0 * (1 / 0.6 - 1) / 9, 1e-12);
  }
}

TEST(ChainMapping, InputGainDrivesStagesAndTube) {
  const struct {
    double gainDb, input, dry, tubeLevel;
  } cases[] = {
      {6, std::pow(10.0, 0.3), 1.0, 4.5},
      {-6, std::pow(10.0, -0.3), std::pow(10.0, -0.3), 0.0},
  };
  for (const auto& k : cases) {
    ChainRig<double> rig(44100);
    rig.owner.set(kInGain, k.gainDb);
    applySettings(rig);
    auto& c = rig.core;
    EXPECT_NEAR(c.inputStage.gain.target, k.input, 1e-12);  // thrMix 0: no attenuation
    EXPECT_NEAR(c.dryStage.gain.target, k.dry, 1e-12);
    EXPECT_NEAR(c.sidechainStage.gain.target, k.dry, 1e-12);
    EXPECT_NEAR(c.tube.drive.target, 0.7 / std::pow(10.0, k.tubeLevel / 20), 1e-12);
  }
}

TEST(ChainMapping, LimiterTypeSwitchKeepsTheOtherLimitersState) {
  ChainRig<double> rig(44100);
  rig.owner.set(kLimType, 0);
  rig.owner.set(kLimRelease, 50);
  Signal loud = sine(44100, 4410, 100, 1.5, 100, 1.5);
  rig.render(loud, 441);
  const double held = rig.core.limiters.peakLimiter.heldPeak;
  EXPECT_GT(held, 1.0);
  EXPECT_FALSE(rig.core.limiters.peakLimiter.clipMode);
  rig.owner.set(kLimType, 1);
  applySettings(rig);
  EXPECT_FALSE(rig.core.limiters.peakLimiter.on);
  EXPECT_TRUE(rig.core.limiters.lookaheadLimiter.on);
  EXPECT_EQ(rig.core.limiters.lookaheadLimiter.window, 32);
  // Switched off, the peak limiter keeps what it held.
  const double kept = rig.core.limiters.peakLimiter.heldPeak;
  EXPECT_GT(kept, 0.9 * held);
  rig.render(loud, 441);
  EXPECT_EQ(rig.core.limiters.peakLimiter.heldPeak, kept);
}

TEST(ChainMapping, SoloTakesTheSetCutoffsAndDisablesTheTube) {
  ChainRig<double> rig(44100);
  for (int p : {kThresholdM, kThresholdS}) rig.owner.set(p, -40);
  for (int p : {kRatioM, kRatioS}) rig.owner.set(p, 0.5);
  rig.owner.set(kHPCutoffM, 20);
  rig.render(Signal(4410), 441);
  EXPECT_EQ(rig.core.sidechainFilterM.cutoffHPEffective.target, 74.0);  // automatic cutoff
  rig.owner.set(kSoloM, 1);
  rig.render(Signal(4410), 441);
  EXPECT_TRUE(rig.core.soloMLatched());
  EXPECT_FALSE(rig.core.tube.enabled);
  EXPECT_EQ(rig.core.sidechainFilterM.cutoffHPEffective.target, 20.0);
  rig.owner.set(kSCFilterM, 0);
  rig.render(Signal(441), 441);
  EXPECT_EQ(rig.core.sidechainFilterM.cutoffHPEffective.target, 0.0);
  EXPECT_FALSE(rig.core.sidechainFilterM.lpEnabled);
  rig.owner.set(kSoloM, 0);
  rig.render(Signal(4410), 441);
  EXPECT_TRUE(rig.core.tube.enabled);
  EXPECT_EQ(rig.core.sidechainFilterM.cutoffHPEffective.target, 74.0);
}

TEST(ChainMapping, SampleRateChangeMovesLatencyAndTickPeriod) {
  ChainRig<double> rig(44100);
  applySettings(rig);
  rig.owner.setSampleRate(96000);
  rig.core.setSampleRate(96000);
  rig.core.Reset(true);
  rig.owner.set(kLimOn, 1);
  applySettings(rig);
  EXPECT_EQ(rig.core.limiters.lookahead.length, 70);
  EXPECT_EQ(rig.core.limiters.lookaheadLimiter.window, 70);
  EXPECT_EQ(rig.core.controlPeriod(), 96.0);
  // An impulse now comes out 70 samples later.
  Signal in(4800);
  in.ch[0][1000] = 0.5;
  const Stereo out = rig.render(in, 128);
  EXPECT_EQ(argmaxAbs(out.l), 1070u);
}

}  // namespace
