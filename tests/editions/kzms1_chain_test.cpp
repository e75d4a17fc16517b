/*
 * Runs the KZMS1 processing chain, in float and in double, through checks of its look-ahead delay,
 * its independence from the host's block size, its solo key, its output matrix, its bypass fade, a
 * pending preset switch, its meters and its allocations. Each test builds a fresh Rig from the
 * edition's parameter specs and renders audio through render, whose per-block callback moves
 * parameters at chosen sample positions. Results come back interleaved, two channels per frame. A
 * replaced global operator new counts allocations, but only while gCountAllocations is set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "KZ1_Core.h"
#include "KZMS1_Core.h"
#include "edition_rig.h"

// Counts heap allocations while armed, to prove that processing allocates
// nothing.
namespace {
// Set only around the Process calls in ProcessingAllocatesNothing, so allocations made while
// building rigs, buffers or test output are not counted.
std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces operator new for the whole test program. A zero-size request is sent to malloc as one
// byte, because malloc(0) may return null, and null here would throw bad_alloc.
void* operator new(std::size_t n) {
  if (gCountAllocations.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete must release it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace editions_test;

namespace {

template <typename T>
class KZMS1ChainTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(KZMS1ChainTest, SampleTypes);

template <typename T>
using MS1 = Rig<KZMS1_Core<T>>;

template <typename T>
MS1<T> makeKZMS1(double rate = 44100) {
  return MS1<T>(kzms1::kParamSpecs, kzms1::kNumParams, rate);
}

// Drives the compressor and limiter hard and moves the key and output mid/side mixes and the side
// pan, each value in its parameter's own units.
void compressHard(EditionOwner& o) {
  o.set(kzms1::kInGain, 12);
  o.set(kzms1::kThreshold, -30);
  o.set(kzms1::kRatio, 0.6);
  o.set(kzms1::kAttack, 20);
  o.set(kzms1::kLimRelease, 40);
  o.set(kzms1::kOutGain, 6);
  o.set(kzms1::kSCMSMix, 30);
  o.set(kzms1::kMSMix, -20);
  o.set(kzms1::kSPan, 40);
}

// Largest absolute sample of channel c over frames [from, to); with channels 2 and c 1, frame 10
// is read at v[21].
double peakOf(const std::vector<double>& v, int channels, int c, size_t from, size_t to) {
  double p = 0;
  for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(v[i * size_t(channels) + size_t(c)]));
  return p;
}

}  // namespace

TYPED_TEST(KZMS1ChainTest, ImpulseComesOutAfterTheLookAhead) {
  // Look-ahead delay in samples for each rate: an impulse at frame 1000 must peak at 1032 at 44100
  // Hz. Its level is 0.5 lowered by 0.2 dB, about 0.4886.
  for (auto [rate, latency] : {std::pair{44100.0, 32}, {48000.0, 35}, {96000.0, 70}}) {
    Rig<KZMS1_Core<TypeParam>> rig(kzms1::kParamSpecs, kzms1::kNumParams, rate);
    Audio in(size_t(rate / 10));
    in.ch[0][1000] = in.ch[1][1000] = 0.5;
    int ch = 0;
    const auto out = render(rig.core, in, Layout{}, 256, ch);
    size_t best = 0;
    // The comparison is strictly greater, so the first of several equal peaks wins.
    for (size_t i = 0; i < in.frames(); ++i)
      if (std::abs(out[2 * i]) > std::abs(out[2 * best])) best = i;
    EXPECT_EQ(best, 1000u + size_t(latency)) << rate;
    EXPECT_NEAR(out[2 * best], 0.5 * std::pow(10.0, -0.2 / 20), 1e-3) << rate;
  }
}

TYPED_TEST(KZMS1ChainTest, OutputDoesNotDependOnTheHostBlockSize) {
  const double rate = 44100;
  const Audio in = material(rate, 0.8);
  std::vector<double> first;
  // Each block size gets a fresh rig, so no state carries over from one run to the next. Every
  // later run must equal the 4096 run exactly, including blocks of 1 and 37 frames that split the
  // material unevenly.
  for (int block : {4096, 512, 441, 64, 1, 37}) {
    Rig<KZMS1_Core<TypeParam>> rig(kzms1::kParamSpecs, kzms1::kNumParams, rate);
    int ch = 0;
    const auto out = render(rig.core, in, Layout{}, block, ch, [&](size_t pos) {
      if (pos == 0) compressHard(rig.owner);
    });
    if (first.empty())
      first = out;
    else
      ASSERT_EQ(out, first) << block;
  }
  // first.size() / 2 is the number of frames; the check makes sure the runs compared are not
  // silence.
  EXPECT_GT(peakOf(first, 2, 0, 0, first.size() / 2), 0.1);
}

// In solo the outputs carry the compressor's keys: the filtered key
// weighted between mid and side. At 0 % they are the filtered key itself
// (the KZ-1's solo output), at -100 % its mid, at +100 % its side.
TYPED_TEST(KZMS1ChainTest, SoloCarriesTheMidSideWeightedKey) {
  using T = TypeParam;
  const double rate = 44100;
  const Audio in = material(rate, 0.5, 5);
  // The KZ1 in solo gives the filtered key that the KZMS1 must weight.
  Rig<KZ1_Core<T>> plain(kz1::kParamSpecs, kz1::kNumParams, rate);
  int ch = 0;
  const auto key = render(plain.core, in, Layout{}, 512, ch, [&](size_t pos) {
    if (pos == 0) plain.owner.set(kz1::kSolo, 1);
  });
  const size_t from = size_t(0.2 * rate);
  // A 4-byte sample type is float, which gets the looser tolerance.
  const double tol = sizeof(T) == 4 ? 1e-5 : 1e-12;
  for (double mix : {0.0, -100.0, 100.0}) {
    auto rig = makeKZMS1<T>(rate);
    const auto out = render(rig.core, in, Layout{}, 512, ch, [&](size_t pos) {
      if (pos == 0) {
        rig.owner.set(kzms1::kSolo, 1);
        rig.owner.set(kzms1::kSCMSMix, mix);
      }
    });
    ASSERT_TRUE(rig.core.soloLatched());
    for (size_t i = from; i < in.frames(); ++i) {
      const double l = key[2 * i], r = key[2 * i + 1];
      // Worked case: with l 0.4 and r 0.2, a mix of -100 gives 0.3 on both outputs, and +100 gives
      // 0.1 on the left and -0.1 on the right.
      const double el = mix == 0 ? l : mix < 0 ? (l + r) / 2 : (l - r) / 2;
      const double er = mix == 0 ? r : mix < 0 ? (l + r) / 2 : -(l - r) / 2;
      ASSERT_NEAR(out[2 * i], el, tol) << mix << " at " << i;
      ASSERT_NEAR(out[2 * i + 1], er, tol) << mix << " at " << i;
    }
  }
}

// "CP - S Pan" +100 takes the side out of the left output, "CP - MS Mix"
// +100 takes the mid out of both.
TYPED_TEST(KZMS1ChainTest, OutputMatrixPansTheSideAndMixesMidAway) {
  using T = TypeParam;
  const double rate = 44100;
  // The side signal has L equal to -R, so its mid is zero; the mid signal has L equal to R, so its
  // side is zero.
  Audio side(size_t(rate / 2)), mid(size_t(rate / 2));
  for (size_t i = 0; i < side.frames(); ++i) {
    const double v = 0.3 * std::sin(2 * M_PI * 500.0 * double(i) / rate);
    side.ch[0][i] = v;
    side.ch[1][i] = -v;
    mid.ch[0][i] = mid.ch[1][i] = v;
  }
  struct Case {
    const Audio* in;
    int param;
    double value;
    double leftPeak, rightPeak;
  };
  // The expected peaks are given before the 0.2 dB loss, which is applied when they are compared.
  const Case cases[] = {
      {&side, kzms1::kSPan, 100, 0.0, 0.3},
      {&side, kzms1::kSPan, -100, 0.3, 0.0},
      {&side, kzms1::kSPan, 0, 0.3, 0.3},
      {&mid, kzms1::kMSMix, 100, 0.0, 0.0},
      {&mid, kzms1::kMSMix, 0, 0.3, 0.3},
  };
  for (const Case& c : cases) {
    auto rig = makeKZMS1<T>(rate);
    int ch = 0;
    const auto out = render(rig.core, *c.in, Layout{}, 256, ch, [&](size_t pos) {
      if (pos == 0) rig.owner.set(c.param, c.value);
    });
    const size_t from = size_t(0.2 * rate), to = c.in->frames();
    // Dry/wet 100 % and no compression: the rotator turns the phase and
    // takes 0.2 dB.
    EXPECT_NEAR(peakOf(out, 2, 0, from, to), c.leftPeak * std::pow(10.0, -0.2 / 20), 0.01) << c.param << " " << c.value;
    EXPECT_NEAR(peakOf(out, 2, 1, from, to), c.rightPeak * std::pow(10.0, -0.2 / 20), 0.01) << c.param << " " << c.value;
  }
}

TYPED_TEST(KZMS1ChainTest, BypassFadesThenPassesTheInputUndelayed) {
  using T = TypeParam;
  const double rate = 44100;
  Audio in{static_cast<size_t>(rate)};
  for (size_t i = 0; i < in.frames(); ++i) in.ch[0][i] = in.ch[1][i] = 0.25;
  auto rig = makeKZMS1<T>(rate);
  int ch = 0;
  bool early = false;
  const auto out = render(rig.core, in, Layout{}, 64, ch, [&](size_t pos) {
    // The request comes at frame 6400, on a block boundary; the latch must not be set in any block
    // before it.
    if (pos == 64 * 100) rig.owner.set(kzms1::kBypass, 1);
    if (pos < 64 * 100 && rig.core.bypassLatched()) early = true;
  });
  EXPECT_FALSE(early);
  EXPECT_TRUE(rig.core.bypassLatched());
  double lowest = 1;
  for (size_t i = 64 * 100; i < 64 * 100 + 3000; ++i) lowest = std::min(lowest, std::abs(out[2 * i]));
  // Within 3000 frames of the request, the output must dip below 0.25 × 3.1e-5, about 7.75e-6.
  EXPECT_LT(lowest, 0.25 * 3.1e-5);
  EXPECT_NEAR(out[2 * (in.frames() - 1)], 0.25, 1e-5);
}

// A preset switch while audio runs happens once, in the fader's silence.
TYPED_TEST(KZMS1ChainTest, PendingPresetSwitchIsAppliedOnceInSilence) {
  using T = TypeParam;
  const double rate = 44100;
  const Audio in = material(rate, 0.5);
  auto rig = makeKZMS1<T>(rate);
  int ch = 0;
  render(rig.core, in, Layout{}, 128, ch, [&](size_t pos) {
    if (pos == 128 * 20) {
      // The staged threshold reaches the chain only when the core carries out the switch. A count
      // of 1 and a cleared flag show it ran exactly once.
      rig.owner.stage(kzms1::kThreshold, -40);
      rig.core.pendingPresetSwitch = true;
    }
  });
  EXPECT_EQ(rig.owner.switchCount(), 1);
  EXPECT_FALSE(rig.core.pendingPresetSwitch.load());
  EXPECT_EQ(rig.owner.chainParamValue(kzms1::kThreshold), -40);
}

TYPED_TEST(KZMS1ChainTest, MetersFollowTheView) {
  using T = TypeParam;
  const double rate = 44100;
  const Audio in = material(rate, 0.3);
  for (int view : {0, 1, 2}) {
    auto rig = makeKZMS1<T>(rate);
    // The view is chosen before rendering, so the whole run meters in that view.
    rig.owner.setMeterMode(view);
    int ch = 0;
    render(rig.core, in, Layout{}, 512, ch, [&](size_t pos) {
      if (pos == 0) compressHard(rig.owner);
    });
    const VLMeterArray& m = rig.owner.levels();
    EXPECT_GT(m[0][0][0], 0.01) << view;  // the input meter runs in every view
    // Outside the input meter, only the chosen view's rows move: view 1's rows fall below 1, and
    // the other views' rows rise above 0.01.
    EXPECT_EQ(m[0][1][0] > 0.01, view == 0) << view;
    EXPECT_EQ(m[1][0][0] < 0.99, view == 1) << view;
    EXPECT_EQ(m[1][1][0] < 0.999, view == 1) << view;
    EXPECT_EQ(m[2][1][0] > 0.01, view == 2) << view;
    for (int v = 0; v < 3; ++v) EXPECT_NEAR(m[v][2][0], v == 1 ? 1.0 : 0.0, 1e-9) << view;  // row 2 rests
  }
}

TYPED_TEST(KZMS1ChainTest, ProcessingAllocatesNothing) {
  using T = TypeParam;
  const double rate = 48000;
  const Audio in = material(rate, 0.3);
  auto a = makeKZMS1<T>(rate);
  Rig<KZ1_Core<T>> b(kz1::kParamSpecs, kz1::kNumParams, rate);
  compressHard(a.owner);
  // Four input buffers (two main, two key) and two output buffers, each holding 0.1 for every
  // frame. Both cores share them and process the whole material in one call.
  std::vector<T> buf[6];
  for (auto& v : buf) v.assign(in.frames(), T(0.1));
  T* ins[4] = {buf[0].data(), buf[1].data(), buf[2].data(), buf[3].data()};
  T* outs[2] = {buf[4].data(), buf[5].data()};
  gCountAllocations = true;
  a.core.Process(ins, outs, int(in.frames()));
  b.core.Process(ins, outs, int(in.frames()));
  // Bypass is set between Process calls, so the bypass path is counted too.
  a.owner.set(kzms1::kBypass, 1);
  a.core.Process(ins, outs, int(in.frames()));
  gCountAllocations = false;
  EXPECT_EQ(gAllocations.load(), 0);
}
