/*
 * Typed tests for three limiters: the peak limiter vl_limiter, the look-ahead limiter vl_llimiter
 * fed through vl_lookahead, and VLLimiterStage, which wraps them. Helpers build each limiter at a
 * -0.1 dB ceiling and chain the delay and look-ahead limiter as RmsPath. ProgramNoise makes loud
 * and quiet noise bursts, and serialWindowMaximum is the reference for the window scan. The tests
 * check rate-derived lengths, release coefficients and clip mode, and that the ceiling holds over
 * long noise. They also check that running sums match their rings exactly, that rescans set the
 * age, that delay reset clears the line, and that block runs match per-sample stepping bit for
 * bit.
 */
#include "precision.h"
#include "vl_limiter.h"
#include "vl_limiterstage.h"

#include <cstring>
#include <limits>
#include <random>
#include <vector>

template <typename T>
class LimiterTest : public ::testing::Test {};
TYPED_TEST_SUITE(LimiterTest, Precisions);

namespace {

// 10^(-0.1/20) = 10^(-0.005).
const double kCeiling = 0.9885530946569389; // 10^(-0.005), -0.1 dB

// How far above the ceiling rounding may carry a limited sample: deep
// reductions cancel digits in 1 - mean (1e-5 is 1e-4 dB).
template <typename T>
constexpr double ceilingMargin()
{
    // The allowed overshoot is a relative 1e-5 for float and 1e-12 for double.
    return sizeof(T) == 4 ? 1 + 1e-5 : 1 + 1e-12;
}

template <typename T>
void configure(vl_limiterBase<T>& lim, double outputDb = 0)
{
    lim.on = true;
    lim.ceiling.target = static_cast<T>(kCeiling);
    // The output gain comes from dB: -6 gives 0.50119.
    lim.outputGain.target = static_cast<T>(std::pow(10.0, outputDb / 20));
}

template <typename T>
vl_limiter<T> makePeak(double rate, double releasePct)
{
    vl_limiter<T> lim;
    lim.setSampleRate(static_cast<T>(rate));
    configure(lim);
    lim.setRelease(static_cast<T>(releasePct), static_cast<T>(0), static_cast<T>(50), static_cast<T>(1500));
    // tock brings the release coefficient's current value to its target; the tests read
    // releaseCoef.current right after construction.
    lim.tock();
    return lim;
}

template <typename T>
vl_llimiter<T> makeRms(double rate, double releasePct)
{
    vl_llimiter<T> lim;
    lim.rate = static_cast<T>(rate);
    // setupWindow sizes the window from the rate, so rate must be set before it is called.
    lim.setupWindow();
    configure(lim);
    lim.setRelease(static_cast<T>(releasePct), static_cast<T>(0), static_cast<T>(0.003), static_cast<T>(1500));
    lim.tock();
    return lim;
}

// Look-ahead limiter behind its delay, run the way the chain runs it.
template <typename T>
struct RmsPath
{
    vl_lookahead<T> delay;
    vl_llimiter<T> lim;

    RmsPath(double rate, double releasePct) : lim(makeRms<T>(rate, releasePct))
    {
        delay.rate = static_cast<T>(rate);
        // The delay length equals the limiter's window at each rate tested, so a detected peak is
        // handled before its delayed sample reaches the output.
        delay.length = vl::lookaheadLength(rate);
        delay.reset();
    }

    void process(T& l, T& r)
    {
        T dl, dr;
        // The new input goes into the delay, and the sample written length steps earlier comes
        // out.
        delay.step(l, r, dl, dr);
        // The delayed samples are the audio that gets limited. The current input is the detector,
        // and the delay position is passed as the ring index.
        lim.process(&dl, &dr, &l, &r, delay.position);
        // The limited delayed sample replaces the caller's input, so one call is one chain step.
        l = dl;
        r = dr;
    }
};

// Noise bursts with random loudness: peaks far above and long stretches
// below full scale.
class ProgramNoise
{
public:
    explicit ProgramNoise(unsigned seed) : rng(seed) {}
    double next()
    {
        // left starts at 0, so the first call already picks a burst length and level.
        if (--left <= 0) {
            left = std::uniform_int_distribution<int>(50, 20000)(rng);
            // The level is uniform in dB from -40 to +14, so some bursts are about five times full
            // scale and some far below it.
            level = std::pow(10.0, std::uniform_real_distribution<double>(-40, 14)(rng) / 20);
        }
        return level * std::uniform_real_distribution<double>(-1, 1)(rng);
    }

private:
    std::mt19937 rng;
    int left = 0;
    double level = 1;
};

// The window scan as it first was: one serial chain of compares.
template <typename T>
T serialWindowMaximum(const T* ring, int n, int& at)
{
    // Position 0 reports 0, and a later index j reports j + 1.
    at = 0;
    T m = ring[0];
    for (int j = 1; j < n; ++j) {
        // The strict compare keeps the first of tied maxima. A NaN at ring[0] is never replaced,
        // because no compare against NaN is true, and later NaNs are never taken.
        if (ring[j] > m) {
            m = ring[j];
            at = j + 1;
        }
    }
    return m;
}

template <typename T>
bool sameBits(T a, T b)
{
    // Bitwise compare, so +0 and -0 differ and a NaN can match a NaN.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TYPED_TEST(LimiterTest, WindowMaximumMatchesTheSerialScan)
{
    using T = TypeParam;
    constexpr int kRing = vl::kLookaheadSize;
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // Few distinct values, so ties are the rule; zeros of both signs,
    // infinities and NaNs among them.
    const T pool[] = {static_cast<T>(0), -static_cast<T>(0), static_cast<T>(0.25), static_cast<T>(0.5),
                      static_cast<T>(1),  static_cast<T>(1),  static_cast<T>(3),    inf,
                      -inf,               nan,                static_cast<T>(-2),   std::numeric_limits<T>::denorm_min()};
    constexpr int kPool = static_cast<int>(std::size(pool));
    std::mt19937 rng(7);
    T ring[kRing] = {};
    int checked = 0;
    const auto check = [&](int n, const char* what) {
        int at = -1, refAt = -1;
        const T m = vl::windowMaximum(ring, n, at);
        const T ref = serialWindowMaximum(ring, n, refAt);
        ++checked;
        if (!sameBits(m, ref) || at != refAt) {
            ADD_FAILURE() << what << " n " << n << ": " << m << " at " << at << ", serial " << ref << " at " << refAt;
            return false;
        }
        return true;
    };
    // Entries from n up are set to inf and 1, which a scan confined to n entries must never
    // return.
    for (int n = 2; n <= kRing; ++n) {
        // Beyond the window: values the scan must not take.
        for (int i = n; i < kRing; ++i)
            ring[size_t(i)] = i % 2 ? inf : static_cast<T>(1);
        const int rounds = n <= 64 ? 40 : 6;
        for (int r = 0; r < rounds; ++r) {
            // A narrower pool in some rounds: long runs of one value, or no NaN.
            const int lo = r % 3 == 0 ? 2 : 0;
            // Every third round drops both zeros. Rounds with r % 4 == 1 stop the pool at +inf,
            // leaving out -inf, NaN, -2 and the denormal.
            const int hi = r % 4 == 1 ? 7 : kPool - 1;
            std::uniform_int_distribution<int> pick(lo, hi);
            for (int i = 0; i < n; ++i)
                ring[size_t(i)] = pool[pick(rng)];
            // A NaN in the first slot makes the serial reference keep NaN as the maximum, and the
            // fast scan must do the same.
            if (r % 5 == 2)
                ring[0] = nan;
            if (!check(n, "random"))
                return;
        }
        // One value above all others at every place, ties below it.
        if (n <= 80) {
            for (int p = 0; p < n; ++p) {
                // Every third entry is -0 and the rest are 0.5, so ties below the peak are common.
                for (int i = 0; i < n; ++i)
                    ring[size_t(i)] = i % 3 ? static_cast<T>(0.5) : -static_cast<T>(0);
                ring[size_t(p)] = static_cast<T>(2);
                if (!check(n, "single peak"))
                    return;
                // When (p * 7 + 3) % n equals p there is no second peak. Otherwise the serial scan
                // keeps the earlier of the two.
                ring[size_t((p * 7 + 3) % n)] = static_cast<T>(2); // a tie at another place
                if (!check(n, "tied peak"))
                    return;
            }
        }
    }
    // The count proves the loops ran and were not cut short.
    EXPECT_GT(checked, 10000);
}

TYPED_TEST(LimiterTest, WindowAndLatencyFollowRate)
{
    using T = TypeParam;
    struct Case { double rate; int n, n2; };
    // The half window is the window divided by 2, rounded down: 35 gives 17.
    const Case cases[] = {{44100, 32, 16}, {48000, 35, 17}, {88200, 64, 32}, {96000, 70, 35}, {192000, 140, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(vl::lookaheadLength(static_cast<T>(c.rate)), c.n);
        vl_llimiter<T> lim;
        lim.rate = static_cast<T>(c.rate);
        lim.setupWindow();
        EXPECT_EQ(lim.window, c.n);
        EXPECT_EQ(lim.halfWindow, c.n2);
        // scale must be exactly the reciprocal of the half window.
        EXPECT_EQ(lim.scale, static_cast<T>(1) / static_cast<T>(c.n2));

        // A sample written now is read back `length` steps later.
        vl_lookahead<T> d;
        d.rate = static_cast<T>(c.rate);
        d.length = c.n;
        d.reset();
        for (int i = 0; i < 3 * c.n; ++i) {
            T ol, or_;
            d.step(static_cast<T>(i + 1), static_cast<T>(-(i + 1)), ol, or_);
            // For the first n steps the line is empty and outputs 0. After that, step i outputs
            // the value written at step i - n.
            EXPECT_EQ(ol, static_cast<T>(i + 1 > c.n ? i + 1 - c.n : 0));
            EXPECT_EQ(or_, -ol);
        }
    }
}

TYPED_TEST(LimiterTest, ReleaseCoefficientsAndClipMode)
{
    using T = TypeParam;
    struct Case { double pct; bool rms; double coef; };
    // Each expected coefficient is releaseCoef.current for the given release percent at 44100 Hz.
    const Case cases[] = {
        {50, false, 0.9999450300273615}, // 412.5 ms
        {50, true, 0.9999580874681233},  // base 2, 375 ms
        {100, true, 0.9999895216394704},
        {10, true, 0.9989529144657869},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pct);
        if (c.rms) {
            auto lim = makeRms<T>(44100, c.pct);
            EXPECT_FALSE(lim.clipMode);
            EXPECT_CLOSE(T, lim.releaseCoef.current, c.coef);
        } else {
            auto lim = makePeak<T>(44100, c.pct);
            EXPECT_FALSE(lim.clipMode);
            EXPECT_CLOSE(T, lim.releaseCoef.current, c.coef);
        }
    }

    // 0 % selects clip mode in both: +-2 comes out at +-ceiling * output gain.
    auto peak = makePeak<T>(44100, 0);
    // Release 0 switches both limiter types to clip mode.
    auto rms = makeRms<T>(44100, 0);
    EXPECT_TRUE(peak.clipMode);
    EXPECT_TRUE(rms.clipMode);
    EXPECT_EQ(peak.releaseCoef.current, static_cast<T>(0));
    // Running 0 dB and then -6 dB checks that the clip output scales with the output gain.
    for (double out : {0.0, -6.0}) {
        configure(peak, out);
        configure(rms, out);
        peak.tock();
        rms.tock();
        const double g = std::pow(10.0, out / 20);
        T l = 2, r = -2, dl = 2, dr = -2;
        peak.process(&l, &r);
        EXPECT_CLOSE_N(T, l, kCeiling * g, 4);
        EXPECT_CLOSE_N(T, r, -kCeiling * g, 4);
        T kl = 2, kr = -2;
        // In clip mode, the look-ahead limiter clips the audio samples it is given, here dl and
        // dr, with index 0.
        rms.process(&dl, &dr, &kl, &kr, 0);
        EXPECT_CLOSE_N(T, dl, kCeiling * g, 4);
        EXPECT_CLOSE_N(T, dr, -kCeiling * g, 4);
        // In clip mode the gain meter reports no reduction.
        EXPECT_EQ(peak.gainMeter, static_cast<T>(1));
    }

    // Off: only the output gain.
    peak.on = false;
    // The last configure set -6 dB, so 3 comes out as 3 * 0.50119.
    T l = static_cast<T>(3), r = static_cast<T>(-0.5);
    peak.process(&l, &r);
    EXPECT_CLOSE_N(T, l, 3 * std::pow(10.0, -6.0 / 20), 4);
}

TYPED_TEST(LimiterTest, PeakSpikeIsLimitedOnTheSameSampleThenReleases)
{
    using T = TypeParam;
    auto lim = makePeak<T>(44100, 50);
    T l = 2, r = 0;
    lim.process(&l, &r);
    // A 2.0 spike is brought to the ceiling on the same sample, with no look-ahead delay, so the
    // gain is ceiling / 2.
    EXPECT_CLOSE_N(T, lim.gainMeter, kCeiling / 2, 4);
    EXPECT_CLOSE_N(T, l, kCeiling, 4);
    const double rel = static_cast<double>(lim.releaseCoef.current);
    double held = static_cast<double>(lim.heldPeak);
    for (int i = 0; i < 1000; ++i) {
        T a = static_cast<T>(0.01), b = 0;
        lim.process(&a, &b);
        // While the input stays below it, the held peak decays by the release coefficient once per
        // sample.
        held *= rel;
        ASSERT_NEAR(static_cast<double>(lim.heldPeak), held, held * (sizeof(T) == 4 ? 1e-4 : 1e-12)) << i;
    }
    EXPECT_GT(lim.gainMeter, static_cast<T>(kCeiling / 2));
    EXPECT_LT(lim.gainMeter, static_cast<T>(1));

    // Silence: the envelope settles at 1e-18 / (1 - E), the held peak decays.
    for (int i = 0; i < 200000; ++i) {
        T a = 0, b = 0;
        lim.process(&a, &b);
    }
    EXPECT_CLOSE_N(T, lim.envelope, 1e-18 / 0.0014237440864175444, 1e4);
    // After 200000 silent samples the held peak has decayed below 1e-4, and the meter reads no
    // reduction.
    EXPECT_LT(lim.heldPeak, static_cast<T>(1e-4));
    EXPECT_EQ(lim.gainMeter, static_cast<T>(1));
}

TYPED_TEST(LimiterTest, LookAheadReachesFullReductionWhenThePeakLeavesTheDelay)
{
    using T = TypeParam;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        RmsPath<T> path(rate, 50);
        // The spike goes in n samples after the start, where n is both the window and the delay.
        const int n = path.lim.window;
        std::vector<T> out;
        for (int i = 0; i < 4 * n; ++i) {
            T l = i == n ? static_cast<T>(2) : static_cast<T>(0.5), r = l;
            path.process(l, r);
            out.push_back(l);
        }
        // After another n samples of delay, the spike comes out exactly at the ceiling rather than
        // being reduced further.
        EXPECT_CLOSE_N(T, out[2 * n], kCeiling, 8); // the spike, n samples later
        for (T v : out)
            EXPECT_LE(static_cast<double>(v), kCeiling * ceilingMargin<T>());
    }

    // A constant detector of 2 settles at ceiling / 2.
    RmsPath<T> path(44100, 50);
    T l = 0;
    for (int i = 0; i < 500; ++i) {
        l = 2;
        T r = 2;
        path.process(l, r);
    }
    // A steady input of 2 settles to a gain of ceiling / 2, so the output is the ceiling.
    EXPECT_CLOSE_N(T, path.lim.gainMeter, kCeiling / 2, 16);
    EXPECT_CLOSE_N(T, l, kCeiling, 16);
}

TYPED_TEST(LimiterTest, LookAheadWithoutPeaksScalesByCeiling)
{
    using T = TypeParam;
    RmsPath<T> path(48000, 20);
    const int n = path.lim.window;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<T> in;
    for (int i = 0; i < 20000; ++i) {
        in.push_back(static_cast<T>(u(rng)));
        T l = in.back(), r = -in.back();
        path.process(l, r);
        if (i >= n) {
            // With input within ±1 the output is the input from n samples earlier times the
            // ceiling. Full scale maps to the ceiling with no further reduction.
            ASSERT_TRUE(closeRel<T>(static_cast<double>(l), static_cast<double>(in[i - n]) * kCeiling, 8)) << i;
            // The right channel is the negated left, and the same gain must be applied to both.
            ASSERT_EQ(r, -l);
        }
    }
    EXPECT_CLOSE(T, path.lim.gainMeter, kCeiling);
}

// Both limiters, both precisions: whatever comes in, nothing leaves above
// the ceiling (times the output gain).
TYPED_TEST(LimiterTest, OutputNeverAboveCeiling)
{
    using T = TypeParam;
    const double margin = ceilingMargin<T>();
    for (double rate : {44100.0, 96000.0}) {
        for (double pct : {1.0, 10.0, 50.0, 100.0}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, release " << pct << " %");
            auto peak = makePeak<T>(rate, pct);
            RmsPath<T> rms(rate, pct);
            // The seed depends on rate and release, so each configuration gets its own noise.
            ProgramNoise noise(static_cast<unsigned>(rate + pct));
            double maxPeak = 0, maxRms = 0;
            for (int i = 0; i < 200000; ++i) {
                // Both limiters get the same input pair on each step.
                const T a = static_cast<T>(noise.next()), b = static_cast<T>(noise.next());
                T l = a, r = b;
                peak.process(&l, &r);
                maxPeak = std::max({maxPeak, std::abs(static_cast<double>(l)), std::abs(static_cast<double>(r))});
                l = a;
                r = b;
                rms.process(l, r);
                maxRms = std::max({maxRms, std::abs(static_cast<double>(l)), std::abs(static_cast<double>(r))});
            }
            EXPECT_LE(maxPeak, kCeiling * margin);
            EXPECT_LE(maxRms, kCeiling * margin);
            EXPECT_GT(maxPeak, kCeiling * 0.9); // it did have to limit
        }
    }
}

// Long program at a high rate: the running means must not drift, so the
// ceiling still holds and no gain offset stays once limiting ends.
TYPED_TEST(LimiterTest, LookAheadHoldsCeilingOverLongProgram)
{
    using T = TypeParam;
    const double rate = 384000;
    // Release 2 % at 384 kHz gives long windows and many updates, which is where error in a
    // running mean would build up.
    RmsPath<T> path(rate, 2);
    ProgramNoise noise(11);
    double maxOut = 0;
    for (int i = 0; i < 12000000; ++i) {
        T l = static_cast<T>(noise.next()), r = static_cast<T>(noise.next());
        path.process(l, r);
        maxOut = std::max({maxOut, std::abs(static_cast<double>(l)), std::abs(static_cast<double>(r))});
    }
    EXPECT_LE(maxOut, kCeiling * ceilingMargin<T>());
    // A steady 0.1 stays well below the ceiling, so after limiting ends the gain must return to
    // the ceiling within 1e-6.
    for (int i = 0; i < 400000; ++i) {
        T l = static_cast<T>(0.1), r = static_cast<T>(0.1);
        path.process(l, r);
    }
    EXPECT_NEAR(static_cast<double>(path.lim.gainMeter), kCeiling, 1e-6);
}

TYPED_TEST(LimiterTest, RunningSumsEqualTheRingsSummedInOrderAtEveryWrap)
{
    using T = TypeParam;
    // Odd and even half windows; clip mode switched on and off mid-pass
    // freezes the rings and the sums, which must then carry on.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        RmsPath<T> path(rate, 20);
        vl_llimiter<T>& lim = path.lim;
        // At 44100 Hz h = 16, and at 48000 Hz it is 17, which is odd.
        const int h = lim.halfWindow;
        ProgramNoise noise(5);
        int wraps = 0;
        for (int i = 0; i < 60000; ++i) {
            // Every 7919 samples, release 0 switches to clip mode, and 100 samples later release
            // 20 switches back.
            if (i % 7919 == 3000)
                lim.setRelease(static_cast<T>(0), static_cast<T>(0), static_cast<T>(0.003), static_cast<T>(1500));
            if (i % 7919 == 3100)
                lim.setRelease(static_cast<T>(20), static_cast<T>(0), static_cast<T>(0.003), static_cast<T>(1500));
            T l = static_cast<T>(noise.next()), r = static_cast<T>(noise.next());
            const int before = lim.meanPos;
            path.process(l, r);
            // Only a step that moves meanPos from nonzero to 0 counts as a wrap, so a frozen
            // meanPos of 0 is not counted again.
            if (lim.meanPos != 0 || before == 0)
                continue;
            // The reference sums the rings in index order in double, and the running sums must
            // equal it exactly.
            double s1 = 0.0, s2 = 0.0;
            for (int k = 0; k < h; ++k) {
                s1 += static_cast<double>(lim.reductionRing[k]);
                s2 += static_cast<double>(lim.meanRing[k]);
            }
            ASSERT_EQ(lim.sum1, s1) << "sample " << i;
            ASSERT_EQ(lim.sum2, s2) << "sample " << i;
            ++wraps;
        }
        // At least half the wraps that 60000 samples would give must have been checked; at 44100
        // Hz that is 1875.
        EXPECT_GT(wraps, 60000 / h / 2);
    }
}

TYPED_TEST(LimiterTest, RescanAgesTheFoundMaximumByItsPlaceInTheWindow)
{
    using T = TypeParam;
    // A maximum at ring position j found by a rescan at index i stays valid
    // for j + 1 - i samples (plus N when i > j + 1); at position 0 for N - i.
    vl_llimiter<T> lim = makeRms<T>(44100, 50);
    const int n = lim.window;
    struct Case { int j, index, age; };
    // j 7 at index 3 gives 7 + 1 - 3 = 5. j 7 at index 9 gives 8 - 9 + n = n - 1. j 20 at index 31
    // gives 21 - 31 + n = n - 10.
    const Case cases[] = {{0, 0, 0}, {0, 5, n - 5}, {7, 3, 5}, {7, 8, 0}, {7, 9, n - 1}, {20, 31, n - 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "j " << c.j << " index " << c.index);
        // reset clears the detector ring before each case, so only the planted 0.9 and the new 0.1
        // can be the maximum.
        lim.reset();
        lim.on = true;
        lim.detectorRing[c.j] = static_cast<T>(0.9);
        lim.maximum = static_cast<T>(2); // expired: a new sample below it rescans
        lim.age = 0;
        // The audio is silent and the detector sample is 0.1, below the stale maximum of 2.
        T l = 0, r = 0, dl = static_cast<T>(0.1), dr = 0;
        lim.process(&l, &r, &dl, &dr, c.index);
        EXPECT_EQ(lim.maximum, static_cast<T>(0.9));
        EXPECT_EQ(lim.age, c.age);
    }
}

TYPED_TEST(LimiterTest, DelayResetClearsTheWholeLine)
{
    using T = TypeParam;
    vl_lookahead<T> d;
    d.rate = static_cast<T>(96000);
    d.length = vl::lookaheadLength(96000.0);
    d.reset();
    T ol, or_;
    for (int i = 0; i < 200; ++i)
        d.step(static_cast<T>(1), static_cast<T>(1), ol, or_);
    // A shorter length (lower rate) is set, then the delay is reset, then the
    // rate goes up again: nothing of the old audio may come out.
    d.length = vl::lookaheadLength(44100.0);
    // The reset happens while length is the shorter 44100 Hz value, yet it must also clear the
    // line beyond that length.
    d.reset();
    // length goes back up without another reset, so any old samples past the short length would
    // now be read out.
    d.length = vl::lookaheadLength(96000.0);
    for (int i = 0; i < 200; ++i) {
        d.step(0, 0, ol, or_);
        ASSERT_EQ(ol, static_cast<T>(0)) << i;
        ASSERT_EQ(or_, static_cast<T>(0)) << i;
    }
}

// The stage's run() over blocks, whichever inner loop it takes, against the
// stage stepped one sample at a time through process(): outputs, meters and
// the state left behind must match bit for bit, with the output gain moving.
TYPED_TEST(LimiterTest, StageRunMatchesProcessSampleBySample)
{
    using T = TypeParam;
    struct Case
    {
        bool on, rms;
        // 0 selects clip mode.
        double release; // 0: clip mode
        // sharedOutput points the left and right output pointers at one array, and the output
        // lambda then writes the mono average once.
        bool sharedOutput;
        int block;
    };
    // Block sizes include 1, and 37 and 50, which do not divide 6000, so the last block is a
    // partial one.
    const Case cases[] = {
        {true, true, 40, false, 128}, {true, true, 100, false, 37}, {true, true, 3, true, 64},
        {true, true, 40, false, 1},   {true, false, 40, false, 50}, {true, true, 0, false, 128},
        {false, true, 40, false, 128},
    };
    const double rate = 48000;
    for (const Case& c : cases) {
        VLLimiterStage<T> run, ref;
        for (auto* s : {&run, &ref}) {
            s->setSampleRate(static_cast<T>(rate));
            // The output gain goes from -1 dB at tock to -6 dB at tick, so it moves during the
            // run.
            s->update(c.on, c.rms, static_cast<T>(c.release), static_cast<T>(0), static_cast<T>(-1));
            s->tock();
            s->update(c.on, c.rms, static_cast<T>(c.release), static_cast<T>(0), static_cast<T>(-6));
            s->tick();
        }
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1, 1);
        const int n = 6000;
        std::vector<T> inL(n), inR(n);
        for (int i = 0; i < n; ++i) {
            // The level cycles through 3.0, 0.5 and 1.2 in stretches of 500 samples, so limiting
            // starts and stops. The right channel is at 0.7 of the left level.
            const double level = (i / 500) % 3 == 0 ? 3.0 : (i / 500) % 3 == 1 ? 0.5 : 1.2;
            inL[size_t(i)] = static_cast<T>(u(rng) * level);
            inR[size_t(i)] = static_cast<T>(u(rng) * level * 0.7);
        }
        const T fader = static_cast<T>(0.8);
        // The peaks and lowest gain are set once and carried across every run call, so run must
        // fold into them and not reset them.
        T before[2] = {0, 0}, after[2] = {0, 0}, lowest = 1;
        T refBefore[2] = {0, 0}, refAfter[2] = {0, 0}, refLowest = 1;
        std::vector<T> outL(n), outR(n), refL(n), refR(n);
        for (int pos = 0; pos < n; pos += c.block) {
            const int frames = std::min(c.block, n - pos);
            T* oL = outL.data() + pos;
            T* oR = c.sharedOutput ? oL : outR.data() + pos;
            // The first lambda is called where the reference calls advance. The second receives
            // each frame's fader-scaled pair for output.
            run.run(inL.data() + pos, inR.data() + pos, frames, fader, true, true, true, before, after, lowest,
                    [&] { run.advance(); },
                    [&](int i, T& l, T& r) {
                        if (oL == oR) {
                            l = r = (l + r) * static_cast<T>(0.5);
                            oL[i] = l;
                        } else {
                            oL[i] = l;
                            oR[i] = r;
                        }
                    });
        }
        // The reference order for each sample is advance, input peak, process, fader, optional
        // mono sum, output peak, then lowest gain meter.
        for (int i = 0; i < n; ++i) {
            ref.advance();
            T l = inL[size_t(i)], r = inR[size_t(i)];
            refBefore[0] = std::max(refBefore[0], std::abs(l));
            refBefore[1] = std::max(refBefore[1], std::abs(r));
            ref.process(l, r);
            l = l * fader;
            r = r * fader;
            if (c.sharedOutput) l = r = (l + r) * static_cast<T>(0.5);
            refL[size_t(i)] = l;
            refR[size_t(i)] = r;
            refAfter[0] = std::max(refAfter[0], std::abs(l));
            refAfter[1] = std::max(refAfter[1], std::abs(r));
            refLowest = std::min(refLowest, std::abs(ref.gainMeter()));
        }
        const std::string what = "on " + std::to_string(c.on) + " rms " + std::to_string(c.rms) + " release " +
                                 std::to_string(c.release) + " block " + std::to_string(c.block);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(outL[size_t(i)], refL[size_t(i)]) << what << " sample " << i;
            // With shared output only the left array is written, so the right is not compared.
            if (!c.sharedOutput) {
                ASSERT_EQ(outR[size_t(i)], refR[size_t(i)]) << what << " sample " << i;
            }
        }
        EXPECT_EQ(before[0], refBefore[0]) << what;
        EXPECT_EQ(before[1], refBefore[1]) << what;
        EXPECT_EQ(after[0], refAfter[0]) << what;
        EXPECT_EQ(after[1], refAfter[1]) << what;
        EXPECT_EQ(lowest, refLowest) << what;
        EXPECT_EQ(run.gainMeter(), ref.gainMeter()) << what;
        // The delay position and the look-ahead limiter's window, reduction and running-mean state
        // must all end the same, so later blocks would also match.
        EXPECT_EQ(run.lookahead.position, ref.lookahead.position) << what;
        EXPECT_EQ(run.lookaheadLimiter.maximum, ref.lookaheadLimiter.maximum) << what;
        EXPECT_EQ(run.lookaheadLimiter.age, ref.lookaheadLimiter.age) << what;
        EXPECT_EQ(run.lookaheadLimiter.reduction, ref.lookaheadLimiter.reduction) << what;
        EXPECT_EQ(run.lookaheadLimiter.sum1, ref.lookaheadLimiter.sum1) << what;
        EXPECT_EQ(run.lookaheadLimiter.sum2, ref.lookaheadLimiter.sum2) << what;
        EXPECT_EQ(run.lookaheadLimiter.meanPos, ref.lookaheadLimiter.meanPos) << what;
        // When on with a release above 0, the gain must have fallen below 0.9. Otherwise the bound
        // of 2 always holds.
        EXPECT_LT(refLowest, static_cast<T>(c.on && c.release > 0 ? 0.9 : 2)) << what; // it limited
    }
}
