// Rules the three chains share or differ in, with expectations worked out
// from the rules: when a bypass change takes effect, where the key comes
// from, and the dry/wet and gain mapping of the two linked chains.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "KZ1_Core.h"
#include "KZMS1XL_Core.h"
#include "KZMS1_Core.h"
#include "edition_rig.h"

using namespace editions_test;

namespace {

constexpr double kRate = 48000;  // one control tick every 48 samples
constexpr int kTick = 48;

template <typename T>
class LinkedMappingTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LinkedMappingTest, SampleTypes);

// The tick at which the bypass switch takes effect: the first whose fader
// gain has fallen below the chain's silence. The fader's smoother (3500 Hz)
// takes e = exp(-2 pi 3500 / rate) of the remaining gain per tick, so after
// n ticks of fading the gain is e^n.
template <typename Chain>
void checkBypassLatchesAtSilence(const VLParamSpec* specs, int count, int bypass, double silence,
                                 const char* what) {
  Rig<Chain> rig(specs, count, kRate);
  const double e = std::exp(-2 * M_PI * 3500 / kRate);
  int ticks = 0;
  for (double g = 1; g >= silence; g *= e) ++ticks;
  const int changeAt = 10;  // in ticks
  const Audio in(size_t(kTick * (changeAt + 40)));
  std::vector<bool> latched;
  std::vector<double> fader;
  int ch = 0;
  render(rig.core, in, Layout{}, kTick, ch, [&](size_t pos) {
    if (pos == size_t(changeAt * kTick)) rig.owner.set(bypass, 1);
    latched.push_back(rig.core.bypassLatched());
    fader.push_back(double(rig.core.faderGain()));
  });
  // Entry k holds the state before block k, whose first sample is a tick.
  size_t at = 0;
  while (at < latched.size() && !latched[at]) ++at;
  ASSERT_LT(at, latched.size()) << what;
  EXPECT_EQ(int(at) - 1, changeAt + ticks) << what;
  EXPECT_LT(fader[at - 1], silence) << what;
  EXPECT_GE(fader[at - 2], silence) << what;
}

TYPED_TEST(LinkedMappingTest, BypassTakesEffectAtTheFirstSilentTick) {
  using T = TypeParam;
  checkBypassLatchesAtSilence<KZ1_Core<T>>(kz1::kParamSpecs, kz1::kNumParams, kz1::kBypass, 0.01, "KZ-1");
  checkBypassLatchesAtSilence<KZMS1_Core<T>>(kzms1::kParamSpecs, kzms1::kNumParams, kzms1::kBypass, 3.0517578e-05,
                                             "KZMS-1");
  checkBypassLatchesAtSilence<KZMS1XL_Core<T>>(kzms1xl::kParamSpecs, kzms1xl::kNumParams, kzms1xl::kBypass,
                                               3.0517578e-05, "KZMS-1 XL");
}

// A 1 kHz sine on each input channel, scaled per channel.
Audio sines(std::array<double, 4> amp, double seconds = 0.25) {
  Audio a(size_t(kRate * seconds));
  for (size_t i = 0; i < a.frames(); ++i)
    for (int c = 0; c < 4; ++c) a.ch[c][i] = amp[size_t(c)] * std::sin(2 * M_PI * 1000.0 * double(i) / kRate);
  return a;
}

using Settings = std::vector<std::pair<int, double>>;

using Meters = std::array<std::array<std::array<double, 2>, 3>, 3>;

// The largest meter values handed over during the last 0.1 s.
template <typename Chain>
Meters meterPeaks(const VLParamSpec* specs, int count, const Settings& settings, std::array<double, 4> amp,
                        int meterMode, int inputChannels) {
  Rig<Chain> rig(specs, count, kRate);
  for (auto [p, v] : settings) rig.owner.set(p, v);
  rig.owner.setMeterMode(meterMode);
  rig.owner.setInputChannels(inputChannels);
  const Audio in = sines(amp);
  const size_t from = in.frames() - size_t(kRate / 10);
  Meters peaks{};
  int ch = 0;
  render(rig.core, in, Layout{}, kTick, ch, [&](size_t pos) {
    if (pos < from + kTick) return;  // the levels of the block before
    for (int v = 0; v < 3; ++v)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) peaks[v][r][c] = std::max(peaks[v][r][c], rig.owner.levels()[v][r][c]);
  });
  return peaks;
}

// One-pole low-pass at 22050 Hz (the key filter's default) at 1 kHz; its
// high-pass at 0.1 Hz passes 1 kHz within 1e-4.
double keyFilterGain() {
  const double e = std::exp(-2 * M_PI * 22050 / kRate);
  const std::complex<double> z = std::polar(1.0, -2 * M_PI * 1000 / kRate);
  return std::abs((1 - e) / (1.0 - e * z));
}

// "SC - Source" External needs the side-chain inputs: a chain given only two
// input channels keys from the main input.
TYPED_TEST(LinkedMappingTest, ExternalKeyNeedsMoreThanTwoInputs) {
  using T = TypeParam;
  const std::array<double, 4> amp = {0.4, 0.1, 0.3, -0.2};
  const double L = amp[0], R = amp[1], sL = amp[2], sR = amp[3];
  for (int inputs : {4, 2}) {
    const bool external = inputs > 2;
    const double kL = external ? sL : L, kR = external ? sR : R;
    // The KZ-1 shows the two filtered key channels.
    {
      // The meter values are smoothed: compare levels that have settled.
      const Meters p = meterPeaks<KZ1_Core<T>>(kz1::kParamSpecs, kz1::kNumParams, {{kz1::kSource, 1}}, amp,
                                                     0, inputs);
      EXPECT_NEAR(p[0][1][0], std::abs(kL) * keyFilterGain(), 5e-3 * std::abs(kL)) << "KZ-1, inputs " << inputs;
      EXPECT_NEAR(p[0][1][1], std::abs(kR) * keyFilterGain(), 5e-3 * std::abs(kR)) << "KZ-1, inputs " << inputs;
    }
    // The KZMS-1 shows half the mid key and the side key.
    {
      const Meters p = meterPeaks<KZMS1_Core<T>>(kzms1::kParamSpecs, kzms1::kNumParams,
                                                       {{kzms1::kSource, 1}}, amp, 0, inputs);
      const double mid = std::abs(kL + kR) / 2, side = std::abs(kL - kR);
      EXPECT_NEAR(p[0][1][0], mid * keyFilterGain(), 5e-3 * mid) << "KZMS-1, inputs " << inputs;
      EXPECT_NEAR(p[0][1][1], side * keyFilterGain(), 5e-3 * side) << "KZMS-1, inputs " << inputs;
    }
  }
}

}  // namespace
