// Output limiters and the fixed look-ahead delay in front of them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "vl_parameter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vl {

inline constexpr int kLookaheadSize = 1024;

// Samples of the 0.73 ms look-ahead at a rate: 32 at 44.1 kHz.
template <typename T>
constexpr int lookaheadLength(T rate) {
  return static_cast<int>(static_cast<double>(rate) * 0.73 * 0.001);
}

// Release time in ms from a percentage, quadratic between min and max.
inline double limiterReleaseMs(double percent, double minMs, double maxMs) {
  const double p = percent * 0.01;
  return minMs + p * p * (maxMs - minMs);
}

namespace detail {

// Bit k set where p[k] == m (m: a 16-byte vector of one value), k < 16.
template <typename T, typename V>
inline unsigned equalBits16(const T* p, V m) {
#if defined(__SSE2__)
  __m128i e[4];
  if constexpr (sizeof(T) == 4) {
    const __m128 mv = reinterpret_cast<__m128>(m);
    for (int g = 0; g < 4; ++g) e[g] = _mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(p + 4 * g), mv));
  } else {
    // The low halves of two double compares make one of four floats.
    const __m128d mv = reinterpret_cast<__m128d>(m);
    for (int g = 0; g < 4; ++g) {
      const __m128d lo = _mm_cmpeq_pd(_mm_loadu_pd(p + 4 * g), mv);
      const __m128d hi = _mm_cmpeq_pd(_mm_loadu_pd(p + 4 * g + 2), mv);
      e[g] = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(lo), _mm_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
    }
  }
  const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(e[0], e[1]), _mm_packs_epi32(e[2], e[3]));
  return static_cast<unsigned>(_mm_movemask_epi8(bytes));
#else
  unsigned bits = 0;
  for (int k = 0; k < 16; ++k) bits |= (p[k] == m[0] ? 1u : 0u) << k;
  return bits;
#endif
}

}  // namespace detail

// The look-ahead limiter's window maximum over ring[0, n), as a serial scan
// from ring[0] that takes a value only when it is greater than the one held
// gives it: the first index reaching the maximum, NaN only at ring[0], -0 or
// +0 as the first zero found. `at` is 0 for index 0 and j + 1 for index
// j >= 1; the limiter's age rests on that count. Here in two passes over
// 16-byte vectors that branch on no value but ring[0]: independent lane
// maxima (a serial chain of compares waits on each step), then the first
// element equal to their maximum, 64 elements to a bit mask (an early-exit
// search mispredicts its exit). The search may read past n within the ring.
template <typename T>
T windowMaximum(const T (&ring)[kLookaheadSize], int n, int& at) {
  typedef T V __attribute__((vector_size(16)));
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(T));
  static_assert(kLookaheadSize % 64 == 0);
  const T first = ring[0];
  if (n < W || first != first) {
    int a = 0;
    T m = first;
    for (int j = 1; j < n; ++j) {
      if (ring[j] > m) {
        m = ring[j];
        a = j + 1;
      }
    }
    at = a;
    return m;
  }
  const auto load = [&ring](int j) {
    V v;
    std::memcpy(&v, ring + j, sizeof v);
    return v;
  };
  // x > a ? x : a keeps a where x is NaN (maxps x, a); the lanes start
  // from ring[0], so none ever holds a NaN.
  const auto take = [](V x, V a) { return x > a ? x : a; };
  V a0;
  for (int k = 0; k < W; ++k) a0[k] = first;
  V a1 = a0, a2 = a0, a3 = a0;
  int j = 0;
  for (; j + 4 * W <= n; j += 4 * W) {
    a0 = take(load(j), a0);
    a1 = take(load(j + W), a1);
    a2 = take(load(j + 2 * W), a2);
    a3 = take(load(j + 3 * W), a3);
  }
  for (; j + W <= n; j += W) a0 = take(load(j), a0);
  if (j < n)  // the last W again: a repeated element changes no maximum
    a1 = take(load(n - W), a1);
  a0 = take(take(a0, a1), take(a2, a3));
  // Every lane to the maximum (lanes of +0 and -0 may keep their own sign).
  if constexpr (W == 4) {
    a0 = take(__builtin_shufflevector(a0, a0, 1, 0, 3, 2), a0);
    a0 = take(__builtin_shufflevector(a0, a0, 2, 3, 0, 1), a0);
  } else {
    static_assert(W == 2);
    a0 = take(__builtin_shufflevector(a0, a0, 1, 0), a0);
  }
  // The maximum is not NaN and equals an element of the window; the first
  // such is the one the serial scan ends on (+0 and -0 compare equal here,
  // so the element itself is returned). Matches past n come after it.
  int i = 0;
  for (int c = 0; c < n; c += 64) {
    const int end = std::min(64, n - c);
    std::uint64_t bits = 0;
    for (int k = 0; k < end; k += 16) bits |= static_cast<std::uint64_t>(detail::equalBits16(ring + c + k, a0)) << k;
    if (bits != 0) {
      i = c + std::countr_zero(bits);
      break;
    }
  }
  at = i == 0 ? 0 : i + 1;
  return ring[i];
}

}  // namespace vl

// Smoothed settings, flags and hard clip shared by both limiters.
template <typename T>
struct vl_limiterBase {
  T rate = static_cast<T>(0);
  vl_componentparameter<T> ceiling;  // linear
  vl_componentparameter<T> releaseCoef;
  vl_componentparameter<T> outputGain;  // linear
  bool on = false;
  bool clipMode = true;
  T negativeCeiling = static_cast<T>(0);  // -(ceiling.current)

  vl_limiterBase() {
    ceiling.target = static_cast<T>(1);
    releaseCoef.target = static_cast<T>(0);
    outputGain.target = static_cast<T>(1);
  }

  void tock() {
    ceiling.tock();
    releaseCoef.tock();
    outputGain.tock();
    negativeCeiling = -ceiling.current;
  }

  void tick() {
    ceiling.tick();
    releaseCoef.tick();
    outputGain.tick();
    negativeCeiling = -ceiling.current;
  }

  void advance() {
    ceiling.advance();
    releaseCoef.advance();
    outputGain.advance();
    negativeCeiling = -ceiling.current;
  }

protected:
  // Both limiters' release: a setting above clipBelow gives the per-sample
  // coefficient base(-1 / samples in t), each limiter choosing its base;
  // otherwise clip mode. Returns false in clip mode.
  template <typename Base>
  bool applyRelease(T percent, T clipBelow, T minMs, T maxMs, Base base) {
    if (percent > clipBelow) {
      const double t =
          vl::limiterReleaseMs(static_cast<double>(percent), static_cast<double>(minMs), static_cast<double>(maxMs));
      releaseCoef.target = static_cast<T>(base(-1.0 / (t * static_cast<double>(rate) * 0.001)));
      clipMode = false;
      return true;
    }
    releaseCoef.target = static_cast<T>(0);
    clipMode = true;
    return false;
  }

  void resetParameters() {
    ceiling.reset(rate);
    releaseCoef.reset(rate);
    outputGain.reset(rate);
  }

  // Off and clip mode; returns false when the limiter proper has to run.
  bool passOrClip(T* left, T* right) const {
    if (!on) {
      *left = *left * outputGain.current;
      *right = *right * outputGain.current;
      return true;
    }
    if (clipMode) {
      *left = std::min(std::max(*left, negativeCeiling), ceiling.current) * outputGain.current;
      *right = std::min(std::max(*right, negativeCeiling), ceiling.current) * outputGain.current;
      return true;
    }
    return false;
  }
};

// Peak limiter: instant-attack envelope, held peak with exponential release,
// gain = ceiling / held peak.
template <typename T>
class vl_limiter : public vl_limiterBase<T> {
public:
  using B = vl_limiterBase<T>;
  T heldPeak = static_cast<T>(0);
  T envCoefA = static_cast<T>(0);  // 1 - E
  T envCoefB = static_cast<T>(0);  // -E
  T envelope = static_cast<T>(0);
  T gainMeter = static_cast<T>(1);

  void setSampleRate(T newRate) {
    this->rate = newRate;
    setEnvFollowerSmoother(static_cast<T>(20));
    envelope = static_cast<T>(0);
    reset();
  }

  void setEnvFollowerSmoother(T frequency) {
    const double e = std::exp(-vl::kPi * static_cast<double>(frequency) / static_cast<double>(this->rate));
    envCoefA = static_cast<T>(1.0 - e);
    envCoefB = static_cast<T>(-e);
  }

  // The held peak survives; the owner clears it once it has decayed.
  void reset() {
    this->resetParameters();
    envelope = static_cast<T>(0);
    this->tock();
  }

  void setRelease(T percent, T clipBelow, T minMs, T maxMs) {
    // Base e: t is the held peak's time constant (it falls to 1/e in t).
    // The look-ahead limiter uses a half-life instead; see there.
    if (!this->applyRelease(percent, clipBelow, minMs, maxMs, [](double x) { return std::exp(x); }))
      gainMeter = static_cast<T>(1);
  }

  // The gain the held peak gives (1 in clip mode).
  T heldGain() const {
    const T c = this->ceiling.current;
    return !this->clipMode && heldPeak > c ? c / heldPeak : static_cast<T>(1);
  }

  // Starts limiting where a limiter that applied `gain` at its last sample
  // left off: the held peak that gives that gain, a fresh envelope. The
  // attack is instant, so nothing passes the ceiling either way.
  void takeOver(T gain) {
    heldPeak = this->ceiling.current / std::max(gain, std::numeric_limits<T>::min());
    envelope = static_cast<T>(0);
  }

  [[gnu::always_inline]] inline void process(T* left, T* right) {
    if (this->passOrClip(left, right)) return;
    const T d = std::max(std::abs(*left), std::abs(*right));
    envelope = std::max(d, d * envCoefA - envCoefB * envelope + vl::kTiny<T>);
    // The release never takes the held peak below the envelope: a sample
    // just under the held peak would otherwise leave above the ceiling.
    if (envelope > heldPeak)
      heldPeak = envelope;
    else
      heldPeak = std::max(heldPeak * this->releaseCoef.current, envelope);
    const T c = this->ceiling.current;
    const T g = heldPeak > c ? c / heldPeak : static_cast<T>(1);
    gainMeter = g;
    *left = *left * g * this->outputGain.current;
    *right = *right * g * this->outputGain.current;
  }
};

// Look-ahead limiter: the detector runs on the undelayed signal; a sliding
// maximum over the delay window becomes a reduction that two running means
// of half the window bring in exactly while the peak travels the delay.
template <typename T>
class vl_llimiter : public vl_limiterBase<T> {
public:
  using B = vl_limiterBase<T>;
  static constexpr int kRingSize = vl::kLookaheadSize;

  T maximum = static_cast<T>(0);
  T reduction = static_cast<T>(0);
  // Double in both forms and re-summed from the rings at every wrap:
  // float running sums drift without bound over hours, let peaks pass the
  // ceiling and leave a gain offset after limiting ends. pass1/pass2 are
  // that re-sum, in ring order, built up as the pass writes the rings.
  double sum1 = 0.0;
  double sum2 = 0.0;
  double pass1 = 0.0;
  double pass2 = 0.0;
  T detectorRing[kRingSize] = {};
  T reductionRing[kRingSize] = {};
  T meanRing[kRingSize] = {};
  T gainMeter = static_cast<T>(1);
  T scale = std::numeric_limits<T>::infinity();  // set up by setupWindow()
  int age = 0;
  int meanPos = 0;
  int window = 0;      // N
  int halfWindow = 0;  // N2

  // Window as long as the look-ahead delay at the present rate, then reset.
  // Kept within the rings (and at least 2) for rates the delay cannot serve.
  void setupWindow() {
    window = std::clamp(vl::lookaheadLength(this->rate), 2, kRingSize);
    halfWindow = window / 2;
    scale = static_cast<T>(1) / static_cast<T>(halfWindow);
    reset();
  }

  void reset() {
    this->resetParameters();
    // Whole rings, so a later, longer window never reads stale values.
    std::fill(std::begin(detectorRing), std::end(detectorRing), static_cast<T>(0));
    std::fill(std::begin(reductionRing), std::end(reductionRing), static_cast<T>(0));
    std::fill(std::begin(meanRing), std::end(meanRing), static_cast<T>(0));
    age = 0;
    meanPos = 0;
    this->negativeCeiling = static_cast<T>(0);
    maximum = static_cast<T>(0);
    reduction = static_cast<T>(0);
    sum1 = 0.0;
    sum2 = 0.0;
    pass1 = 0.0;
    pass2 = 0.0;
    this->tock();
  }

  void setRelease(T percent, T clipBelow, T minMs, T maxMs) {
    // Base 2: t is the reduction's half-life, not a time constant as in
    // the peak limiter, so at one "LIM - Release" setting this limiter
    // lets go 1.44 (1 / ln 2) times more slowly. That is how each limiter
    // has always sounded in saved sessions and presets; do not unify.
    if (!this->applyRelease(percent, clipBelow, minMs, maxMs, [](double x) { return std::exp2(x); }))
      gainMeter = static_cast<T>(1);
  }

  // The gain the running means give (1 in clip mode).
  T heldGain() const {
    if (this->clipMode) return static_cast<T>(1);
    return static_cast<T>(1.0 - sum2 * static_cast<double>(scale)) * this->ceiling.current;
  }

  // Starts limiting on audio that is already in the look-ahead delay, its
  // lines of `length` pairs, as if it had run all along: the detector ring
  // holds their levels (the ring position of a pair is one past its line
  // position) and both means stand settled at the reduction the loudest of
  // them needs, or at `floor` where that is more (the reduction of the
  // limiter that ran), so every pair in the delay leaves at or below the
  // ceiling. The held maximum is rescanned, and so aged, at the next sample.
  void takeOver(const T* lineL, const T* lineR, int length, T floor) {
    const int n = std::min(length, window);
    T m = static_cast<T>(0);
    for (int j = 0; j < window; ++j) {
      T d = static_cast<T>(0);
      if (j < n) {
        const int at = j == 0 ? n - 1 : j - 1;
        d = std::max(std::abs(lineL[at]), std::abs(lineR[at]));
      }
      detectorRing[j] = d;
      m = std::max(m, d);
    }
    const T one = static_cast<T>(1);
    T r = std::max(floor, static_cast<T>(0));
    if (m > one) r = std::max(r, (m - one) / m);
    maximum = m;
    age = 0;
    reduction = r;
    sum1 = 0.0;
    for (int k = 0; k < halfWindow; ++k) {
      reductionRing[k] = r;
      sum1 += static_cast<double>(r);
    }
    const T v = static_cast<T>(sum1 * static_cast<double>(scale));
    sum2 = 0.0;
    for (int k = 0; k < halfWindow; ++k) {
      meanRing[k] = v;
      sum2 += static_cast<double>(v);
    }
    pass1 = 0.0;
    pass2 = 0.0;
    meanPos = 0;
  }

  // The running state, kept on locals over a run of samples: the rings
  // written at every step could alias the members, which would keep the
  // compiler storing and reloading them.
  struct State {
    T maximum, reduction;
    double sum1, sum2, pass1, pass2;
    int age, meanPos;
  };
  State state() const { return {maximum, reduction, sum1, sum2, pass1, pass2, age, meanPos}; }
  void setState(const State& s) {
    maximum = s.maximum;
    reduction = s.reduction;
    sum1 = s.sum1;
    sum2 = s.sum2;
    pass1 = s.pass1;
    pass2 = s.pass2;
    age = s.age;
    meanPos = s.meanPos;
  }

  // left/right: the delayed pair, limited in place; detector pair: the same
  // signal before the delay; index: the delay's position after its step.
  [[gnu::always_inline]] inline void process(T* left, T* right, T* detectorLeft, T* detectorRight, int index) {
    if (this->passOrClip(left, right)) return;
    State s = state();
    gainMeter = limit(s, left, right, std::max(std::abs(*detectorLeft), std::abs(*detectorRight)), index);
    setState(s);
  }

  // The limiter proper (on, not clipping) on state s: d is the detector's
  // level; returns the gain.
  [[gnu::always_inline]] inline T limit(State& s, T* left, T* right, T d, int index) {
    const int n = window;
    if (d >= s.maximum) {
      s.maximum = d;
      s.age = n;
    } else if (s.age > 0) {
      --s.age;
    } else {
      s.maximum = scanWindow(index, s.age);
      if (d > s.maximum) {
        s.maximum = d;
        s.age = n;
      }
    }
    detectorRing[index] = d;

    s.reduction = s.reduction * this->releaseCoef.current;
    if (s.maximum > static_cast<T>(1)) s.reduction = std::max(s.reduction, (s.maximum - static_cast<T>(1)) / s.maximum);

    // Every position of the rings' first half is written once a pass, so
    // the pass sums equal a sum over the rings from 0 at the wrap, without
    // a serial loop there.
    const int k = s.meanPos;
    s.sum1 += static_cast<double>(s.reduction) - static_cast<double>(reductionRing[k]);
    s.pass1 += static_cast<double>(s.reduction);
    reductionRing[k] = s.reduction;
    const T v = static_cast<T>(s.sum1 * static_cast<double>(scale));
    s.sum2 += static_cast<double>(v) - static_cast<double>(meanRing[k]);
    s.pass2 += static_cast<double>(v);
    meanRing[k] = v;
    if (k + 1 >= halfWindow) {
      s.meanPos = 0;
      s.sum1 = s.pass1;
      s.sum2 = s.pass2;
      s.pass1 = 0.0;
      s.pass2 = 0.0;
    } else {
      s.meanPos = k + 1;
    }

    const T g = static_cast<T>(1.0 - s.sum2 * static_cast<double>(scale)) * this->ceiling.current;
    *left = *left * g * this->outputGain.current;
    *right = *right * g * this->outputGain.current;
    return g;
  }

private:
  // The held maximum expired: the largest value in the window, and in
  // ageOut how long it stays in it, counted from the present ring position.
  T scanWindow(int index, int& ageOut) const {
    const int n = window;
    int at;
    const T m = vl::windowMaximum(detectorRing, n, at);
    ageOut = index > at ? at - index + n : at - index;
    return m;
  }
};

// Look-ahead delay: two lines; the owner sets `length` (vl::lookaheadLength)
// and runs step() once per sample.
template <typename T>
class vl_lookahead {
public:
  static constexpr int kLineSize = vl::kLookaheadSize;

  T rate = static_cast<T>(0);
  int position = 0;
  T lineL[kLineSize] = {};
  T lineR[kLineSize] = {};
  int length = 0;

  // Clears the whole lines: after a rate change down and up again no old
  // audio may play out of the part beyond the shorter length.
  void reset() {
    std::fill(std::begin(lineL), std::end(lineL), static_cast<T>(0));
    std::fill(std::begin(lineR), std::end(lineR), static_cast<T>(0));
    position = 0;
  }

  // Stores (inL, inR) and returns the pair stored `length` steps earlier.
  // position then holds the index the look-ahead limiter expects.
  void step(T inL, T inR, T& outL, T& outR) {
    const int p = position;
    outL = lineL[p];
    outR = lineR[p];
    lineL[p] = inL;
    lineR[p] = inR;
    const int len = length < kLineSize ? length : kLineSize;
    position = p + 1 >= len ? 0 : p + 1;
  }
};
