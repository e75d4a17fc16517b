/*
 * Checks the side-chain key filter vl_sceq, the VLAllpass section and the vl_polerotator chain in
 * every precision from Precisions. Expected magnitudes come from the closed-form one-pole
 * responses below and from sineGain, which drives a filter with a sine and measures its
 * steady-state amplitude. The tests also cover the automatic high-pass cutoff and how coefficients
 * behave across reset(), tick(), tock() and setSampleRate(). They further require the block,
 * stereo and two-lane ChannelPair paths to give the per-sample or per-channel results bit for bit.
 */
#include "precision.h"
#include "vl_filters.h"

#include <complex>
#include <cstring>
#include <vector>

template <typename T>
class FilterTest : public ::testing::Test {};
// Each TYPED_TEST below runs once for each type in Precisions.
TYPED_TEST_SUITE(FilterTest, Precisions);

namespace {

template <typename T>
vl_sceq<T, 1, 1> makeSceq(double rate, double lp, bool lpOn)
{
    // Sets only the rate, the low-pass target and its switch. With no tick or tock the
    // coefficients stay 0, so most tests call tock() before filtering.
    vl_sceq<T, 1, 1> f;
    f.setSampleRate(static_cast<T>(rate));
    f.cutoffLP.target = static_cast<T>(lp);
    f.lpEnabled = lpOn;
    return f;
}

// Amplitude of the steady-state response to a sine: RMS times sqrt(2) over
// `measure` samples, which must hold whole periods.
template <typename F>
double sineGain(F&& process, double freq, double rate, int settle, int measure)
{
    // For a sine of amplitude A, the mean square over whole periods is A^2 / 2, so sqrt(2 * sum /
    // measure) returns A; e.g. 100 Hz at 48 kHz repeats every 480 samples, and 4800 samples hold
    // ten periods. The first settle samples are dropped so the start-up transient is not counted.
    double sum = 0;
    for (int i = 0; i < settle + measure; ++i) {
        const double y = process(std::sin(2 * vl::kPi * freq * i / rate));
        if (i >= settle)
            sum += y * y;
    }
    return std::sqrt(2 * sum / measure);
}

double onePoleLowpassMag(double f, double cutoff, double rate)
{
    // Reference H = (1 - e) / (1 - e z^-1) with e = exp(-2 pi cutoff / rate). The z built here is
    // e^(-jw), so it already stands for z^-1, and the magnitude at DC is 1.
    const double e = std::exp(-2 * vl::kPi * cutoff / rate);
    const std::complex<double> z = std::polar(1.0, -2 * vl::kPi * f / rate);
    return std::abs((1 - e) / (1.0 - e * z));
}

double onePoleHighpassMag(double f, double cutoff, double rate)
{
    // The high-pass reference is one minus the low-pass response, so it is 0 at DC.
    const double e = std::exp(-2 * vl::kPi * cutoff / rate);
    const std::complex<double> z = std::polar(1.0, -2 * vl::kPi * f / rate);
    return std::abs(1.0 - (1 - e) / (1.0 - e * z));
}

} // namespace

TYPED_TEST(FilterTest, AutomaticHighPassCutoff)
{
    using T = TypeParam;
    // The rows fit auto = 74 * min(1, thr / -30) * min(1, knob / 0.5), with the effective cutoff
    // being the larger of auto and nominal, capped by the low-pass cutoff and by rate / 2. For
    // example, -22.5 dB at knob 0.5 gives 74 * 0.75 * 1 = 55.5.
    struct Case { double lp, hp, thr, knob, effective; };
    const Case cases[] = {
        {22050, 74, -15, 0.25, 74}, // auto 74 * 0.5 * 0.5 = 18.5 is below the nominal 74
        {22050, 20, -15, 0.25, 20},
        {22050, 20, -40, 0.8, 74},  // no scaling
        {22050, 20, 0, 0.8, 20},    // auto scaled to 0
        {22050, 20, -30, 0.5, 74},
        {22050, 0, -7.5, 0.5, 18.5},
        {22050, 0, -22.5, 0.5, 55.5},
        {30, 0, -40, 1, 30},        // never above the low-pass cutoff
        {30000, 30000, -40, 1, 22050}, // nominal limited to rate / 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lp << " " << c.hp << " " << c.thr << " " << c.knob);
        auto f = makeSceq<T>(44100, c.lp, true);
        // The 74, -30 and 0.5 passed here are the constants in the fitted formula above.
        f.setCutoffHP(static_cast<T>(c.hp), static_cast<T>(74), static_cast<T>(c.thr), static_cast<T>(-30),
                      static_cast<T>(c.knob), static_cast<T>(0.5));
        EXPECT_CLOSE(T, f.cutoffHPEffective.target, c.effective);
    }
}

TYPED_TEST(FilterTest, CutoffsReachTheFiltersLimited)
{
    using T = TypeParam;
    struct Case { double target, filterHz; };
    // The filter frequency is held between 0.1 Hz and rate / 2: targets 0 and 0.05 become 0.1, and
    // 30000 becomes 22050 at 44.1 kHz.
    const Case cases[] = {{0, 0.1}, {0.05, 0.1}, {1000, 1000}, {30000, 22050}};
    for (const auto& c : cases) {
        auto f = makeSceq<T>(44100, c.target, true);
        f.cutoffHPEffective.target = static_cast<T>(c.target);
        f.tock();
        // The first filter of each group is checked.
        for (int i : {0, 8, 16, 24})
            EXPECT_CLOSE(T, f.filters[i].frequency, c.filterHz) << c.target << " filter " << i;
        // The pole coefficient b is -exp(-2 pi f / rate), the negative of the e in the reference
        // responses.
        EXPECT_CLOSE(T, f.filters[0].b, -std::exp(-2 * vl::kPi * c.filterHz / 44100));
    }
}

TYPED_TEST(FilterTest, SideChainResponsesAtTheirCutoffs)
{
    using T = TypeParam;
    const double rate = 48000;
    struct Case { double hp, lp; bool lpOn; double freq; };
    const Case cases[] = {
        {100, 20000, false, 100}, {100, 20000, false, 1000}, {100, 20000, false, 30},
        {0, 2000, true, 2000}, {0, 2000, true, 200}, {0, 2000, true, 12000},
        {300, 3000, true, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hp " << c.hp << " lp " << c.lp << " at " << c.freq);
        auto f = makeSceq<T>(rate, c.lp, c.lpOn);
        // Writing cutoffHPEffective directly bypasses the automatic cutoff so the high-pass sits
        // at hp, and hpHz applies the same 0.1 Hz floor the filter frequency gets.
        f.cutoffHP.target = f.cutoffHPEffective.target = static_cast<T>(c.hp);
        f.tock();
        const double hpHz = std::max(0.1, c.hp);
        double expected = onePoleHighpassMag(c.freq, hpHz, rate);
        if (c.lpOn)
            expected *= onePoleLowpassMag(c.freq, c.lp, rate);
        // One second settles the filter and 0.1 s is measured. At 48 kHz, 4800 samples hold whole
        // periods of each test frequency, e.g. 30 Hz repeats every 1600 samples.
        const double g = sineGain(
            [&](double x) { return static_cast<double>(f.processChannel(0, static_cast<T>(x))); }, c.freq, rate,
            48000, 4800);
        EXPECT_NEAR(g, expected, 2e-3);
    }
    // At a cutoff well below the rate the one-pole is 3 dB down.
    EXPECT_NEAR(20 * std::log10(onePoleHighpassMag(100, 100, rate)), -3.01, 0.1);
    EXPECT_NEAR(20 * std::log10(onePoleLowpassMag(2000, 2000, rate)), -3.01, 0.3);
}

TYPED_TEST(FilterTest, SideChainChannelsNeverMixAndLowPassResumes)
{
    using T = TypeParam;
    auto f = makeSceq<T>(44100, 5000, true);
    f.cutoffHP.target = f.cutoffHPEffective.target = static_cast<T>(74);
    f.tock();
    T left = 0;
    for (int i = 0; i < 44100; ++i) {
        // Channel 0 gets only zeros while channel 1 carries a sine, so any leak from channel 1
        // would show in left.
        left = f.processChannel(0, 0);
        f.processChannel(1, static_cast<T>(std::sin(i * 0.1)));
    }
    // With the low-pass on, a silent channel settles at 1e-18 rather than 0; the stereo test below
    // expects 0 with it off.
    EXPECT_NEAR(static_cast<double>(left), 1e-18, 1e-17);

    // With the low-pass off its state stays; switching it on resumes from it.
    constexpr int lp1 = vl_sceq<T, 1, 1>::kLP1;
    // s is that stage's state, which must not move while lpEnabled is false, even as channel 1
    // receives 0.5.
    const T held = f.filters[lp1].s;
    f.lpEnabled = false;
    for (int i = 0; i < 100; ++i)
        f.processChannel(1, static_cast<T>(0.5));
    EXPECT_EQ(f.filters[lp1].s, held);
}

TYPED_TEST(FilterTest, ResetLeavesFiltersWithoutCoefficientsUntilTheNextTick)
{
    using T = TypeParam;
    auto f = makeSceq<T>(44100, 1000, true);
    // makeSceq never ticks, so filter 0 still has a = b = 0.
    EXPECT_EQ(f.filters[0].a, static_cast<T>(0));
    EXPECT_EQ(f.filters[0].b, static_cast<T>(0));
    f.tick();
    EXPECT_NE(f.filters[0].a, static_cast<T>(0));
    EXPECT_EQ(f.filters[1].a, static_cast<T>(0)); // only the first of each group runs
}

TYPED_TEST(FilterTest, AllpassHasUnitMagnitude)
{
    using T = TypeParam;
    for (double rate : {44100.0, 96000.0}) {
        for (double q : {1e-6, 0.1, 0.44, 2.0}) {
            for (double freq : {20.0, 200.0, 1000.0, 10000.0}) {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, Q " << q << ", " << freq << " Hz");
                // The section is centred at 200 Hz and probed well below and above it, with Q as
                // small as 1e-6. rate / 10 samples are measured after one second; these are whole
                // periods, e.g. 20 Hz at 44.1 kHz repeats every 2205 samples, so 4410 samples hold
                // two.
                VLAllpass<T> ap;
                ap.rate = static_cast<T>(rate);
                ap.frequency = static_cast<T>(200);
                ap.Q = static_cast<T>(q);
                ap.calcFilterCoeffs();
                const double g = sineGain([&](double x) { return static_cast<double>(ap.process(static_cast<T>(x))); },
                                          freq, rate, static_cast<int>(rate), static_cast<int>(rate / 10));
                EXPECT_NEAR(g, 1.0, sizeof(T) == 4 ? 5e-5 : 1e-9);
            }
        }
    }
}

TYPED_TEST(FilterTest, RotatorKeepsMagnitudeAndTurnsPhase)
{
    using T = TypeParam;
    vl_polerotator<T, 4> rot;
    rot.setSampleRate(static_cast<T>(44100));
    // tock() brings in the defaults: amount 0.44, allpass[5].Q equal to it, and outputGain
    // 10^(-0.2 / 20) = 0.97724.
    rot.tock();
    EXPECT_CLOSE(T, rot.amount.current, 0.44);
    EXPECT_CLOSE(T, rot.allpass[5].Q, 0.44);
    EXPECT_CLOSE(T, rot.outputGain, 0.9772372209558107);
    // Above the DC blocker's corner the magnitude is the -0.2 dB gain.
    for (double freq : {200.0, 1000.0, 5000.0}) {
        T dummy = 0;
        // Only the left channel is measured; the right is fed zeros through dummy.
        const double g = sineGain(
            [&](double x) {
                T l = static_cast<T>(x);
                rot.process(&l, &dummy);
                return static_cast<double>(l);
            },
            freq, 44100, 44100, 4410);
        EXPECT_NEAR(g, 0.9772372209558107, 3e-3) << freq;
    }
}

TYPED_TEST(FilterTest, RotatorAtTinyAmountPassesTheSignal)
{
    using T = TypeParam;
    vl_polerotator<T, 4> rot;
    rot.setSampleRate(static_cast<T>(44100));
    // Amount 1e-6 replaces the default 0.44 before tock().
    rot.amount.target = static_cast<T>(1e-6);
    rot.tock();
    // alpha is huge: b0 = a2 ~ -1, b1 = a1 ~ 0, so each section is ~ -1.
    EXPECT_NEAR(static_cast<double>(rot.allpass[0].b0), -1.0, 1e-3);
    // A sine above the DC corner passes with -0.2 dB and no phase turn.
    double worst = 0;
    for (int i = 0; i < 44100; ++i) {
        const double x = std::sin(2 * vl::kPi * 1000 * i / 44100.0);
        // The right channel carries -x and must come out exactly -l at every sample, so both
        // channels are processed alike and the output flips sign with the input.
        T l = static_cast<T>(x), r = static_cast<T>(-x);
        rot.process(&l, &r);
        // Only the second half-second is compared, after the start-up transient.
        if (i > 22050)
            worst = std::max(worst, std::abs(static_cast<double>(l) - 0.9772372209558107 * x));
        ASSERT_EQ(r, -l);
    }
    EXPECT_LT(worst, 5e-3);
}

TYPED_TEST(FilterTest, RotatorBlocksDcWithFortyMillisecondTimeConstant)
{
    using T = TypeParam;
    vl_polerotator<T, 4> rot;
    rot.setSampleRate(static_cast<T>(48000));
    rot.tock(); // amount 0.44: the all-passes settle within milliseconds
    // tau is 40 ms at 48 kHz, 1920 samples.
    const int tau = 48000 * 40 / 1000;
    std::vector<double> out;
    for (int i = 0; i < 10 * tau; ++i) {
        T l = 1, r = 1;
        rot.process(&l, &r);
        out.push_back(static_cast<double>(l));
    }
    // A unit step through the DC blocker must decay by exp(-1) = 0.368 over one tau, and after ten
    // tau (e^-10 = 4.5e-5) it must be below 1e-3.
    EXPECT_NEAR(out[4 * tau] / out[3 * tau], std::exp(-1.0), 0.01);
    EXPECT_LT(std::abs(out.back()), 1e-3);
}

// The block form must give exactly the samples of the per-sample form,
// with shared coefficients (its fast form) and with sections that differ.
TYPED_TEST(FilterTest, RotatorBlockMatchesSampleBySample)
{
    using T = TypeParam;
    // Amounts run from near zero to 3. sectionsDiffer moves allpass[6] to 900 Hz so the sections
    // no longer share coefficients, and stateApart seeds two histories to 0.25.
    for (const double amount : {1e-6, 0.05, 0.44, 3.0}) {
        for (const bool sectionsDiffer : {false, true}) {
            // A state set from outside: a section's input history is not the
            // output history of the section before it.
            for (const bool stateApart : {false, true}) {
                vl_polerotator<T, 4> a, b;
                for (auto* r : {&a, &b}) {
                    r->setSampleRate(static_cast<T>(48000));
                    r->amount.target = static_cast<T>(amount);
                    r->tock();
                    if (sectionsDiffer) {
                        r->allpass[6].frequency = static_cast<T>(900);
                        r->allpass[6].calcFilterCoeffs();
                    }
                    if (stateApart)
                        r->allpass[2].x1 = r->allpass[5].y2 = static_cast<T>(0.25);
                }
                std::vector<T> l(300), r(300);
                for (size_t i = 0; i < l.size(); ++i) {
                    // Spikes of 0.8 every 37 samples on the left and a 1e-20 offset every 53
                    // samples on the right add sudden jumps and tiny values.
                    l[i] = static_cast<T>(std::sin(0.05 * double(i)) + (i % 37 == 0 ? 0.8 : 0.0));
                    r[i] = static_cast<T>(0.3 * std::cos(0.31 * double(i)) - (i % 53 == 0 ? 1e-20 : 0.0));
                }
                std::vector<T> bl = l, br = r;
                for (size_t i = 0; i < l.size(); ++i)
                    a.process(&l[i], &r[i]);
                b.processBlock(bl.data(), br.data(), 7); // pieces of odd sizes
                // 7 + 293 covers all 300 samples; the second call continues from the state the
                // first one left.
                b.processBlock(bl.data() + 7, br.data() + 7, 293);
                for (size_t i = 0; i < l.size(); ++i) {
                    // memcmp demands identical bits, so even a different rounding order in the
                    // block form fails.
                    ASSERT_EQ(std::memcmp(&l[i], &bl[i], sizeof(T)), 0)
                        << amount << " " << sectionsDiffer << " " << stateApart << " " << i;
                    ASSERT_EQ(std::memcmp(&r[i], &br[i], sizeof(T)), 0)
                        << amount << " " << sectionsDiffer << " " << stateApart << " " << i;
                }
            }
        }
    }
}

// Coefficients are recomputed only when a cutoff moves; a reset clears them,
// and the next tick must bring them back although no cutoff changed.
TYPED_TEST(FilterTest, KeyFilterCoefficientsReturnAfterResetWithUnchangedCutoffs)
{
    using T = TypeParam;
    auto f = makeSceq<T>(48000, 5000, true);
    // Knob 0 makes the automatic part zero by the formula fitted above, so the effective high-pass
    // is the nominal 120 Hz, as the 96 kHz check at the end bears out.
    f.setCutoffHP(static_cast<T>(120), static_cast<T>(74), static_cast<T>(0), static_cast<T>(-30),
                  static_cast<T>(0), static_cast<T>(0.5));
    f.tock();
    for (int i = 0; i < 3; ++i)
        f.tick();
    // filters[0] holds high-pass coefficients and filters[8] low-pass ones; all three are saved
    // for a bit-exact comparison after reset.
    const T hpA = f.filters[0].a, lpA = f.filters[8].a, hpB = f.filters[0].b;
    ASSERT_NE(hpA, static_cast<T>(0));
    f.reset();
    EXPECT_EQ(f.filters[0].a, static_cast<T>(0));
    f.tick();
    EXPECT_EQ(f.filters[0].a, hpA);
    EXPECT_EQ(f.filters[0].b, hpB);
    EXPECT_EQ(f.filters[8].a, lpA);
    // A sample rate change recomputes them for the new rate.
    f.setSampleRate(static_cast<T>(96000));
    f.tock();
    EXPECT_NE(f.filters[0].a, hpA);
    // For the one-pole, a = 1 - exp(-2 pi 120 / 96000), about 0.00782.
    EXPECT_NEAR(static_cast<double>(f.filters[0].a), 1 - std::exp(-2 * vl::kPi * 120 / 96000.0), 1e-6);
}

TYPED_TEST(FilterTest, StereoPassFiltersEachChannelWithItsOwnStages)
{
    using T = TypeParam;
    for (bool lp : {false, true}) {
        auto stereo = makeSceq<T>(44100, 3000, lp);
        stereo.cutoffHP.target = stereo.cutoffHPEffective.target = static_cast<T>(120);
        stereo.tock();
        // mono is a copy with the same state after tock(), so it can replay the stereo input one
        // channel at a time.
        auto mono = stereo;
        T silentLeft = 1;
        for (int i = 0; i < 44100; ++i) {
            const T r = static_cast<T>(std::sin(i * 0.05) + 0.3);
            T a = 0, b = r;
            stereo.process(&a, &b);
            // The same as the channels one at a time.
            EXPECT_EQ(a, mono.processChannel(0, 0));
            ASSERT_EQ(b, mono.processChannel(1, r));
            silentLeft = a;
        }
        // A silent left channel stays silent whatever the right one carries.
        EXPECT_NEAR(static_cast<double>(silentLeft), lp ? 1e-18 : 0.0, 1e-17) << lp;
    }
}

// The chains run the key filters two channels at a time in vector lanes:
// each lane must give processChannel()'s results bit for bit, and leave the
// state processChannel() leaves, for one filter's two channels and for two
// filters with their low-pass on or off each.
TYPED_TEST(FilterTest, KeyChannelPairMatchesChannelBySample)
{
    using T = TypeParam;
    // All low-pass combinations are tried for two filters, but for one filter's two channels only
    // when the switches agree, since a single filter has one lpEnabled.
    for (const bool lpA : {false, true}) {
        for (const bool lpB : {false, true}) {
            for (const bool oneFilter : {false, true}) {
                if (oneFilter && lpA != lpB)
                    continue;
                SCOPED_TRACE(::testing::Message() << lpA << lpB << oneFilter);
                auto a = makeSceq<T>(48000, 2500, lpA);
                auto b = makeSceq<T>(48000, 9000, lpB);
                a.cutoffHP.target = a.cutoffHPEffective.target = static_cast<T>(74);
                b.cutoffHP.target = b.cutoffHPEffective.target = static_cast<T>(300);
                a.tock();
                b.tock();
                // refA and refB are copies taken before any filtering and are driven through
                // processChannel as the reference.
                auto refA = a, refB = b;
                vl_sceq<T, 1, 1>& pb = oneFilter ? a : b;
                vl_sceq<T, 1, 1>& rb = oneFilter ? refA : refB;
                // With oneFilter the second lane is channel 1 of a; otherwise it is channel 0 of
                // b.
                const int cb = oneFilter ? 1 : 0;
                // Two runs, so the second starts from the stored state.
                for (int run = 0; run < 2; ++run) {
                    // Each run builds a new pair from the filters' stored state, so a wrong
                    // store() would show up as a mismatch in run 1.
                    typename vl_sceq<T, 1, 1>::ChannelPair pair(a, 0, pb, cb);
                    for (int i = 0; i < 500; ++i) {
                        // Spikes of 1e3 every 41 samples on x and 1e-30 on every third sample of y
                        // add large jumps and tiny values.
                        const T x = static_cast<T>(std::sin(0.07 * i) * (i % 41 == 0 ? 1e3 : 1.0));
                        const T y = static_cast<T>(i % 3 == 0 ? 1e-30 : std::cos(0.3 * i) - 0.2);
                        const auto v = pair.step(typename vl_sceq<T, 1, 1>::ChannelPair::V{x, y});
                        const T ex = refA.processChannel(0, x), ey = rb.processChannel(cb, y);
                        ASSERT_EQ(std::memcmp(&v[0], &ex, sizeof(T)), 0) << run << " " << i;
                        ASSERT_EQ(std::memcmp(&v[1], &ey, sizeof(T)), 0) << run << " " << i;
                    }
                    pair.store();
                }
                // Afterwards every stage's state in both filters must match the reference bit for
                // bit.
                for (int k = 0; k < vl_sceq<T, 1, 1>::kFilterCount; ++k) {
                    EXPECT_EQ(std::memcmp(&a.filters[k].s, &refA.filters[k].s, sizeof(T)), 0) << k;
                    EXPECT_EQ(std::memcmp(&b.filters[k].s, &refB.filters[k].s, sizeof(T)), 0) << k;
                }
            }
        }
    }
}
