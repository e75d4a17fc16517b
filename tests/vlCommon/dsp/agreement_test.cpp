// The float and double forms run one algorithm: over a few seconds of
// program-like material with setting changes their outputs agree to within
// float rounding, stated per module as the largest difference relative to
// the peak level.
#include "vl_modules.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <vector>

namespace {

// Three seconds at 44.1 kHz: 132,300 samples per test signal.
const double kRate = 44100;
const int kSamples = 3 * 44100;

// Makes the signal in double so both precisions get the same input. It is a tone plus noise whose
// level jumps every quarter second (11025 samples) to a random value from -30 to +12 dB. For
// example, +12 dB gives an amplitude of 10^0.6, about 3.98.
std::vector<double> programMaterial(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x(kSamples);
    double level = 0.5, phase = 0;
    for (int i = 0; i < kSamples; ++i) {
        if (i % 11025 == 0)
            level = std::pow(10.0, (std::uniform_real_distribution<double>(-30, 12))(rng) / 20);
        // The tone's frequency moves slowly between 70 and 150 Hz.
        phase += 2 * vl::kPi * (110 + 40 * std::sin(i * 1e-4)) / kRate;
        // Of every five half-second blocks the fourth is silent. Within three seconds that is only
        // samples 66150 to 88199, from 1.5 s to 2 s.
        const bool silent = (i / 22050) % 5 == 3;
        x[i] = silent ? 0 : level * (0.6 * std::sin(phase) + 0.4 * u(rng));
    }
    return x;
}

// Runs `setup`, then per sample: a control tick every 44 or 45 samples
// (with `settings` called at some ticks), advance, process.
template <typename T, typename M, typename Setup, typename Settings, typename Step>
std::vector<double> run(M& m, Setup setup, Settings settings, Step step, const std::vector<double>& in)
{
    setup(m);
    std::vector<double> out;
    out.reserve(in.size());
    // Starting at 44.1 puts the first tick at sample 0. Each tick takes 44.1 off, so ticks land at
    // samples 0, 45, 89, ... and average 1000 per second; tick n falls near n milliseconds.
    double counter = 44.1;
    int tick = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (counter >= 44.1) {
            counter -= 44.1;
            settings(m, tick++);
            m.tick();
        }
        counter += 1;
        m.advance();
        // Input is rounded to T first, so the float run sees the float value of each sample.
        out.push_back(step(m, static_cast<T>(in[i])));
    }
    return out;
}

// Largest difference relative to the double run's peak.
double maxDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    // The tiny floor keeps the division finite if the reference is silent throughout.
    double d = 0, peak = 1e-30;
    for (size_t i = 0; i < a.size(); ++i) {
        d = std::max(d, std::abs(a[i] - b[i]));
        peak = std::max(peak, std::abs(b[i]));
    }
    return d / peak;
}

// Largest ratio between two gain curves, in dB.
double maxGainDifferenceDb(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(20 * std::log10(a[i] / b[i])));
    return d;
}

} // namespace

TEST(FloatDoubleAgreement, Compressor)
{
    const auto in = programMaterial(1);
    // A separate signal drives the side chain, so the gain follows the key, not in.
    const auto key = programMaterial(2);
    auto setup = [](auto& c) {
        using T = std::decay_t<decltype(c.rate)>;
        c.setSampleRate(static_cast<T>(kRate));
    };
    auto settings = [](auto& c, int tick) {
        using T = std::decay_t<decltype(c.rate)>;
        // Settings change every 500 ticks (half a second). tick/500 % 4 cycles 0 to 3, giving
        // thresholds -6, -14, -22 and -30 with knob 0.2, 0.4, 0.6 and 0.8; for example, tick 1500
        // gives -30 and 0.8.
        if (tick % 500 != 0)
            return;
        const double thr = -6 - (tick / 500 % 4) * 8, knob = 0.2 + 0.2 * (tick / 500 % 4);
        c.setThreshold(static_cast<T>(thr));
        c.setRatio(static_cast<T>(knob), static_cast<T>(10));
        c.setGainReduction();
        c.setAttack(static_cast<T>(40), static_cast<T>(0.1), static_cast<T>(500));
        c.setRelease(static_cast<T>(45), static_cast<T>(20), static_cast<T>(1000));
    };
    size_t i = 0;
    auto step = [&](auto& c, auto x) {
        using T = decltype(x);
        // i counts samples across calls and is reset before the double run, so both runs read the
        // same key samples.
        T k = static_cast<T>(key[i++ % key.size()]);
        c.process(&k, &x);
        // The gain meter is compared, not the audio.
        return static_cast<double>(c.gainMeter);
    };
    vl_compressor<float> cf;
    vl_compressor<double> cd;
    const auto f = run<float>(cf, setup, settings, step, in);
    i = 0;
    const auto d = run<double>(cd, setup, settings, step, in);
    // Mostly the smoothers: in float a + e is not exactly 1, so a ramped
    // release coefficient settles ~2e-6 off its target, which moves the
    // release time by ~0.5 % and the gain by up to ~0.05 dB while releasing.
    EXPECT_LT(maxGainDifferenceDb(f, d), 0.1);
    EXPECT_LT(*std::min_element(d.begin(), d.end()), 0.1); // it did compress
}

TEST(FloatDoubleAgreement, Limiters)
{
    const auto in = programMaterial(3);
    // With rms false the peak limiter runs alone; with rms true the look-ahead limiter runs with
    // the delay line.
    for (bool rms : {false, true}) {
        SCOPED_TRACE(rms);
        // The argument only selects T; its value is unused.
        auto runOne = [&](auto precision) {
            using T = decltype(precision);
            vl_limiter<T> peak;
            vl_llimiter<T> look;
            vl_lookahead<T> delay;
            peak.setSampleRate(static_cast<T>(kRate));
            look.rate = static_cast<T>(kRate);
            look.setupWindow();
            delay.rate = static_cast<T>(kRate);
            delay.length = vl::lookaheadLength(kRate);
            delay.reset();
            for (vl_limiterBase<T>* b : {static_cast<vl_limiterBase<T>*>(&peak), static_cast<vl_limiterBase<T>*>(&look)}) {
                b->on = true;
                // 10^-0.005 is about 0.9886, a ceiling of -0.1 dB.
                b->ceiling.target = static_cast<T>(std::pow(10.0, -0.005));
            }
            peak.setRelease(static_cast<T>(30), static_cast<T>(0), static_cast<T>(50), static_cast<T>(1500));
            look.setRelease(static_cast<T>(30), static_cast<T>(0), static_cast<T>(0.003), static_cast<T>(1500));
            peak.tock();
            look.tock();
            std::vector<double> out;
            for (size_t i = 0; i < in.size(); ++i) {
                // The right channel is a scaled, inverted copy of the left; only the left output
                // is compared.
                T l = static_cast<T>(in[i]), r = static_cast<T>(-0.7 * in[i]);
                if (rms) {
                    T dl, dr;
                    // The output is the delayed left sample after look.process has handled it.
                    delay.step(l, r, dl, dr);
                    look.process(&dl, &dr, &l, &r, delay.position);
                    l = dl;
                } else {
                    peak.process(&l, &r);
                }
                out.push_back(static_cast<double>(l));
            }
            return out;
        };
        EXPECT_LT(maxDifference(runOne(0.0f), runOne(0.0)), 2e-4); // -74 dB
    }
}

TEST(FloatDoubleAgreement, SideChainFilterAndRotator)
{
    const auto in = programMaterial(4);
    auto sceqRun = [&](auto precision) {
        using T = decltype(precision);
        vl_sceq<T, 1, 1> f;
        auto setup = [](auto& m) {
            m.setSampleRate(static_cast<T>(kRate));
            m.lpEnabled = true;
            m.cutoffLP.target = static_cast<T>(8000);
            m.setCutoffHP(static_cast<T>(20), static_cast<T>(74), static_cast<T>(-40), static_cast<T>(-30),
                          static_cast<T>(0.6), static_cast<T>(0.5));
            m.tock();
        };
        auto settings = [](auto& m, int tick) {
            // At tick 1000, about one second in, the low-pass target drops from 8000 to 3000 Hz
            // and setCutoffHP's first value moves from 20 to 150.
            if (tick == 1000) {
                m.cutoffLP.target = static_cast<T>(3000);
                m.setCutoffHP(static_cast<T>(150), static_cast<T>(74), static_cast<T>(-40), static_cast<T>(-30),
                              static_cast<T>(0.6), static_cast<T>(0.5));
            }
        };
        // Only channel 0 is used.
        return run<T>(f, setup, settings, [](auto& m, T x) { return static_cast<double>(m.processChannel(0, x)); }, in);
    };
    EXPECT_LT(maxDifference(sceqRun(0.0f), sceqRun(0.0)), 2e-4); // -74 dB

    auto rotRun = [&](auto precision) {
        using T = decltype(precision);
        vl_polerotator<T, 4> r;
        auto setup = [](auto& m) {
            m.setSampleRate(static_cast<T>(kRate));
            m.tock();
        };
        auto settings = [](auto& m, int tick) {
            // Tick 1500 falls on sample 66150, where the silent stretch of the input begins.
            if (tick == 1500)
                m.amount.target = static_cast<T>(0.1);
        };
        return run<T>(r, setup, settings,
                      [](auto& m, T x) {
                          // The right input is the inverted left; only the left output is
                          // compared.
                          T l = x, rr = -x;
                          m.process(&l, &rr);
                          return static_cast<double>(l);
                      },
                      in);
    };
    EXPECT_LT(maxDifference(rotRun(0.0f), rotRun(0.0)), 2e-4); // -74 dB
}

TEST(FloatDoubleAgreement, Tube)
{
    const auto in = programMaterial(5);
    auto tubeRun = [&](auto precision) {
        using T = decltype(precision);
        vl_tube<T> t;
        auto setup = [](auto& m) {
            m.rate = static_cast<T>(kRate);
            m.enabled = true;
            m.setMaxLevels(static_cast<T>(4.5), static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30),
                           static_cast<T>(1), static_cast<T>(10));
            m.reset();
        };
        auto settings = [](auto& m, int tick) {
            // At tick 700 (0.7 s) the first value given to setMaxLevels drops from 4.5 to 0.
            if (tick == 700)
                m.setMaxLevels(static_cast<T>(0), static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30),
                               static_cast<T>(1), static_cast<T>(10));
        };
        return run<T>(t, setup, settings,
                      [](auto& m, T x) {
                          m.process(&x);
                          return static_cast<double>(x);
                      },
                      in);
    };
    EXPECT_LT(maxDifference(tubeRun(0.0f), tubeRun(0.0)), 1e-5); // -100 dB
}
