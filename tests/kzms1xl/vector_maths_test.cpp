// The vector maths of the float chain: every kernel build this CPU runs
// against the scalar C library, and the chains with and without it. The
// scalar maths (vl::simd::Level::Scalar) is the chain as it was before the
// vector forms: the reference both chains are held to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "chain_rig.h"
#include "vl_simd.h"

using namespace kzms1xl_test;
using namespace kzms1xl;
using vl::simd::Level;

namespace {

const Level kVectorLevels[] = {Level::Baseline, Level::AVX2, Level::AVX512};

// Restores the level chosen at start-up when a test ends.
struct LevelGuard {
  Level saved = vl::simd::activeLevel();
  ~LevelGuard() { vl::simd::select(saved); }
};

TEST(VectorKernels, EveryBuildThisCpuRunsMatchesTheCLibraryAndIgnoresPosition) {
  const int n = 1000;
  std::vector<float> x(n), p(n), q(n);
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / n;
    x[size_t(i)] = float((i % 2 ? -1 : 1) * std::pow(10.0, -6 + 7 * t));  // -120..+20 dB
    p[size_t(i)] = float(90 * t - 5);                                       // envelopes in dB, some below 0
    q[size_t(i)] = float(60 * (1 - t) - 3);
  }
  int tested = 0;
  for (Level level : kVectorLevels) {
    const vl::simd::Kernels* k = vl::simd::kernelsFor(level);
    if (!k) {
      std::printf("%s: not on this CPU\n", vl::simd::levelName(level));
      continue;
    }
    ++tested;
    std::vector<float> db(n), gain(n);
    k->levelDb(x.data(), 2.5f, db.data(), n);
    k->envelopeGain(p.data(), q.data(), -0.1f, 3.0f, gain.data(), n);
    double worstDb = 0, worstGain = 0;
    for (int i = 0; i < n; ++i) {
      const double refDb = 20 * std::log10(std::abs(double(x[size_t(i)])) * 2.5);
      worstDb = std::max(worstDb, std::abs(db[size_t(i)] - refDb) / std::max(1.0, std::abs(refDb)));
      const double s = std::pow(std::max(0.0, double(p[size_t(i)])), double(0.8f)) +
                       std::pow(std::max(0.0, double(q[size_t(i)])), double(0.8f));
      const double refGain = std::exp(s * -0.1) * 3.0;
      worstGain = std::max(worstGain, std::abs(gain[size_t(i)] - refGain) / refGain);
    }
    EXPECT_LT(worstDb, 1e-6) << k->name;
    EXPECT_LT(worstGain, 2e-6) << k->name;
    // Silent keys (+0 and -0) give -inf dB, and their neighbours in the
    // same group are unchanged.
    {
      std::vector<float> xz = x, dz(n);
      for (int i = 0; i < n; i += 5) xz[size_t(i)] = i % 2 ? -0.0f : 0.0f;
      k->levelDb(xz.data(), 2.5f, dz.data(), n);
      for (int i = 0; i < n; ++i) {
        if (i % 5 == 0)
          ASSERT_EQ(dz[size_t(i)], -std::numeric_limits<float>::infinity()) << k->name << " " << i;
        else
          ASSERT_EQ(dz[size_t(i)], db[size_t(i)]) << k->name << " " << i;
      }
    }
    // Any length, any start: each element as in the long run.
    for (int start : {0, 1, 7, 16, 33}) {
      for (int len : {1, 5, 15, 16, 17, 40}) {
        std::vector<float> d2(static_cast<size_t>(len)), g2(static_cast<size_t>(len));
        k->levelDb(x.data() + start, 2.5f, d2.data(), len);
        k->envelopeGain(p.data() + start, q.data() + start, -0.1f, 3.0f, g2.data(), len);
        for (int i = 0; i < len; ++i) {
          ASSERT_EQ(d2[size_t(i)], db[size_t(start + i)]) << k->name << " " << start << "+" << i;
          ASSERT_EQ(g2[size_t(i)], gain[size_t(start + i)]) << k->name << " " << start << "+" << i;
        }
      }
    }
  }
  EXPECT_GE(tested, 1);
}

// The tube's knee: past |x| = 0.7 the scalar curve (double maths rounded to
// float once) within a float's rounding, below it untouched, and each
// element the same wherever it lies in a run.
TEST(VectorKernels, TubeKneeIsTheScalarCurveAndIgnoresPosition) {
  const int n = 301;
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[size_t(i)] = float((i % 2 ? -1 : 1) * (0.01 * i + (i % 7 == 0 ? 40.0 : 0.0)));
  x[5] = 0.7f;
  x[6] = -0.0f;
  x[9] = std::numeric_limits<float>::infinity();
  int tested = 0;
  for (Level level : kVectorLevels) {
    const vl::simd::Kernels* k = vl::simd::kernelsFor(level);
    if (!k) continue;
    ++tested;
    std::vector<float> y = x;
    k->tubeKnee(y.data(), n);
    for (int i = 0; i < n; ++i) {
      const float in = x[size_t(i)], a = std::abs(in);
      if (!(a > 0.7f)) {
        ASSERT_EQ(std::memcmp(&y[size_t(i)], &in, sizeof(float)), 0) << k->name << " " << i;
        continue;
      }
      const double bent = 0.7 + 0.3 * (1.0 - std::exp((0.7 - double(a)) * 3.33333333));
      const float ref = float(in < 0 ? -bent : bent);
      ASSERT_LE(std::abs(y[size_t(i)] - ref), 1.2e-7f * std::abs(ref)) << k->name << " " << i;
    }
    for (int start : {0, 3, 16, 290}) {
      for (int len : {1, 11, 16, 17}) {
        if (start + len > n) continue;
        std::vector<float> z(x.begin() + start, x.begin() + start + len);
        k->tubeKnee(z.data(), len);
        for (int i = 0; i < len; ++i) ASSERT_EQ(z[size_t(i)], y[size_t(start + i)]) << k->name << " " << start;
      }
    }
  }
  EXPECT_GE(tested, 1);
}

TEST(VectorKernels, StartUpTakesTheWidestBuildTheCpuRuns) {
  if (std::getenv("KZ_SIMD")) GTEST_SKIP() << "KZ_SIMD chooses the level";
  Level widest = Level::Baseline;
  for (Level l : kVectorLevels)
    if (vl::simd::supported(l)) widest = l;
  EXPECT_EQ(vl::simd::activeLevel(), widest);
  EXPECT_EQ(vl::simd::active(), vl::simd::kernelsFor(widest));
}

// Material and settings: the chain tests' program material compressed
// hard, and every parameter at its minimum and maximum over it and over
// the harsh signals of the extreme tests.
struct Case {
  std::string what;
  const Signal* in;
  std::function<void(TestOwner&)> setup;
};

std::vector<Signal> harshSignals(size_t n) {
  Signal square(n), dc(n), loud(n);
  for (size_t i = 0; i < n; ++i) {
    square.ch[0][i] = square.ch[2][i] = (i / 20) % 2 ? 1.0 : -1.0;
    square.ch[1][i] = square.ch[3][i] = (i / 33) % 2 ? -1.0 : 1.0;
    for (int c = 0; c < 4; ++c) {
      dc.ch[size_t(c)][i] = 1.0;
      loud.ch[size_t(c)][i] = (i % 7 < 3 ? 1e3 : -1e3);
    }
  }
  return {square, dc, loud};
}

template <typename T>
Stereo renderAt(Level level, const Case& c, int block = 512) {
  EXPECT_TRUE(vl::simd::select(level));
  ChainRig<T> rig(48000);
  c.setup(rig.owner);
  return rig.render(*c.in, block);
}

// The move of a against b as a gain: the RMS of a - b over that of b. A
// gain change shows as itself here even after the phase rotator, which
// smears it over neighbouring samples.
double relativeDeviation(const Stereo& a, const Stereo& b) {
  double err = 0, sig = 0;
  for (auto [x, y] : {std::pair{&a.l, &b.l}, std::pair{&a.r, &b.r}})
    for (size_t i = 0; i < y->size(); ++i) {
      err += ((*x)[i] - (*y)[i]) * ((*x)[i] - (*y)[i]);
      sig += (*y)[i] * (*y)[i];
    }
  return sig > 0 ? std::sqrt(err / sig) : std::sqrt(err);
}

class VectorChain : public ::testing::Test {
protected:
  void SetUp() override {
    program = programMaterial(48000, 0.5);
    harsh = harshSignals(1200);
    cases.push_back({"program, working settings", &program, [](TestOwner& o) {
                       compressHard(o);
                       o.set(kSourceS, 1);
                     }});
    for (int p = 0; p < kNumParams; ++p) {
      const auto& spec = kParamSpecs[p];
      if (p == kBypass) continue;  // nothing computes
      const double lo = spec.kind == VLParamKind::Double ? spec.minValue : 0.0;
      const double hi = spec.kind == VLParamKind::Double ? spec.maxValue : 1.0;
      for (double v : {lo, hi}) {
        const std::string what = std::string(spec.name) + " = " + std::to_string(v);
        cases.push_back({what + ", program", &program, [p, v](TestOwner& o) {
                           compressHard(o);
                           o.set(p, v);
                         }});
        for (const Signal& s : harsh)
          cases.push_back({what + ", harsh " + std::to_string(&s - harsh.data()), &s, [p, v](TestOwner& o) {
                             compressHard(o);
                             o.set(kSourceM, 1);
                             o.set(p, v);
                           }});
      }
    }
  }
  Signal program;
  std::vector<Signal> harsh;
  std::vector<Case> cases;
  LevelGuard guard;
};

// The gains of both compressors and of the limiter, sample by sample.
struct Gains {
  std::vector<float> m, s, lim;
};

Stereo renderGains(Level level, const Case& c, Gains& g) {
  // (Host blocks of any size give the same output.)
  EXPECT_TRUE(vl::simd::select(level));
  ChainRig<float> rig(48000);
  c.setup(rig.owner);
  const size_t n = c.in->frames();
  g.m.reserve(n), g.s.reserve(n), g.lim.reserve(n);
  Stereo out;
  // Blocks of 8: the meters hold the gains of every eighth sample.
  constexpr int kStep = 8;
  float buf[6][kStep];
  float* ins[4] = {buf[0], buf[1], buf[2], buf[3]};
  float* outs[2] = {buf[4], buf[5]};
  for (size_t i = 0; i + kStep <= n; i += kStep) {
    for (int ch = 0; ch < 4; ++ch)
      for (int j = 0; j < kStep; ++j) buf[ch][j] = float(c.in->ch[size_t(ch)][i + size_t(j)]);
    rig.core.Process(ins, outs, kStep);
    for (int j = 0; j < kStep; ++j) out.l.push_back(buf[4][j]), out.r.push_back(buf[5][j]);
    g.m.push_back(rig.core.compressorM.gainMeter);
    g.s.push_back(rig.core.compressorS.gainMeter);
    g.lim.push_back(rig.core.limiters.gainMeter());
  }
  return out;
}

double gainDeviation(const Gains& a, const Gains& b) {
  double worst = 0;
  for (auto [x, y] : {std::pair{&a.m, &b.m}, std::pair{&a.s, &b.s}, std::pair{&a.lim, &b.lim}})
    for (size_t i = 0; i < y->size(); ++i)
      if ((*y)[i] > 0) worst = std::max(worst, std::abs(double((*x)[i]) - (*y)[i]) / (*y)[i]);
  return worst;
}

// Every gain of the chain moves by at most 2e-6 of itself; on program
// material so does the output as a whole (RMS of the difference over that
// of the output; on a DC or square input the rotator's DC blocker leaves an
// output far smaller than the gains act on).
TEST_F(VectorChain, FloatGainsMoveByAtMostTwoMillionthsWithEveryBuild) {
  std::vector<Gains> refGains(cases.size());
  std::vector<Stereo> refOut;
  for (size_t k = 0; k < cases.size(); ++k) refOut.push_back(renderGains(Level::Scalar, cases[k], refGains[k]));
  for (Level level : kVectorLevels) {
    if (!vl::simd::supported(level)) continue;
    double worstGain = 0, worstOut = 0;
    std::string gainCase, outCase;
    for (size_t k = 0; k < cases.size(); ++k) {
      Gains g;
      const Stereo out = renderGains(level, cases[k], g);
      const double dg = gainDeviation(g, refGains[k]);
      if (dg > worstGain) worstGain = dg, gainCase = cases[k].what;
      if (cases[k].in == &program) {
        const double d = relativeDeviation(out, refOut[k]);
        if (d > worstOut) worstOut = d, outCase = cases[k].what;
      }
    }
    std::printf("%s: largest gain move %.3g (%s), output %.3g (%s)\n", vl::simd::levelName(level), worstGain,
                gainCase.c_str(), worstOut, outCase.c_str());
    EXPECT_LE(worstGain, 2e-6) << vl::simd::levelName(level) << ": " << gainCase;
    EXPECT_LE(worstOut, 2e-6) << vl::simd::levelName(level) << ": " << outCase;
  }
}

TEST_F(VectorChain, FloatToDoubleErrorDoesNotGrow) {
  const Case& c = cases[0];
  const Stereo d = renderAt<double>(Level::Scalar, c);
  auto error = [&](const Stereo& f) {
    double worst = 0, err = 0, sig = 0;
    for (size_t i = 0; i < d.l.size(); ++i)
      for (auto [x, y] : {std::pair{f.l[i], d.l[i]}, std::pair{f.r[i], d.r[i]}}) {
        worst = std::max(worst, std::abs(x - y));
        err += (x - y) * (x - y);
        sig += y * y;
      }
    return std::pair{worst, 10 * std::log10(err / sig)};
  };
  const auto [worst0, db0] = error(renderAt<float>(Level::Scalar, c));
  std::printf("scalar maths: worst %.3g, error %.2f dB\n", worst0, db0);
  for (Level level : kVectorLevels) {
    if (!vl::simd::supported(level)) continue;
    const auto [worst, db] = error(renderAt<float>(level, c));
    std::printf("%s: worst %.3g, error %.2f dB\n", vl::simd::levelName(level), worst, db);
    EXPECT_LE(worst, worst0 * 1.02) << vl::simd::levelName(level);
    EXPECT_LE(db, db0 + 0.1) << vl::simd::levelName(level);
  }
}

// The double chain keeps the scalar C library whatever the CPU offers, and
// its block-wise stages give what running them sample by sample (host
// blocks of one frame) gives, bit for bit.
TEST_F(VectorChain, DoubleOutputIsBitIdenticalToTheSampleBySampleScalarForm) {
  for (size_t k = 0; k < cases.size(); k += 7) {
    const Stereo ref = renderAt<double>(Level::Scalar, cases[k], 1);
    for (Level level : {Level::Scalar, Level::Baseline, Level::AVX2, Level::AVX512}) {
      if (!vl::simd::supported(level)) continue;
      const Stereo out = renderAt<double>(level, cases[k], 512);
      ASSERT_TRUE(out.l == ref.l && out.r == ref.r) << cases[k].what << " " << vl::simd::levelName(level);
    }
  }
}

// The scalar switch of the float chain keeps it as it was: block-wise
// stages equal to sample by sample.
TEST_F(VectorChain, FloatScalarMathsIsTheSampleBySampleForm) {
  for (size_t k = 0; k < cases.size(); k += 7) {
    const Stereo ref = renderAt<float>(Level::Scalar, cases[k], 1);
    const Stereo out = renderAt<float>(Level::Scalar, cases[k], 512);
    ASSERT_TRUE(out.l == ref.l && out.r == ref.r) << cases[k].what;
  }
}

}  // namespace
