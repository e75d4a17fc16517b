/*
 * Typed tests, run once in float and once in double through the Precisions list, pin down how a
 * smoothed parameter behaves. The smoother turns a frequency and a sample rate into a one-pole
 * coefficient pair. The component parameter uses that pole in three ways: tock jumps straight to
 * the target, tick moves a smoothed value z one pole step and sets a per-sample increment, and
 * advance adds that increment to current. The tests also cover the 1e-18 marker, reset at a new
 * rate, the dB/volt conversions and a ramp list that records per-sample values.
 */
#include "precision.h"
#include "vl_parameter.h"

#include <limits>

template <typename T>
class ParameterTest : public ::testing::Test {};
TYPED_TEST_SUITE(ParameterTest, Precisions);

TYPED_TEST(ParameterTest, SmootherStoresLimitedFrequencyButUsesItsOwnPole)
{
    using T = TypeParam;
    // stored is the frequency the smoother is expected to keep, and e is the pole
    // exp(-2π·f'/rate), where f' is f limited to rate/2. For example, 350 Hz at 44100 gives
    // exp(-0.04987) ≈ 0.95136. The stored value is also held to a range of 1 to 5000, but the pole
    // is computed from the unlimited f.
    struct Case { double f, rate, stored, e; };
    const Case cases[] = {
        {350, 44100, 350, 0.9513563744837574},
        {10000, 8000, 4000, 0.04321391826377226},  // limited to rate/2: exp(-pi)
        {0.5, 44100, 1, 0.9999287646087082},       // stored as 1, pole of 0.5 Hz
        {6000, 48000, 5000, 0.45593812776599624},  // stored as 5000, pole of 6000 Hz
        {3500, 44100, 3500, 0.607340614854548},
        {350, 96000, 350, 0.9773529370884309},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        vl_paramSmoother<T> s;
        s.setSmootherFrequency(static_cast<T>(c.f), static_cast<T>(c.rate));
        // Both sides go through double, so the comparison is exact against the stored value
        // rounded to T.
        EXPECT_EQ(static_cast<double>(s.frequency), static_cast<double>(static_cast<T>(c.stored)));
        EXPECT_CLOSE(T, s.a, 1.0 - c.e);
        EXPECT_CLOSE(T, s.b, -c.e);
    }
}

TYPED_TEST(ParameterTest, ConstructedAt350HzFor44100)
{
    using T = TypeParam;
    vl_componentparameter<T> p;
    EXPECT_EQ(p.smoother.frequency, static_cast<T>(350));
    // a = 1 - exp(-2π·350/44100), the same pole as the first row of the smoother table.
    EXPECT_CLOSE(T, p.smoother.a, 0.04864362551624257);
    EXPECT_EQ(p.z, static_cast<T>(0));
}

TYPED_TEST(ParameterTest, TockJumpsAndTickRampsOneMillisecond)
{
    using T = TypeParam;
    vl_componentparameter<T> p;
    p.target = static_cast<T>(0.5);
    // reset puts both current and z at the target and leaves no ramp, so a tick with an unchanged
    // target moves nothing.
    p.reset(static_cast<T>(44100));
    EXPECT_EQ(p.current, static_cast<T>(0.5));
    EXPECT_EQ(p.z, static_cast<T>(0.5));
    EXPECT_EQ(p.increment, static_cast<T>(0));
    p.tick(); // same target: stays put
    EXPECT_EQ(p.z, static_cast<T>(0.5));
    EXPECT_EQ(p.increment, static_cast<T>(0));

    p.target = static_cast<T>(0);
    p.tock();
    p.target = static_cast<T>(1);
    // From z = 0 toward 1, one pole step gives z = a. The increment spreads that step over 44.1
    // samples, which is 1 ms at 44100.
    p.tick();
    const double a = 0.04864362551624257;
    EXPECT_CLOSE(T, p.z, a);
    EXPECT_CLOSE_N(T, p.increment, a / 44.1, 4);
    for (int i = 0; i < 44; ++i)
        p.advance();
    // 44·a/44.1 lands just under a, and 45·a/44.1 is about 2% over it, which the 3% bound below
    // allows.
    EXPECT_LT(p.current, p.z); // 44 samples fall just short of z ...
    p.advance();
    EXPECT_GT(p.current, p.z); // ... 45 carry it just beyond
    EXPECT_NEAR(static_cast<double>(p.current), a, a * 0.03);

    // The next tick starts from wherever current stands.
    const T before = p.current;
    p.tick();
    // The new increment is taken from current, not from the old z, so an overshoot is corrected on
    // the next ramp.
    EXPECT_CLOSE_N(T, p.increment, (static_cast<double>(p.z) - static_cast<double>(before)) / 44.1, 8);
}

TYPED_TEST(ParameterTest, SettlesWithTimeConstantOfRateOverTwoPiFTicks)
{
    using T = TypeParam;
    for (double rate : {44100.0, 96000.0}) {
        vl_componentparameter<T> p;
        p.reset(static_cast<T>(rate));
        p.target = static_cast<T>(1);
        const double ticksToInvE = rate / (2 * vl::kPi * 350);
        int ticks = 0;
        // z rises as 1 - e^n, so it crosses 1 - 1/e after about rate/(2π·350) ticks: about 20.05
        // at 44100 and 43.65 at 96000. The 1000-tick cap stops the loop if z never gets there.
        while (p.z < static_cast<T>(1 - std::exp(-1.0)) && ticks < 1000) {
            p.tick();
            ++ticks;
        }
        EXPECT_NEAR(ticks, ticksToInvE, 1.0) << rate;
    }
}

// In double, a target of exactly 1e-18 is read as zero by both tock and tick.
TEST(ParameterMarker, DoubleTurnsExact1e18IntoZeroFloatNever)
{
    vl_componentparameter<double> d;
    d.reset(44100.0);
    d.target = 1e-18;
    d.tock();
    EXPECT_EQ(d.target, 0.0);
    EXPECT_EQ(d.current, 0.0);
    d.target = 1e-18;
    d.tick();
    EXPECT_EQ(d.target, 0.0);
    EXPECT_EQ(d.z, 0.0);

    // The float nearest 1e-18 is not 1e-18, so the float form keeps it.
    vl_componentparameter<float> f;
    f.reset(44100.0f);
    f.target = 1e-18f;
    f.tock();
    EXPECT_EQ(f.current, 1e-18f);
    f.tick();
    EXPECT_NEAR(f.z, 1e-18f, 1e-24f);
    EXPECT_GT(f.z, 0.0f);
}

TYPED_TEST(ParameterTest, ResetUsesTheStoredFrequencyAtTheNewRate)
{
    using T = TypeParam;
    vl_componentparameter<T> p;
    // At rate 30 the limit rate/2 is exactly 15, so 15 Hz is stored unchanged.
    p.smoother.setSmootherFrequency(static_cast<T>(15), static_cast<T>(30)); // a fade-out pole
    p.rate = static_cast<T>(350);
    p.tock();
    // tock recomputes the pole from the stored 15 Hz at p.rate 350: exp(-2π·15/350) ≈ 0.76393.
    EXPECT_CLOSE(T, p.smoother.b, -0.7639298065288056);
    p.reset(static_cast<T>(44100));
    EXPECT_EQ(p.smoother.frequency, static_cast<T>(15));
    // The ramp still covers 1 ms at the new rate.
    EXPECT_CLOSE(T, p.rampFactor, 1.0 / 44.1);
}

TEST(LevelConversion, BothPrecisions)
{
    struct Case { double x, dB2V, V2dB; };
    // 10^(-20/20) rounds to 0.09999999999999998 in double.
    const Case cases[] = {
        {0, 1.0, -std::numeric_limits<double>::infinity()},
        {-20, 0.09999999999999998, 0},
        {6, 1.9952623149688797, 0},
        {1, 1.1220184543019633, 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(closeRel<double>(conv_dB2V(c.x), c.dB2V)) << c.x;
        EXPECT_EQ(conv_dB2V(static_cast<float>(c.x)), static_cast<float>(c.dB2V)) << c.x;
    }
    EXPECT_EQ(conv_V2dB(1.0), 0.0);
    EXPECT_EQ(conv_V2dB(1.0f), 0.0f);
    EXPECT_TRUE(closeRel<double>(conv_V2dB(0.1), -20.0));
    EXPECT_TRUE(closeRel<float>(conv_V2dB(0.1f), -20.0));
    EXPECT_TRUE(closeRel<double>(conv_V2dB(2.0), 6.020599913279623));
    // Zero volts gives -infinity in both precisions.
    EXPECT_EQ(conv_V2dB(0.0), -std::numeric_limits<double>::infinity()); // no guard
    EXPECT_EQ(conv_V2dB(0.0f), -std::numeric_limits<float>::infinity());
    // Round trips.
    for (double dB = -120; dB <= 24; dB += 0.5) {
        // The double round trip may be off by up to 64 tolerance units scaled by |dB|, and the
        // float one by 1e-4 dB, across -120 to +24 dB in half-dB steps.
        EXPECT_TRUE(closeRel<double>(conv_V2dB(conv_dB2V(dB)), dB, 64)) << dB;
        EXPECT_NEAR(conv_V2dB(conv_dB2V(static_cast<float>(dB))), dB, 1e-4) << dB;
    }
}

// A ramp list records what a per-sample loop reads: the moving settings
// stepped before each sample, the settled ones as they are.
TYPED_TEST(ParameterTest, RampListRecordsTheValuesOfEachSample)
{
    using T = TypeParam;
    // Both parameters end up at 0.5 with no ramp. Only moving is then ticked toward 2, so it alone
    // has a non-zero increment.
    vl_componentparameter<T> moving, settled;
    for (auto* p : {&moving, &settled}) {
        p->reset(static_cast<T>(48000));
        p->target = static_cast<T>(0.5);
        p->tock();
    }
    moving.target = static_cast<T>(2);
    moving.tick();
    vl_rampList<T, 4> list;
    list.add(moving);
    list.add(settled);
    // reference is a copy that is advanced by hand, once per sample, to predict what the list
    // should record.
    auto reference = moving;
    int steps = 0;
    T a[40], b[40];
    // The step callback runs before each sample is read, so a[i] holds the value after i + 1
    // advances.
    list.record(40, [&] { list.advance(), ++steps; }, {&moving.current, &settled.current}, {a, b});
    EXPECT_EQ(steps, 40);
    for (int i = 0; i < 40; ++i) {
        reference.advance();
        ASSERT_EQ(a[i], reference.current) << i;
        ASSERT_EQ(b[i], static_cast<T>(0.5)) << i;
    }
    EXPECT_EQ(moving.current, reference.current);
}
