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

// The rotator at rest at 1 kHz: all-passes of unit gain, the DC blocker and
// -0.2 dB.
double rotatorGain() {
  const double k = 25 / kRate;
  const std::complex<double> z = std::polar(1.0, -2 * M_PI * 1000 / kRate);
  return std::abs(1.0 - k * z / (1.0 - (1 - k) * z)) * std::pow(10.0, -0.2 / 20);
}

double dB(double x) { return std::pow(10.0, x / 20); }

// The output amplitude of each channel over the last 0.1 s.
template <typename Chain>
std::array<double, 2> outputAmplitudes(const VLParamSpec* specs, int count, const Settings& settings,
                                       std::array<double, 4> amp) {
  Rig<Chain> rig(specs, count, kRate);
  for (auto [p, v] : settings) rig.owner.set(p, v);
  const Audio in = sines(amp);
  int ch = 0;
  const auto out = render(rig.core, in, Layout{}, 480, ch);
  const size_t from = in.frames() - size_t(kRate / 10);
  std::array<double, 2> a{};
  for (int c = 0; c < 2; ++c) {
    double sum = 0;
    for (size_t i = from; i < in.frames(); ++i) sum += out[2 * i + size_t(c)] * out[2 * i + size_t(c)];
    a[size_t(c)] = std::sqrt(2 * sum / double(in.frames() - from));
  }
  return a;
}

// With the ratio knob at 0 the compressor passes everything and the rotator
// stands still: the output is the mapping's mix of the input.
struct LinkedMapping {
  double inGain = 0, dryWet = 100, outGain = 0, sPan = 0, msMix = 0;
  // The KZMS-1's output matrix; the KZ-1 has none.
  std::array<double, 2> expected(double L, double R, bool matrix) const {
    const double x = L * dB(inGain), y = R * dB(inGain);
    double l = x, r = y;
    if (matrix) {
      const double m = (100 + msMix) * 0.005, q = (100 + sPan) * 0.005;
      const double gM = std::pow(std::min(1.0, 2 * (1 - m)), 2), gS = std::pow(std::min(1.0, 2 * m), 2);
      const double panL = std::min(1.0, 2 * (1 - q)), panR = std::min(1.0, 2 * q);
      const double M = (x + y) * gM, S = (x - y) * gS;
      l = (M + S * panL) * 0.5;
      r = (M - S * panR) * 0.5;
    }
    const double mix = (dryWet + 100) * 0.005, gain = dB(outGain), dry = inGain > 0 ? 1.0 : dB(inGain);
    return {std::abs(l * mix * gain + L * dry * (1 - mix) * gain) * rotatorGain(),
            std::abs(r * mix * gain + R * dry * (1 - mix) * gain) * rotatorGain()};
  }
};

TYPED_TEST(LinkedMappingTest, OutputMixOfTheLinkedChains) {
  using T = TypeParam;
  const struct {
    const char* what;
    LinkedMapping map;
    double L, R;
  } cases[] = {
      {"Dry/Wet -100: the raw input times the dry stage (-6 dB)", {-6, -100}, 0.4, 0.2},
      {"Dry/Wet -100: a positive input gain leaves the dry path alone", {6, -100}, 0.4, 0.2},
      {"Dry/Wet 0 with CP - Gain on both halves", {-6, 0, 6}, 0.4, 0.2},
      {"Dry/Wet +30, input and output gains", {4, 30, -3}, 0.3, -0.1},
      {"S Pan -100 (KZMS-1)", {0, 100, 0, -100}, 0.4, 0.0},
      {"S Pan +100 (KZMS-1)", {0, 100, 0, 100}, 0.4, 0.0},
      {"S Pan +50 (KZMS-1)", {0, 100, 0, 50}, 0.4, 0.1},
      {"MS Mix -100 (KZMS-1)", {0, 100, 0, 0, -100}, 0.4, 0.2},
      {"MS Mix +60 (KZMS-1)", {0, 100, 0, 0, 60}, 0.4, 0.1},
      {"everything at once (KZMS-1)", {-5, 20, 3, -40, 30}, 0.3, 0.2},
  };
  for (const auto& k : cases) {
    const LinkedMapping& m = k.map;
    const Settings ms1{{kzms1::kInGain, m.inGain},   {kzms1::kDryWet, m.dryWet}, {kzms1::kOutGain, m.outGain},
                       {kzms1::kSPan, m.sPan},       {kzms1::kMSMix, m.msMix}};
    const auto got1 = outputAmplitudes<KZMS1_Core<T>>(kzms1::kParamSpecs, kzms1::kNumParams, ms1, {k.L, k.R, 0, 0});
    const auto want1 = m.expected(k.L, k.R, true);
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(got1[size_t(c)], want1[size_t(c)], 1e-3 * want1[size_t(c)] + 1e-6)
          << "KZMS-1: " << k.what << ", channel " << c;
    if (m.sPan != 0 || m.msMix != 0) continue;
    const Settings kz{{kz1::kInGain, m.inGain}, {kz1::kDryWet, m.dryWet}, {kz1::kOutGain, m.outGain}};
    const auto got = outputAmplitudes<KZ1_Core<T>>(kz1::kParamSpecs, kz1::kNumParams, kz, {k.L, k.R, 0, 0});
    const auto want = m.expected(k.L, k.R, false);
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1e-3 * want[size_t(c)] + 1e-6)
          << "KZ-1: " << k.what << ", channel " << c;
  }
}

// Rotator amount and the key's automatic high-pass from the one
// compressor's threshold and ratio knob.
template <typename Chain>
void checkLinkedTargets(const VLParamSpec* specs, int count, const VLLinkedParamIndex& k, const char* what) {
  const struct {
    double thr, knob, dryWet, hp, lp;
  } cases[] = {
      {-20, 0.6, 100, 0, 22050}, {-50, 0.6, 100, 0, 22050}, {-50, 0.25, 100, 0, 22050}, {-15, 0.25, 0, 10, 22050},
      {-40, 1, -100, 0, 40},     {-40, 0.5, 100, 200, 22050}, {-10, 0.1, 60, 0, 22050},
  };
  for (const auto& c : cases) {
    Rig<Chain> rig(specs, count, kRate);
    rig.owner.set(k.threshold, c.thr);
    rig.owner.set(k.ratio, c.knob);
    rig.owner.set(k.dryWet, c.dryWet);
    rig.owner.set(k.hpCutoff, c.hp);
    rig.owner.set(k.lpCutoff, c.lp);
    int ch = 0;
    render(rig.core, Audio(kTick), Layout{}, kTick, ch);
    double amount = (100 + c.dryWet) * 0.44 * 0.005;
    if (c.thr >= -37) amount *= c.thr / -37;
    if (c.knob <= 0.5) amount *= 2 * c.knob;
    EXPECT_NEAR(double(rig.core.rotator.amount.target), amount + 1e-6, 1e-6 * amount + 1e-9)
        << what << " threshold " << c.thr << " knob " << c.knob;
    double e = 74;
    if (c.thr >= -30) e *= c.thr / -30;
    if (c.knob <= 0.5) e *= c.knob / 0.5;
    const double hp = std::max(c.hp, std::min(e, c.lp));
    EXPECT_NEAR(double(rig.core.sidechainFilter.cutoffHPEffective.target), hp, 1e-5 * hp)
        << what << " threshold " << c.thr << " knob " << c.knob;
  }
}

TYPED_TEST(LinkedMappingTest, RotatorAndKeyHighPassFollowThresholdAndKnob) {
  using T = TypeParam;
  checkLinkedTargets<KZMS1_Core<T>>(kzms1::kParamSpecs, kzms1::kNumParams, kzms1::kChainParams, "KZMS-1");
  checkLinkedTargets<KZ1_Core<T>>(kz1::kParamSpecs, kz1::kNumParams, kz1::kChainParams, "KZ-1");
}

// The limiter's type and release switched while it limits material 12 dB
// hot: each type change at release 0 and 30, each release change between 0
// and 60 in both types, landing on sines and noise bursts alike. No output
// sample passes the ceiling (-0.1 dB, give or take 0.01 dB).
template <typename Chain>
void checkLimiterSwitches(const VLParamSpec* specs, int count, int outGain, int limType, int limRelease,
                          const char* what) {
  const struct {
    double type, release;  // type 0 Peak, 1 RMS
  } settings[] = {{0, 0},  {1, 0}, {0, 0}, {0, 30}, {1, 30}, {0, 30}, {0, 0},
                  {0, 60}, {0, 0}, {1, 0}, {1, 60}, {1, 0},  {1, 30}};
  constexpr size_t kSettings = sizeof settings / sizeof settings[0];
  const double limit = std::pow(10.0, -0.09 / 20);
  for (int ticks : {17, 29}) {
    Rig<Chain> rig(specs, count, kRate);
    rig.owner.set(outGain, 12);
    const Audio in = material(kRate, 2 * kSettings * size_t(ticks) / 1000.0);
    size_t next = 0;
    int ch = 0;
    const auto out = render(rig.core, in, Layout{}, kTick, ch, [&](size_t pos) {
      if (pos % size_t(ticks * kTick) != 0) return;
      rig.owner.set(limType, settings[next % kSettings].type);
      rig.owner.set(limRelease, settings[next % kSettings].release);
      ++next;
    });
    double peak = 0;
    size_t at = 0;
    for (size_t i = 0; i < out.size(); ++i)
      if (std::abs(out[i]) > peak) peak = std::abs(out[(at = i)]);
    EXPECT_GT(peak, limit * 0.99) << what << ": the limiter does not limit";
    EXPECT_LE(peak, limit) << what << ", switching every " << ticks << " ticks: " << 20 * std::log10(peak)
                           << " dB at frame " << at / 2;
  }
}

TYPED_TEST(LinkedMappingTest, SwitchingTheLimiterWhileItLimitsHoldsTheCeiling) {
  using T = TypeParam;
  checkLimiterSwitches<KZ1_Core<T>>(kz1::kParamSpecs, kz1::kNumParams, kz1::kOutGain, kz1::kLimType, kz1::kLimRelease,
                                    "KZ-1");
  checkLimiterSwitches<KZMS1_Core<T>>(kzms1::kParamSpecs, kzms1::kNumParams, kzms1::kOutGain, kzms1::kLimType,
                                      kzms1::kLimRelease, "KZMS-1");
  checkLimiterSwitches<KZMS1XL_Core<T>>(kzms1xl::kParamSpecs, kzms1xl::kNumParams, kzms1xl::kOutGain, kzms1xl::kLimType,
                                        kzms1xl::kLimRelease, "KZMS-1 XL");
}

}  // namespace
