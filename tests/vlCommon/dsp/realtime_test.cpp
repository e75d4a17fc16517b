// Per-sample and per-tick operations never allocate: a counting global
// operator new watches a run of every module.
#include "vl_modules.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
// The counter only counts, so relaxed ordering is enough.
std::atomic<long> gAllocations{0};
}

// The replaced global new counts every allocation made through it, in any thread. A zero-size
// request asks malloc for one byte, so that a null return from malloc(0) does not throw bad_alloc.
void* operator new(std::size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The replacement pair is malloc/free by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The sized delete is replaced too, so deletes that pass a size also go to free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Holds one module of each kind at one rate, so the same per-sample run can be done in both
// precisions.
template <typename T>
struct Modules
{
    vl_compressor<T> comp;
    vl_limiter<T> peak;
    vl_llimiter<T> look;
    vl_lookahead<T> delay;
    vl_amplifier<T> amp;
    vl_tube<T> tube;
    vl_saturator<T> sat;
    vl_ms<T> ms;
    vl_sceq<T, 1, 1> sceq;
    vl_polerotator<T, 4> rot;

    // All setup that may allocate happens here, before the test snapshots the counter. The
    // lookahead limiter gets its window and the delay its length before it is reset.
    explicit Modules(T rate)
    {
        comp.setSampleRate(rate);
        peak.setSampleRate(rate);
        look.rate = rate;
        look.setupWindow();
        delay.rate = rate;
        delay.length = vl::lookaheadLength(rate);
        delay.reset();
        amp.rate = tube.rate = sat.rate = ms.rate = rate;
        amp.reset();
        tube.reset();
        sat.reset();
        ms.reset();
        sceq.setSampleRate(rate);
        rot.setSampleRate(rate);
        peak.on = look.on = true;
        tube.enabled = sceq.lpEnabled = true;
    }

    // delay is left out because it is stepped by hand in run, not through tick, tock or advance.
    template <typename F>
    void all(F f)
    {
        f(comp), f(peak), f(look), f(amp), f(tube), f(sat), f(ms), f(sceq), f(rot);
    }

    void run(int samples)
    {
        for (int i = 0; i < samples; ++i) {
            // The setters run every 48 samples with changing values, so the ramps keep moving. At
            // sample 48, for example, the threshold is -(48 % 40) = -8.
            if (i % 48 == 0) {
                comp.setThreshold(static_cast<T>(-(i % 40)));
                comp.setRatio(static_cast<T>(0.7), static_cast<T>(10));
                comp.setGainReduction();
                comp.setAttack(static_cast<T>(40), static_cast<T>(0.1), static_cast<T>(500));
                comp.setRelease(static_cast<T>(45), static_cast<T>(20), static_cast<T>(1000));
                peak.setRelease(static_cast<T>(30), static_cast<T>(0), static_cast<T>(50), static_cast<T>(1500));
                look.setRelease(static_cast<T>(30), static_cast<T>(0), static_cast<T>(0.003), static_cast<T>(1500));
                amp.setGainRed(static_cast<T>(3), static_cast<T>(-3), static_cast<T>(-20), static_cast<T>(-30),
                               static_cast<T>(4), static_cast<T>(10));
                tube.setMaxLevels(static_cast<T>(2), static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30),
                                  static_cast<T>(1), static_cast<T>(10));
                ms.setMix(static_cast<T>(0.3));
                sceq.cutoffLP.target = static_cast<T>(9000);
                sceq.setCutoffHP(static_cast<T>(40), static_cast<T>(74), static_cast<T>(-20), static_cast<T>(-30),
                                 static_cast<T>(0.7), static_cast<T>(0.5));
                // Sample 0 and every 4800th sample jump with tock. The other 48-sample points ramp
                // with tick.
                if (i % 4800 == 0)
                    all([](auto& m) { m.tock(); });
                else
                    all([](auto& m) { m.tick(); });
            }
            all([](auto& m) { m.advance(); });
            // x swings ±2, so the saturating and limiting stages are driven past full scale. k is
            // a copy of x that feeds the sidechain EQ and then keys the compressor.
            T x = static_cast<T>(2 * std::sin(i * 0.01)), y = -x, k = x;
            tube.process(&x, &y);
            k = sceq.processChannel(0, k);
            comp.process(&k, &x);
            rot.process(&x, &y);
            T dl, dr;
            // The delayed pair goes to the lookahead limiter, together with the undelayed x and y
            // and the delay's position. A copy of the delayed pair goes to the peak limiter.
            delay.step(x, y, dl, dr);
            T pl = dl, pr = dr;
            look.process(&dl, &dr, &x, &y, delay.position);
            peak.process(&pl, &pr);
        }
    }
};

} // namespace

TEST(Realtime, ModuleOperationsDoNotAllocate)
{
    {
        const long probe = gAllocations.load();
        void* p = ::operator new(16); // a call, not an expression: never elided
        ::operator delete(p);
        // Checks that the counting new is really linked in. Without it the zero result below would
        // pass for any code.
        ASSERT_EQ(gAllocations.load() - probe, 1) << "allocation hook not in place";
    }
    // Modules are built before the baseline is read, so allocations made during construction are
    // not counted.
    Modules<float> f(48000.0f);
    Modules<double> d(48000.0);
    const long before = gAllocations.load();
    f.run(20000);
    d.run(20000);
    // Resets run on the audio thread too (a preset switch).
    f.all([](auto& m) { m.reset(); });
    d.all([](auto& m) { m.reset(); });
    // Over both runs and the resets, the count must not move at all.
    EXPECT_EQ(gAllocations.load() - before, 0);
}
