// What each setting does to the sound, worked out by hand from the mapping
// and signal-path rules rather than read back from the chain: with both ratio
// knobs at 0 the compressors pass everything unchanged and the rotator stands
// still, so the chain is linear and each case's output is a known multiple
// of one test sine.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chain_rig.h"

using namespace kzms1xl_test;
using namespace kzms1xl;

namespace {

constexpr double kRate = 48000;  // a 1 kHz sine repeats every control tick
constexpr double kFreq = 1000;

using Settings = std::vector<std::pair<int, double>>;

double dB(double x) { return std::pow(10.0, x / 20); }

// Gain at `freq` of the one-pole stages of the key filter and the DC blocker.
std::complex<double> zInv(double freq) { return std::polar(1.0, -2 * M_PI * freq / kRate); }
double onePoleCutoff(double hz) { return hz < 0.1 ? 0.1 : std::min(kRate / 2, hz); }
std::complex<double> lowPass(double cutoff, double freq) {
  const double e = std::exp(-2 * M_PI * onePoleCutoff(cutoff) / kRate);
  return (1 - e) / (1.0 - e * zInv(freq));
}
std::complex<double> highPass(double cutoff, double freq) { return 1.0 - lowPass(cutoff, freq); }
// The rotator at rest: all-passes of unit gain, the DC blocker, -0.2 dB.
double rotatorGain(double freq) {
  const double k = 25 / kRate;
  return std::abs(1.0 - k * zInv(freq) / (1.0 - (1 - k) * zInv(freq))) * dB(-0.2);
}

// Four inputs, each a multiple of one sine.
Signal sines(std::array<double, 4> amp, double freq = kFreq, double seconds = 0.25) {
  Signal s(size_t(kRate * seconds));
  for (size_t i = 0; i < s.frames(); ++i)
    for (int c = 0; c < 4; ++c) s.ch[size_t(c)][i] = amp[size_t(c)] * std::sin(2 * M_PI * freq * double(i) / kRate);
  return s;
}

double rmsFrom(const std::vector<double>& v, size_t from) {
  double s = 0;
  for (size_t i = from; i < v.size(); ++i) s += v[i] * v[i];
  return std::sqrt(s / double(v.size() - from));
}

// The output's amplitude on each channel as a multiple of the sine's,
// measured over the last 0.1 s.
template <typename T>
std::array<double, 2> outputGains(const Settings& settings, std::array<double, 4> amp, int inputChannels = 4) {
  ChainRig<T> rig(kRate, inputChannels);
  for (auto [p, v] : settings) rig.owner.set(p, v);
  const Stereo out = rig.render(sines(amp), 480);
  const size_t from = out.l.size() - size_t(kRate / 10);
  return {rmsFrom(out.l, from) * std::sqrt(2.0), rmsFrom(out.r, from) * std::sqrt(2.0)};
}

// The wet path with the compressors idle, from the mapping rules: input
// gain, M/S decode with the output matrix and the side pan (or the balance
// in left/right mode), then dry/wet and "CP - Gain".
struct Mapping {
  double inGain = 0, sPan = 0, msMix = 0, dryWet = 100, outGain = 0;
  bool midSide = true;

  Settings settings() const {
    return {{kInGain, inGain}, {kSPan, sPan}, {kMSMix, msMix}, {kDryWet, dryWet}, {kOutGain, outGain},
            {kMSMode, midSide ? 1.0 : 0.0}};
  }
  std::array<double, 2> expected(double inL, double inR) const {
    const double x = inL * dB(inGain), y = inR * dB(inGain);
    const double m = (100 + msMix) * 0.005;
    const double wM = std::min(1.0, 2 * (1 - m)), wS = std::min(1.0, 2 * m);
    double l, r;
    if (midSide) {
      const double gM = std::pow(std::min(1.0, 2 * (1 - m)), 2), gS = std::pow(std::min(1.0, 2 * m), 2);
      const double w = (100 + sPan) * 0.005;
      const double panL = std::min(1.0, 2 * (1 - w)), panR = std::min(1.0, 2 * w);
      const double aM = (x + y) * gM, aS = (x - y) * gS;
      l = (aS * panL + aM) * 0.5;
      r = (aM - panR * aS) * 0.5;
    } else {
      l = x * wM;
      r = y * wS;
    }
    const double mix = (dryWet + 100) * 0.005, gain = dB(outGain);
    const double dry = inGain > 0 ? 1.0 : dB(inGain);
    return {std::abs(l * mix * gain + inL * dry * (1 - mix) * gain) * rotatorGain(kFreq),
            std::abs(r * mix * gain + inR * dry * (1 - mix) * gain) * rotatorGain(kFreq)};
  }
};

template <typename T>
class ChainMappingPath : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ChainMappingPath, SampleTypes);

TYPED_TEST(ChainMappingPath, DecodePanBalanceAndDryWet) {
  const struct {
    const char* what;
    Mapping map;
    double inL, inR;
  } cases[] = {
      {"S Pan -100: pan gains 1 (left) and 0 (right)", {0, -100}, 0.4, 0.0},
      {"S Pan +100: pan gains 0 and 1", {0, 100}, 0.4, 0.0},
      {"S Pan +100, side from the right input", {0, 100}, 0.0, 0.4},
      {"S Pan +50: left pan gain 0.5", {0, 50}, 0.4, 0.1},
      {"S Pan -30: right pan gain 0.7", {0, -30}, 0.1, 0.4},
      {"MS Mix -100: mid only", {0, 0, -100}, 0.4, 0.2},
      {"MS Mix +100: side only", {0, 0, 100}, 0.4, 0.1},
      {"MS Mix +50: mid gain 0.25", {0, 0, 50}, 0.4, 0.1},
      {"left/right mode, MS Mix -100: balance 1 and 0", {0, 0, -100, 100, 0, false}, 0.4, 0.2},
      {"left/right mode, MS Mix +50: balance 0.5 and 1", {0, 0, 50, 100, 0, false}, 0.4, 0.2},
      {"Dry/Wet -100: the raw input times the dry stage (-6 dB)", {-6, 0, 0, -100}, 0.4, 0.2},
      {"Dry/Wet -100: a positive input gain leaves the dry path alone", {6, 0, 0, -100}, 0.4, 0.2},
      {"Dry/Wet 0 with CP - Gain on both halves", {-6, 0, 0, 0, 6}, 0.4, 0.2},
      {"Dry/Wet +40, side pan and input gain", {4, 60, 0, 40, -3}, 0.3, -0.1},
  };
  for (const auto& k : cases) {
    const auto want = k.map.expected(k.inL, k.inR);
    const auto got = outputGains<TypeParam>(k.map.settings(), {k.inL, k.inR, 0, 0});
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1e-3 * want[size_t(c)] + 1e-6)
          << k.what << ", channel " << c;
  }
}

// Largest value each meter reached over the last 0.1 s, as handed over.
struct MeterPeaks {
  double v[3][3][2] = {};
};

template <typename T>
MeterPeaks meterPeaks(const Settings& settings, std::array<double, 4> amp, int meterMode, double freq,
                      int inputChannels = 4) {
  ChainRig<T> rig(kRate, inputChannels);
  for (auto [p, v] : settings) rig.owner.set(p, v);
  rig.owner.setMeterMode(meterMode);
  const Signal in = sines(amp, freq);
  const size_t from = in.frames() - size_t(kRate / 10);
  MeterPeaks peaks;
  bool measuring = false;
  rig.owner.onMeters = [&](const VLMeterArray&, const VLMeterArray& maxima, const VLMeterArray&) {
    if (!measuring) return;
    for (int v = 0; v < 3; ++v)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) peaks.v[v][r][c] = std::max(peaks.v[v][r][c], maxima[v][r][c]);
  };
  rig.render(in, 48, [&](size_t pos) { measuring = pos >= from; });
  return peaks;
}

// The two filtered keys, on the meter row that shows them: internal or
// external sources, the M/S or left/right forms, each key's own filter.
TYPED_TEST(ChainMappingPath, KeysFromTheirSourcesThroughTheirOwnFilters) {
  // Main left/right and key left/right, all multiples of one sine.
  const std::array<double, 4> amp = {0.4, 0.1, 0.3, -0.2};
  const double L = amp[0], R = amp[1], sL = amp[2], sR = amp[3];
  // The filters at their defaults: high-pass at 0.1 Hz, low-pass at 22050 Hz.
  auto plain = [](double f) { return std::abs(highPass(0, f) * lowPass(22050, f)); };
  const struct {
    const char* what;
    Settings settings;
    double keyM, keyS;  // before the filters
    double freq;
    double filterM, filterS;  // the filters' gain at freq
    int inputChannels;
  } cases[] = {
      {"internal keys: (L + R) / 2 and L - R", {}, (L + R) / 2, L - R, kFreq, plain(kFreq), plain(kFreq), 4},
      {"external M: (sL + sR) / 2", {{kSourceM, 1}}, (sL + sR) / 2, L - R, kFreq, plain(kFreq), plain(kFreq), 4},
      {"external S: sL - sR", {{kSourceS, 1}}, (L + R) / 2, sL - sR, kFreq, plain(kFreq), plain(kFreq), 4},
      {"left/right mode, internal", {{kMSMode, 0}}, L, R, kFreq, plain(kFreq), plain(kFreq), 4},
      {"left/right mode, both external", {{kMSMode, 0}, {kSourceM, 1}, {kSourceS, 1}}, sL, sR, kFreq, plain(kFreq),
       plain(kFreq), 4},
      {"external keys asked for with two inputs: internal", {{kSourceM, 1}, {kSourceS, 1}}, (L + R) / 2, L - R,
       kFreq, plain(kFreq), plain(kFreq), 2},
      {"negative input gain lowers the keys", {{kInGain, -6}}, (L + R) / 2 * dB(-6), (L - R) * dB(-6), kFreq,
       plain(kFreq), plain(kFreq), 4},
      {"S low-pass at 300 Hz filters only the S key", {{kLPCutoffS, 300}}, (L + R) / 2, L - R, kFreq, plain(kFreq),
       std::abs(highPass(0, kFreq) * lowPass(300, kFreq)), 4},
      {"M high-pass at 3 kHz filters only the M key", {{kHPCutoffM, 3000}}, (L + R) / 2, L - R, kFreq,
       std::abs(highPass(3000, kFreq) * lowPass(22050, kFreq)), plain(kFreq), 4},
      {"filter switch off: fixed 74 Hz high-pass, no low-pass, whatever the knobs",
       {{kSCFilterS, 0}, {kHPCutoffS, 2000}, {kLPCutoffS, 40}},
       (L + R) / 2, L - R, 60, plain(60), std::abs(highPass(74, 60)), 4},
  };
  for (const auto& k : cases) {
    const MeterPeaks p = meterPeaks<TypeParam>(k.settings, amp, 0, k.freq, k.inputChannels);
    const double wantM = std::abs(k.keyM) * k.filterM, wantS = std::abs(k.keyS) * k.filterS;
    // A sampled sine's peak lies within cos(pi / 48) of its amplitude.
    EXPECT_NEAR(p.v[0][2][0], wantM, 3e-3 * wantM + 1e-6) << k.what << ", M key";
    EXPECT_NEAR(p.v[0][2][1], wantS, 3e-3 * wantS + 1e-6) << k.what << ", S key";
  }
}

// Every meter row of the input and output views, with a side pan and a
// dry/wet that make each measuring point differ from its neighbours.
TYPED_TEST(ChainMappingPath, MeterRowsTakeTheirPointsOfThePath) {
  const double L = 0.4, R = 0.1;
  const Mapping map{-4, 100, 0, 0, 2};
  const double x = L * dB(map.inGain), y = R * dB(map.inGain);
  // The decode with pan gains 0 (left) and 1 (right), then dry/wet.
  const double left = (x + y) / 2, right = ((x + y) - (x - y)) / 2;
  const auto mixed = map.expected(L, R);  // after the rotator
  const struct {
    int view, row, channel;
    double want;
  } cases[] = {
      {0, 0, 0, x},
      {0, 0, 1, y},
      {0, 1, 0, (x + y) / 2},
      {0, 1, 1, x - y},
      {2, 0, 0, mixed[0]},
      {2, 0, 1, mixed[1]},
      {2, 1, 0, std::abs(left + right) / 2},
      {2, 1, 1, std::abs(left - right)},
      {2, 2, 0, mixed[0]},
      {2, 2, 1, mixed[1]},
  };
  const MeterPeaks in = meterPeaks<TypeParam>(map.settings(), {L, R, 0, 0}, 0, kFreq);
  const MeterPeaks out = meterPeaks<TypeParam>(map.settings(), {L, R, 0, 0}, 2, kFreq);
  for (const auto& k : cases) {
    const double got = (k.view == 0 ? in : out).v[k.view][k.row][k.channel];
    EXPECT_NEAR(got, k.want, 3e-3 * k.want) << "view " << k.view << " row " << k.row << " channel " << k.channel;
  }
}

// Targets of the key filters' high-pass and of the rotator amount from the
// blend of the two compressors' settings.
struct Blend {
  double msMix, thrM, thrS, knobM, knobS;
  double m() const { return (100 + msMix) * 0.005; }
  double wM() const { return std::min(1.0, 2 * (1 - m())); }
  double wS() const { return std::min(1.0, 2 * m()); }
  double thrMix() const { return std::max(wM() * thrM - 30 * (1 - wM()), wS() * thrS - 30 * (1 - wS())); }
  double thrMin() const { return std::min(wM() * thrM, wS() * thrS); }
  double knobMix() const { return std::min(wM() * knobM + (1 - wM()), wS() * knobS + (1 - wS())); }
  double knobMax() const { return std::max(wM() * knobM, wS() * knobS); }
  Settings settings() const {
    return {{kMSMix, msMix}, {kThresholdM, thrM}, {kThresholdS, thrS}, {kRatioM, knobM}, {kRatioS, knobS}};
  }
};

double automaticHighPass(const Blend& b, double hp, double lp) {
  double e = std::min(74.0, kRate / 2);
  if (b.thrMix() >= -30) e *= b.thrMix() / -30;
  if (b.knobMix() <= 0.5) e *= b.knobMix() / 0.5;
  return std::max(std::min(hp, kRate / 2), std::min(e, std::min(lp, kRate / 2)));
}

TEST(ChainMappingTargets, KeyHighPassFollowsTheBlendedSettings) {
  const struct {
    const char* what;
    Blend blend;
    double hpM, lpM, hpS, lpS;
  } cases[] = {
      {"both weights 1: the smaller knob", {0, -30, -30, 0.1, 0.4}, 0, 22050, 0, 22050},
      {"both weights 1: the higher threshold", {0, -10, -25, 0.5, 0.5}, 5, 22050, 0, 22050},
      {"M only: the S side counts as knob 1", {-100, -15, -60, 0.25, 0.05}, 0, 22050, 0, 22050},
      {"S only: the M side counts as -30 dB", {100, -40, -45, 1.0, 0.3}, 0, 22050, 0, 22050},
      {"mostly M: weights 1 and 0.4", {-60, -20, -50, 0.2, 0.45}, 0, 22050, 0, 22050},
      {"set cutoff above the automatic one", {0, -40, -40, 0.5, 0.5}, 200, 22050, 90, 22050},
      {"low-pass below the automatic one", {0, -40, -40, 1, 1}, 0, 40, 0, 60},
  };
  for (const auto& k : cases) {
    ChainRig<double> rig(kRate);
    for (auto [p, v] : k.blend.settings()) rig.owner.set(p, v);
    rig.owner.set(kHPCutoffM, k.hpM);
    rig.owner.set(kLPCutoffM, k.lpM);
    rig.owner.set(kHPCutoffS, k.hpS);
    rig.owner.set(kLPCutoffS, k.lpS);
    rig.render(Signal(64), 64);
    EXPECT_NEAR(rig.core.sidechainFilterM.cutoffHPEffective.target, automaticHighPass(k.blend, k.hpM, k.lpM), 1e-9)
        << k.what;
    EXPECT_NEAR(rig.core.sidechainFilterS.cutoffHPEffective.target, automaticHighPass(k.blend, k.hpS, k.lpS), 1e-9)
        << k.what;
  }
}

TEST(ChainMappingTargets, RotatorAmountFromDryWetThresholdAndKnob) {
  const struct {
    const char* what;
    Blend blend;
    double dryWet;
  } cases[] = {
      {"threshold -20 dB scales by 20/37", {0, -20, -20, 0.6, 0.6}, 100},
      {"below -37 dB: no threshold factor", {0, -50, -45, 0.6, 0.6}, 100},
      {"the smaller weighted threshold counts", {0, -10, -30, 0.7, 0.7}, 100},
      {"knob 0.25 halves it", {0, -50, -50, 0.25, 0.1}, 100},
      {"half wet", {0, -40, -40, 1, 1}, 0},
      {"M only, S threshold 0 ignored", {-100, -40, 0, 0.5, 0}, 100},
      {"all dry", {0, -40, -40, 1, 1}, -100},
  };
  for (const auto& k : cases) {
    ChainRig<double> rig(kRate);
    for (auto [p, v] : k.blend.settings()) rig.owner.set(p, v);
    rig.owner.set(kDryWet, k.dryWet);
    rig.render(Signal(64), 64);
    double ag = (100 + k.dryWet) * 0.44 * 0.005;
    if (k.blend.thrMin() >= -37) ag *= k.blend.thrMin() / -37;
    const double knob = k.blend.knobMax();
    const double want = knob <= 0.5 ? ag * 2 * knob + 1e-6 : ag + 1e-6;
    EXPECT_NEAR(rig.core.rotator.amount.target, want, 1e-12) << k.what;
  }
}

// The module rule behind both key filters: the filter switch picks the
// high-pass source and the low-pass; solo keeps only the set cutoffs.
TEST(ChainMappingTargets, KeyCutoffsOfTheFilterSwitchAndSolo) {
  const struct {
    const char* what;
    bool filterOn, solo;
    double hp, lp, thr, knob;
    double nominal, effective, lowPass;
    bool lowPassOn;
  } cases[] = {
      {"switch off: fixed 74 Hz whatever the knob", false, false, 500, 30, -40, 1, 74, 74, 30, false},
      {"switch off, automatic cutoff scaled away: still 74 Hz", false, false, 0, 22050, 0, 0, 74, 74, 22050, false},
      {"switch on: set cutoff against the automatic one", true, false, 20, 22050, -15, 0.25, 20, 20, 22050, true},
      {"switch on: automatic cutoff above the set one", true, false, 20, 22050, -40, 0.8, 20, 74, 22050, true},
      {"switch on: automatic cutoff held under the low-pass", true, false, 0, 30, -40, 1, 0, 30, 30, true},
      {"solo, switch on: the set cutoff only", true, true, 300, 22050, -40, 1, 300, 300, 22050, true},
      {"solo, switch off: no high-pass", false, true, 300, 22050, -40, 1, 0, 0, 22050, false},
      {"cutoffs above half the rate", true, true, 30000, 30000, 0, 0, 24000, 24000, 24000, true},
  };
  for (const auto& k : cases) {
    vl_sceq<double, 1, 1> f;
    f.setSampleRate(kRate);
    f.setKeyCutoffs(k.filterOn, k.solo, k.hp, k.lp, k.thr, k.knob);
    EXPECT_DOUBLE_EQ(f.cutoffHP.target, k.nominal) << k.what;
    EXPECT_DOUBLE_EQ(f.cutoffHPEffective.target, k.effective) << k.what;
    EXPECT_DOUBLE_EQ(f.cutoffLP.target, k.lowPass) << k.what;
    EXPECT_EQ(f.lpEnabled, k.lowPassOn) << k.what;
  }
}

}  // namespace
