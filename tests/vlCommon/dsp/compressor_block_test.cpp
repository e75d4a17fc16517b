// The compressor's block forms against its sample forms: bit for bit in
// double and with the scalar maths, within 2e-6 of the gain with every
// vector kernel build this CPU runs; one-channel and stereo-linked, settled
// and while the settings ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vl_compressor.h"
#include "vl_simd.h"

namespace {

using vl::simd::Level;

struct LevelGuard {
  Level saved = vl::simd::activeLevel();
  ~LevelGuard() { vl::simd::select(saved); }
};

template <typename T>
void setUp(vl_compressor<T>& c, double thr, double knob) {
  c.setSampleRate(T(48000));
  c.setThreshold(T(thr));
  c.setRatio(T(knob), T(10));
  c.setGainReduction();
  c.setAttack(T(20), T(0.1), T(500));
  c.setRelease(T(45), T(20), T(1000));
  c.tock();
}

// Keys: a swelling sine with noise, silence, a loud square; the second key
// of the linked form runs against it.
std::vector<double> keyOf(int n, int which) {
  std::vector<double> k(static_cast<size_t>(n));
  uint32_t s = 12345u + uint32_t(which);
  for (int i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const double noise = double(s >> 8) / double(1u << 23) - 1.0;
    const double t = double(i) / 48000;
    double v = std::sin(2 * M_PI * (which ? 97.0 : 213.0) * t) * std::min(1.0, t * 8) + 0.1 * noise;
    if (i % 9000 > 7000) v = 0;
    if (i % 9000 > 8500) v = (i / 30) % 2 ? 3.0 : -3.0;
    k[size_t(i)] = v;
  }
  return k;
}

// Runs n samples through the sample form and through the block form in
// blocks of `block`, ticking every 48 samples with a threshold change
// half-way (so the settings ramp for a while); returns the largest relative
// gain difference.
template <typename T>
double compare(bool linked, int block, double thr, double knob) {
  const int n = 24000;
  const std::vector<double> ka = keyOf(n, 0), kb = keyOf(n, 1);
  vl_compressor<T> a, b;
  setUp(a, thr, knob);
  setUp(b, thr, knob);
  double worst = 0;
  const size_t bs = static_cast<size_t>(block);
  std::vector<T> keyA(bs), keyB(bs), l(bs), r(bs), g(bs);
  for (int pos = 0; pos < n;) {
    if (pos % 48 == 0) {
      if (pos == n / 2)
        for (auto* c : {&a, &b}) {
          c->setThreshold(T(thr - 12));
          c->setGainReduction();
        }
      a.tick();
      b.tick();
    }
    const int len = std::min({block, n - pos, 48 - pos % 48});
    for (int i = 0; i < len; ++i) {
      keyA[size_t(i)] = T(ka[size_t(pos + i)]);
      keyB[size_t(i)] = T(kb[size_t(pos + i)]);
      l[size_t(i)] = r[size_t(i)] = T(1);
    }
    if (linked)
      b.processBlock(keyA.data(), keyB.data(), l.data(), r.data(), g.data(), len);
    else
      b.processBlock(keyA.data(), l.data(), g.data(), len);
    for (int i = 0; i < len; ++i) {
      a.advance();
      T ref, x = T(1), y = T(1), k1 = keyA[size_t(i)], k2 = keyB[size_t(i)];
      if (linked) {
        a.process(&k1, &k2, &x, &y);
        EXPECT_EQ(r[size_t(i)], y);
      } else {
        a.process(&k1, &x);
      }
      ref = a.gainMeter;
      EXPECT_EQ(l[size_t(i)], g[size_t(i)]);
      if (ref > 0) worst = std::max(worst, std::abs(double(g[size_t(i)]) - double(ref)) / double(ref));
    }
    EXPECT_EQ(a.gainMeter, b.gainMeter);
    pos += len;
  }
  return worst;
}

TEST(CompressorBlock, DoubleAndScalarMathsAreTheSampleFormBitForBit) {
  LevelGuard guard;
  for (Level level : {Level::Scalar, Level::Baseline, Level::AVX2, Level::AVX512}) {
    if (!vl::simd::select(level)) continue;
    for (bool linked : {false, true})
      for (int block : {1, 7, 48})
        for (auto [thr, knob] : {std::pair{-30.0, 0.3}, {-50.0, 0.8}, {0.0, 0.0}, {-70.0, 1.0}}) {
          EXPECT_EQ(compare<double>(linked, block, thr, knob), 0.0) << linked << " " << block << " " << thr;
          if (level == Level::Scalar) {
            EXPECT_EQ(compare<float>(linked, block, thr, knob), 0.0) << linked << " " << block << " " << thr;
          }
        }
  }
}

TEST(CompressorBlock, FloatVectorMathsStaysWithinTwoMillionthsOfTheGain) {
  LevelGuard guard;
  for (Level level : {Level::Baseline, Level::AVX2, Level::AVX512}) {
    if (!vl::simd::select(level)) continue;
    double worst = 0;
    for (bool linked : {false, true})
      for (int block : {5, 48})
        for (auto [thr, knob] : {std::pair{-30.0, 0.3}, {-50.0, 0.8}, {0.0, 0.0}, {-70.0, 1.0}})
          worst = std::max(worst, compare<float>(linked, block, thr, knob));
    EXPECT_LE(worst, 2e-6) << vl::simd::levelName(level);
  }
}

// Two compressors through the paired block form give what each gives
// alone, bit for bit, settled or ramping, with every kernel build.
TEST(CompressorBlock, PairIsTheTwoSingleCalls) {
  LevelGuard guard;
  const int n = 9600;
  const std::vector<double> ka = keyOf(n, 0), kb = keyOf(n, 1);
  for (Level level : {Level::Scalar, Level::Baseline, Level::AVX2, Level::AVX512}) {
    if (!vl::simd::select(level)) continue;
    vl_compressor<float> a1, b1, a2, b2;
    setUp(a1, -30, 0.3), setUp(a2, -30, 0.3);
    setUp(b1, -45, 0.7), setUp(b2, -45, 0.7);
    for (int pos = 0; pos < n; pos += 48) {
      if (pos == n / 2)
        for (auto* c : {&a1, &a2}) {
          c->setThreshold(-20);
          c->setGainReduction();
        }
      for (auto* c : {&a1, &b1, &a2, &b2}) c->tick();
      float keyA[48], keyB[48], x1[48], y1[48], x2[48], y2[48], g[4][48];
      for (int i = 0; i < 48; ++i) {
        keyA[i] = float(ka[size_t(pos + i)]);
        keyB[i] = float(kb[size_t(pos + i)]);
        x1[i] = x2[i] = keyB[i];
        y1[i] = y2[i] = keyA[i];
      }
      a1.processBlock(keyA, x1, g[0], 48);
      b1.processBlock(keyB, y1, g[1], 48);
      vl_compressor<float>::processBlockPair(a2, keyA, x2, g[2], b2, keyB, y2, g[3], 48);
      for (int i = 0; i < 48; ++i) {
        ASSERT_EQ(g[0][i], g[2][i]) << vl::simd::levelName(level) << " " << pos + i;
        ASSERT_EQ(g[1][i], g[3][i]) << vl::simd::levelName(level) << " " << pos + i;
        ASSERT_EQ(x1[i], x2[i]);
        ASSERT_EQ(y1[i], y2[i]);
      }
      ASSERT_EQ(a1.envelopePos, a2.envelopePos);
      ASSERT_EQ(b1.envelopeNeg, b2.envelopeNeg);
    }
  }
}

}  // namespace
