/*
 * Checks the gain stages against hand-worked numbers for every type in Precisions: the amplifier's
 * two gain setters, its dry gain while the mix ramps, the tube's drive curve, and the saturator's
 * levels with the mid/side mix law. The setter cases only set targets and read them back. The ramp
 * case drives one amplifier through reset, tock, tick and advance to watch per-sample values.
 * Decibels convert as 10^(dB/20), so 1.5 dB gives 1.18850 and -3 dB gives 0.70795.
 */
#include "precision.h"
#include "vl_gain.h"

template <typename T>
class GainTest : public ::testing::Test {};
TYPED_TEST_SUITE(GainTest, Precisions);

TYPED_TEST(GainTest, AmplifierGainSettersScaleByThresholdAndRatio)
{
    using T = TypeParam;
    // red picks setGainRed over setGainAdd. gainTarget and inverse are linear gains and autoGain
    // is in dB, so a full -3 dB reduction expects 0.70795, -3 and 1.41254.
    struct Case { bool red; double gain, amount, thr, ratio; double gainTarget, autoGain, inverse; };
    const Case cases[] = {
        // setGainAdd: 6 dB * 0.5 (thr -15 of -30) * 0.5 (ratio 5.5 of 1..10) = 1.5 dB
        {false, 0, 6, -15, 5.5, 1.1885022274370185, 0, 1},
        {false, -6, 0, 0, 1, 0.5011872336272722, 0, 1},
        // setGainRed: threshold 0 scales the reduction away, whatever the ratio
        {true, 0, -3, 0, 7, 1.0, 0, 1},
        {true, 0, -3, -30, 10, 0.7079457843841379, -3, 1.4125375446227544},
        // outside thrRef..0 and 1..ratioRef: unscaled
        {true, 0, -3, -40, 12, 0.7079457843841379, -3, 1.4125375446227544},
        {true, 6, -3, -40, 12, 1.4125375446227544, -3, 1.4125375446227544},
    };
    for (const auto& c : cases) {
        // The trace prints every input so that a failing row can be told apart from the others.
        SCOPED_TRACE(::testing::Message() << c.red << " " << c.gain << " " << c.amount << " " << c.thr << " " << c.ratio);
        vl_amplifier<T> amp;
        amp.rate = static_cast<T>(44100);
        amp.reset();
        if (c.red)
            amp.setGainRed(static_cast<T>(c.gain), static_cast<T>(c.amount), static_cast<T>(c.thr),
                           static_cast<T>(-30), static_cast<T>(c.ratio), static_cast<T>(10));
        else
            amp.setGainAdd(static_cast<T>(c.gain), static_cast<T>(c.amount), static_cast<T>(c.thr),
                           static_cast<T>(-30), static_cast<T>(c.ratio), static_cast<T>(10));
        // The last row adds 6 dB to an unscaled -3 dB reduction (threshold -40 and ratio 12 lie
        // outside their ranges), giving 3 dB and a target of 1.41254.
        EXPECT_CLOSE_N(T, amp.gain.target, c.gainTarget, 8);
        // For every row the wet target is expected at exactly half the gain target.
        EXPECT_CLOSE_N(T, amp.wetGain.target, 0.5 * c.gainTarget, 8);
        // autoGain stays 0 for the additive setter and for a reduction that threshold 0 scales to
        // nothing.
        EXPECT_NEAR(static_cast<double>(amp.autoGain), c.autoGain, 1e-6);
        EXPECT_CLOSE_N(T, amp.invAutoGain, c.inverse, 8);
        // Setters touch targets only.
        EXPECT_EQ(amp.gain.current, static_cast<T>(1));
    }
}

TYPED_TEST(GainTest, AmplifierDryGainFollowsPerSampleValues)
{
    using T = TypeParam;
    vl_amplifier<T> amp;
    amp.rate = static_cast<T>(44100);
    amp.gain.target = static_cast<T>(2);
    amp.mix.target = static_cast<T>(0);
    amp.reset();
    amp.tock();
    // With the mix target at 0 the whole signal is dry, so after reset and tock the dry gain
    // equals the gain target of 2.
    EXPECT_EQ(amp.dryGain, static_cast<T>(2));
    // Make the ramp reach 1 within one tick (a fast smoother) and follow it.
    amp.mix.smoother.setSmootherFrequency(static_cast<T>(22050), static_cast<T>(44100));
    amp.mix.target = static_cast<T>(1);
    // The tick starts the ramp toward mix 1. Each advance must then lower dryGain and keep it at
    // (1 - mix.current) * 2.
    amp.tick();
    T last = amp.dryGain;
    for (int i = 0; i < 44; ++i) {
        amp.advance();
        EXPECT_LT(amp.dryGain, last);
        EXPECT_CLOSE_N(T, amp.dryGain, (1 - static_cast<double>(amp.mix.current)) * 2, 4);
        last = amp.dryGain;
    }
    amp.tock();
    // After tock the dry gain must be exactly 0, the value at mix 1.
    EXPECT_EQ(amp.dryGain, static_cast<T>(0));
}

TYPED_TEST(GainTest, TubeCurve)
{
    using T = TypeParam;
    vl_tube<T> tube;
    tube.rate = static_cast<T>(44100);
    // Level 20*log10(1/0.7) with amount 0 gives drive exactly 0.7 ...
    tube.setMaxLevels(static_cast<T>(0), static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30),
                      static_cast<T>(1), static_cast<T>(10));
    // Level 0 with threshold 0 leaves the 0.3 amount without effect, which matches drive 0.7 /
    // 10^(0/20) = 0.7 with makeup as its inverse.
    EXPECT_CLOSE(T, tube.drive.target, 0.7);
    EXPECT_CLOSE(T, tube.makeup.target, 1 / 0.7);
    tube.reset();
    struct Case { double in, out; };
    const Case cases[] = {
        {0.5, 0.5}, {-0.5, -0.5}, {1.0, 1.0}, // |x * drive| <= 0.7 passes unchanged
        {2.0, 1.3870120136754258}, {-2.0, -1.3870120136754258},
        {100, 1.4285714285714286}, // the limit, 1 / drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        T disabled = static_cast<T>(c.in), other = static_cast<T>(-c.in);
        // While disabled, both samples of the stereo pair must come back bit for bit.
        tube.enabled = false;
        tube.process(&disabled, &other);
        EXPECT_EQ(disabled, static_cast<T>(c.in));
        EXPECT_EQ(other, static_cast<T>(-c.in));
        tube.enabled = true;
        // While enabled, the mono call and the left channel must agree exactly, and the right
        // channel, fed the negated input, must give the negated output.
        T x = static_cast<T>(c.in), l = x, r = static_cast<T>(-c.in);
        tube.process(&x);
        tube.process(&l, &r);
        EXPECT_CLOSE_N(T, x, c.out, 8);
        EXPECT_EQ(l, x);
        EXPECT_CLOSE_N(T, r, -c.out, 8);
    }
    // The chain's use: drive 0.7 / 10^(L/20).
    tube.setMaxLevels(static_cast<T>(4.5), static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30),
                      static_cast<T>(1), static_cast<T>(10));
    // 0.7 / 10^(4.5/20) = 0.7 / 1.67880 = 0.41696.
    EXPECT_CLOSE_N(T, tube.drive.target, 0.4169635004703073, 4);
    // Threshold or ratio outside their ranges take the amount away.
    tube.setMaxLevels(static_cast<T>(0), static_cast<T>(0.3), static_cast<T>(-40), static_cast<T>(-30),
                      static_cast<T>(1), static_cast<T>(10));
    // Here the drive target must be exactly 1, not the 0.7 that threshold 0 gave above.
    EXPECT_EQ(tube.drive.target, static_cast<T>(1));
}

TYPED_TEST(GainTest, SaturatorLevelsAndMidSideMixLaw)
{
    using T = TypeParam;
    vl_saturator<T> sat;
    sat.setMaxLevels(static_cast<T>(-6), static_cast<T>(6), static_cast<T>(-15), static_cast<T>(-30),
                     static_cast<T>(5.5), static_cast<T>(10));
    // The 6 dB amount is scaled by 0.5 for the threshold and by 0.5 for the ratio, so the level is
    // -4.5 dB and 10^(-4.5/20) = 0.59566.
    EXPECT_CLOSE_N(T, sat.upper.target, 0.5956621435290105, 8); // -6 + 1.5 dB
    // The lower bound mirrors the upper one exactly.
    EXPECT_EQ(sat.lower.target, -sat.upper.target);

    struct Case { double m, mGain, sGain; };
    // The gains follow a square law about m = 0.5. Below it sGain is (2m)^2, so 0.25 gives 0.25.
    // Above it mGain is (2(1-m))^2, so 0.6 gives 0.64 and 0.75 gives 0.25.
    const Case cases[] = {{0.5, 1, 1}, {0, 1, 0}, {1, 0, 1}, {0.25, 1, 0.25}, {0.75, 0.25, 1}, {0.6, 0.64, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m);
        vl_ms<T> ms;
        ms.setMix(static_cast<T>(c.m));
        EXPECT_CLOSE(T, ms.mGain.target, c.mGain);
        EXPECT_CLOSE(T, ms.sGain.target, c.sGain);
        // The mix leaves the left pan target at 1 in every case.
        EXPECT_EQ(ms.panL.target, static_cast<T>(1));
    }
}
