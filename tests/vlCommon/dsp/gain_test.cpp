/*
 * Typed tests, run once for each type in Precisions, check the gain-stage modules against values
 * worked out by hand in double. The modules covered are the amplifier's gain setters and dry-gain
 * ramp, the tube's clipping curve and drive, the saturator's levels and the mid/side mix law. Two
 * tests also compare the vectorised helpers with plain per-sample loops: the meters' peak and
 * floor folds, and VLInputRun stepped against the tube's own process.
 */
#include "precision.h"
#include "vl_gain.h"

#include <cstring>
#include <limits>
#include <vector>

template <typename T>
class GainTest : public ::testing::Test {};
TYPED_TEST_SUITE(GainTest, Precisions);

TYPED_TEST(GainTest, AmplifierGainSettersScaleByThresholdAndRatio)
{
    using T = TypeParam;
    // red picks setGainRed over setGainAdd; the last three fields are the expected gain.target
    // (linear), autoGain (dB) and invAutoGain.
    struct Case { bool red; double gain, amount, thr, ratio; double gainTarget, autoGain, inverse; };
    // In the second case, gain -6 with amount 0 gives 10^(-6/20) = 0.50119. Where thr and ratio
    // sit at the ends of their ranges (-30 and 10), the scale is 1, so -3 dB gives 0.70795 and its
    // inverse 10^(3/20) = 1.41254. In the last case, 6 dB plus an unscaled -3 dB is 3 dB, or
    // 1.41254.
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
        // The trace prints the case's inputs, so a failed expectation names its row.
        SCOPED_TRACE(::testing::Message() << c.red << " " << c.gain << " " << c.amount << " " << c.thr << " " << c.ratio);
        vl_amplifier<T> amp;
        amp.rate = static_cast<T>(44100);
        // reset comes before the setters, so gain.current starts at 1 and any change to it would
        // have to come from a setter.
        amp.reset();
        // The range references stay fixed at -30 dB for the threshold and 10 for the ratio; only
        // thr and ratio vary from case to case.
        if (c.red)
            amp.setGainRed(static_cast<T>(c.gain), static_cast<T>(c.amount), static_cast<T>(c.thr),
                           static_cast<T>(-30), static_cast<T>(c.ratio), static_cast<T>(10));
        else
            amp.setGainAdd(static_cast<T>(c.gain), static_cast<T>(c.amount), static_cast<T>(c.thr),
                           static_cast<T>(-30), static_cast<T>(c.ratio), static_cast<T>(10));
        EXPECT_CLOSE_N(T, amp.gain.target, c.gainTarget, 8);
        // Every case expects the wet target to be exactly half of the gain target.
        EXPECT_CLOSE_N(T, amp.wetGain.target, 0.5 * c.gainTarget, 8);
        // autoGain is kept in dB and is 0 for setGainAdd, or whenever the scaled reduction is 0.
        // invAutoGain is its linear inverse: -3 dB gives 1.41254.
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
    // Targets are set before reset, and the tock that follows gives dryGain = (1 - mix) * gain =
    // (1 - 0) * 2 = 2.
    amp.reset();
    amp.tock();
    EXPECT_EQ(amp.dryGain, static_cast<T>(2));
    // Make the ramp reach 1 within one tick (a fast smoother) and follow it.
    amp.mix.smoother.setSmootherFrequency(static_cast<T>(22050), static_cast<T>(44100));
    // With the smoother set to half the rate, changing the mix target and calling tick starts a
    // fast ramp from 0 toward 1.
    amp.mix.target = static_cast<T>(1);
    amp.tick();
    T last = amp.dryGain;
    // Each advance moves the ramp one sample, so dryGain must fall strictly every time and track
    // (1 - mix.current) * 2.
    for (int i = 0; i < 44; ++i) {
        amp.advance();
        EXPECT_LT(amp.dryGain, last);
        EXPECT_CLOSE_N(T, amp.dryGain, (1 - static_cast<double>(amp.mix.current)) * 2, 4);
        last = amp.dryGain;
    }
    // tock ends the ramp at mix 1, so the dry part is exactly 0.
    amp.tock();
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
    EXPECT_CLOSE(T, tube.drive.target, 0.7);
    EXPECT_CLOSE(T, tube.makeup.target, 1 / 0.7);
    // The cases rely on drive and make-up already being at their targets, so reset comes after
    // setMaxLevels.
    tube.reset();
    struct Case { double in, out; };
    // With drive 0.7, input 1.0 lands exactly on the 0.7 knee and still comes out as 1.0. Above
    // the knee, the output approaches the make-up 1 / 0.7 = 1.42857, and the curve is
    // odd-symmetric.
    const Case cases[] = {
        {0.5, 0.5}, {-0.5, -0.5}, {1.0, 1.0}, // |x * drive| <= 0.7 passes unchanged
        {2.0, 1.3870120136754258}, {-2.0, -1.3870120136754258},
        {100, 1.4285714285714286}, // the limit, 1 / drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // With the tube disabled, both channels must come back bit for bit as they went in.
        T disabled = static_cast<T>(c.in), other = static_cast<T>(-c.in);
        tube.enabled = false;
        tube.process(&disabled, &other);
        EXPECT_EQ(disabled, static_cast<T>(c.in));
        EXPECT_EQ(other, static_cast<T>(-c.in));
        tube.enabled = true;
        // l starts equal to x, so the stereo form's left channel can be checked bit for bit
        // against the mono form. r gets the negated input to check odd symmetry.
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
    EXPECT_EQ(tube.drive.target, static_cast<T>(1));
}

TYPED_TEST(GainTest, SaturatorLevelsAndMidSideMixLaw)
{
    using T = TypeParam;
    vl_saturator<T> sat;
    // Threshold -15 of -30 and ratio 5.5 of 1..10 each scale by 0.5, so the 6 dB amount adds 1.5
    // dB to the -6 dB level, as in setGainAdd.
    sat.setMaxLevels(static_cast<T>(-6), static_cast<T>(6), static_cast<T>(-15), static_cast<T>(-30),
                     static_cast<T>(5.5), static_cast<T>(10));
    EXPECT_CLOSE_N(T, sat.upper.target, 0.5956621435290105, 8); // -6 + 1.5 dB
    EXPECT_EQ(sat.lower.target, -sat.upper.target);

    struct Case { double m, mGain, sGain; };
    // The law is quadratic on each side of 0.5. Below 0.5, side = (2m)^2 and mid stays 1: 0.25
    // gives 0.25. Above 0.5, mid = (2(1 - m))^2 and side stays 1: 0.6 gives 0.64 and 0.75 gives
    // 0.25.
    const Case cases[] = {{0.5, 1, 1}, {0, 1, 0}, {1, 0, 1}, {0.25, 1, 0.25}, {0.75, 0.25, 1}, {0.6, 0.64, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m);
        vl_ms<T> ms;
        ms.setMix(static_cast<T>(c.m));
        EXPECT_CLOSE(T, ms.mGain.target, c.mGain);
        EXPECT_CLOSE(T, ms.sGain.target, c.sGain);
        EXPECT_EQ(ms.panL.target, static_cast<T>(1));
    }
}

// The meters' piece-wise peaks and floors equal a per-sample std::max or
// std::min over every length (vector body and tail), NaNs passed over.
TYPED_TEST(GainTest, PeaksAndFloorsOfAPieceMatchSampleBySample)
{
    using T = TypeParam;
    // The NaNs check that both folds pass over NaN. -0.0 checks that abs turns it into +0.0, which
    // the bitwise compare can tell apart. -inf makes the peak infinite for any piece that covers
    // it.
    const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
    std::vector<T> x(70);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<T>(std::sin(1.3 * double(i)) * double(i % 9));
    x[5] = nan;
    x[17] = static_cast<T>(-0.0);
    x[33] = -inf;
    x[40] = nan;
    // Start values 1 and 0.25 sit above most samples, so the floor fold has something to lower and
    // the peak fold a floor to hold.
    for (const T start : {static_cast<T>(0), static_cast<T>(1), static_cast<T>(0.25)}) {
        // n runs from 0 to the full length, and from includes 0, so empty pieces (which must
        // return start) and every tail length are covered.
        for (int n = 0; n <= static_cast<int>(x.size()); ++n) {
            // Offsets 34 and 36 begin past the -inf, so their peaks stay finite, while one NaN
            // still lies inside the piece.
            for (const int from : {0, 1, 34, 36}) {
                if (from > n)
                    continue;
                // std::max(a, NaN) and std::min(a, NaN) both return a, which is how this reference
                // passes NaNs over.
                T peak = start, floor = start;
                for (int i = from; i < n; ++i) {
                    peak = std::max(peak, std::abs(x[static_cast<size_t>(i)]));
                    floor = std::min(floor, std::abs(x[static_cast<size_t>(i)]));
                }
                const T p = vl::peakOf(x.data() + from, n - from, start);
                const T f = vl::floorOf(x.data() + from, n - from, start);
                // memcmp asks for the same bits, not just equal values, so a sign-of-zero or NaN
                // difference also fails.
                ASSERT_EQ(std::memcmp(&p, &peak, sizeof(T)), 0) << n << " " << from;
                ASSERT_EQ(std::memcmp(&f, &floor, sizeof(T)), 0) << n << " " << from;
            }
        }
    }
}

// The chains' input stage over a run: raw input, input gain, tube with the
// given drive and make-up, and the meter peak at unity automatic gain, as
// the tube's own per-sample form gives them.
TYPED_TEST(GainTest, InputRunIsTheTubeSampleBySample)
{
    using T = TypeParam;
    for (const bool tubeOn : {false, true}) {
        vl_amplifier<T> input;
        // Threshold -20 and ratio 4 lie inside the -30..0 and 1..10 ranges, so invAutoGain here is
        // a scaled value rather than 1.
        input.setGainRed(static_cast<T>(9), static_cast<T>(-3), static_cast<T>(-20), static_cast<T>(-30),
                         static_cast<T>(4), static_cast<T>(10));
        vl_tube<T> tube;
        tube.enabled = tubeOn;
        // The left peak starts at 0.1 rather than 0, so the run must carry on from stored peaks
        // instead of restarting from zero.
        T peaks[2] = {static_cast<T>(0.1), static_cast<T>(0)};
        VLInputRun<T> run(input, tube, peaks);
        T expectPeak[2] = {peaks[0], peaks[1]};
        // gain and drive change on every sample, so the run must take the per-sample arguments and
        // not values cached at construction.
        for (int i = 0; i < 400; ++i) {
            const T inL = static_cast<T>(0.9 * std::sin(0.02 * i)), inR = static_cast<T>(i % 2 ? -0.6 : 0.05);
            const T gain = static_cast<T>(2.5 + 0.001 * i), drive = static_cast<T>(0.4 + 0.0005 * i);
            const T makeup = static_cast<T>(1) / drive;
            T rawL, rawR, left, right;
            run.step(inL, inR, gain, drive, makeup, rawL, rawR, left, right);
            // The reference tube is set to the same drive and make-up that the run was given for
            // this sample.
            tube.drive.current = drive;
            tube.makeup.current = makeup;
            // kDenormalEps is added before the gain in the run, and the reference adds it the same
            // way.
            T l = (inL + vl::kDenormalEps<T>)*gain, r = (inR + vl::kDenormalEps<T>)*gain;
            tube.process(&l, &r);
            ASSERT_EQ(rawL, inL + vl::kDenormalEps<T>);
            ASSERT_EQ(rawR, inR + vl::kDenormalEps<T>);
            ASSERT_EQ(left, l) << i;
            ASSERT_EQ(right, r) << i;
            // The meter peak is the tube output divided back by the automatic gain, folded with
            // std::max.
            expectPeak[0] = std::max(expectPeak[0], std::abs(l * input.invAutoGain));
            expectPeak[1] = std::max(expectPeak[1], std::abs(r * input.invAutoGain));
        }
        // store writes the accumulated peaks back to the caller's array.
        run.store(peaks);
        EXPECT_EQ(peaks[0], expectPeak[0]);
        EXPECT_EQ(peaks[1], expectPeak[1]);
    }
}
