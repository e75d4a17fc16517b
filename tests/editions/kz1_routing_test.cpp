#include <gtest/gtest.h>

#include <cstring>

#include "KZ1_Core.h"
#include "edition_rig.h"

using namespace editions_test;
using namespace kz1;

namespace {

template <typename T>
class KZ1RoutingTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(KZ1RoutingTest, SampleTypes);

struct Config {
  const char* name;
  int inputs, outputs;
};
// Every channel configuration the KZ-1 offers.
const Config kConfigs[] = {{"1-1", 1, 1}, {"1-2", 1, 2}, {"2-1", 2, 1},
                           {"3-1", 3, 1}, {"2-2", 2, 2}, {"4-2", 4, 2}};

constexpr int kBlock = 256;

// Parameter moves during a run, the same for every layout: hard
// compression, then the external key, bypass on and off, solo on and off.
void automate(EditionOwner& o, size_t pos, double rate) {
  const double t = double(pos) / rate;
  auto at = [&](double when) { return t <= when && when < t + kBlock / rate; };
  if (pos == 0) {
    o.set(kInGain, 10);
    o.set(kThreshold, -32);
    o.set(kRatio, 0.65);
    o.set(kAttack, 15);
    o.set(kLimRelease, 30);
    o.set(kOutGain, 5);
    o.set(kDryWet, 70);
  }
  if (at(0.3)) o.set(kSource, 1);
  if (at(0.5)) o.set(kBypass, 1);
  if (at(0.7)) o.set(kBypass, 0);
  if (at(0.9)) o.set(kSolo, 1);
  if (at(1.1)) o.set(kSolo, 0);
}

// The signal a layout's chain must see once its routing is applied: an
// unconnected input 1 repeats input 0, an unconnected key input 3 repeats
// key input 2, an unconnected key input 2 is silence.
Audio routed(const Audio& in, int inputs) {
  Audio a = in;
  if (inputs < 2) a.ch[1] = a.ch[0];
  if (inputs < 3) std::fill(a.ch[2].begin(), a.ch[2].end(), 0.0);
  if (inputs < 4) a.ch[3] = a.ch[2];
  return a;
}

template <typename T>
bool sameBits(double a, double b) {
  const T x = T(a), y = T(b);
  return std::memcmp(&x, &y, sizeof(T)) == 0;
}

}  // namespace

// Each configuration on in-place buffers gives what the stereo chain gives
// for the routed signal on separate buffers: both outputs the same where
// there are two, the mean of the two results where there is one.
TYPED_TEST(KZ1RoutingTest, EveryConfigurationInPlaceMatchesTheRoutedStereoChain) {
  using T = TypeParam;
  const double rate = 44100;
  const Audio in = material(rate, 1.3);
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.name);
    Rig<KZ1_Core<T>> ref(kParamSpecs, kNumParams, rate);
    int refChannels = 0;
    const std::vector<double> expected =
        render(ref.core, routed(in, c.inputs), Layout{}, kBlock, refChannels,
               [&](size_t pos) { automate(ref.owner, pos, rate); });

    Rig<KZ1_Core<T>> rig(kParamSpecs, kNumParams, rate);
    rig.owner.connect(c.inputs, c.outputs);
    int channels = 0;
    const std::vector<double> out = render(rig.core, in, Layout{c.inputs, c.outputs, true}, kBlock, channels,
                                           [&](size_t pos) { automate(rig.owner, pos, rate); });

    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < in.frames(); ++i) {
      const double l = expected[2 * i], r = expected[2 * i + 1];
      bool ok;
      if (c.outputs == 2) {
        ok = sameBits<T>(out[2 * i], l) && sameBits<T>(out[2 * i + 1], r);
        if (c.inputs == 1) ok = ok && out[2 * i] == out[2 * i + 1];
      } else {
        ok = sameBits<T>(out[i], double((T(l) + T(r)) * T(0.5)));
      }
      if (!ok && mismatches++ == 0) first = i;
    }
    EXPECT_EQ(mismatches, 0u) << "first at sample " << first;
  }
}

// A mono chain ("1-1") gives the left result of the stereo chain fed the
// same signal on both inputs, and the two stereo results are equal.
TYPED_TEST(KZ1RoutingTest, MonoIsTheLeftOfTheDualMonoStereoChain) {
  using T = TypeParam;
  const double rate = 48000;
  Audio in = material(rate, 0.6, 11);
  in.ch[1] = in.ch[0];
  // Keys silent, as on a mono host's unconnected key inputs.
  std::fill(in.ch[2].begin(), in.ch[2].end(), 0.0);
  in.ch[3] = in.ch[2];
  Rig<KZ1_Core<T>> stereo(kParamSpecs, kNumParams, rate);
  Rig<KZ1_Core<T>> mono(kParamSpecs, kNumParams, rate);
  mono.owner.connect(1, 1);
  int sc = 0, mc = 0;
  auto setup = [&](EditionOwner& o) {
    return [&o, rate](size_t pos) { automate(o, pos, rate); };
  };
  const auto s = render(stereo.core, in, Layout{}, kBlock, sc, setup(stereo.owner));
  const auto m = render(mono.core, in, Layout{1, 1, true}, kBlock, mc, setup(mono.owner));
  double peak = 0;
  for (size_t i = 0; i < in.frames(); ++i) {
    ASSERT_EQ(s[2 * i], s[2 * i + 1]) << i;
    ASSERT_EQ(m[i], s[2 * i]) << i;
    peak = std::max(peak, std::abs(m[i]));
  }
  EXPECT_GT(peak, 0.1);
}

// The fade before a bypass or solo switch ends below 0.01 of full gain,
// and the bypassed output is the input itself, undelayed.
TYPED_TEST(KZ1RoutingTest, BypassSwitchesInTheFadeAndPassesTheInput) {
  using T = TypeParam;
  const double rate = 44100;
  Audio in{static_cast<size_t>(rate)};
  for (size_t i = 0; i < in.frames(); ++i) in.ch[0][i] = in.ch[1][i] = 0.5;
  Rig<KZ1_Core<T>> rig(kParamSpecs, kNumParams, rate);
  rig.owner.connect(2, 2);
  bool bypassedEarly = false;
  int ch = 0;
  const auto out = render(rig.core, in, Layout{2, 2, true}, 64, ch, [&](size_t pos) {
    if (pos == 64 * 100) rig.owner.set(kBypass, 1);
    if (pos < 64 * 100 && rig.core.bypassLatched()) bypassedEarly = true;
  });
  EXPECT_FALSE(bypassedEarly);
  EXPECT_TRUE(rig.core.bypassLatched());
  // Find the switch: the first sample from which the output is the input
  // times the fader, undelayed. Before it the output had fallen below 0.01.
  double lowest = 1;
  for (size_t i = 64 * 100; i < 64 * 100 + 2000; ++i) lowest = std::min(lowest, std::abs(out[2 * i]));
  EXPECT_LT(lowest, 0.5 * 0.01);
  EXPECT_NEAR(out[2 * (in.frames() - 1)], 0.5, 1e-4);
}
