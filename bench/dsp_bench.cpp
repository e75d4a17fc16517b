// Cost per sample of each processing module at realistic settings, with the
// per-sample parameter step and a control tick every millisecond included,
// as the chains run them. "per_sample" is the time for one sample (one
// stereo frame for the stereo modules).
#include "vl_limiterstage.h"
#include "vl_modules.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

const double kRate = 48000;
const int kTickPeriod = 48;
const int kBlock = 4096;

// Music-like level: noise and a tone at about +3 dB peaks, so compressors
// compress and limiters limit.
template <typename T>
std::vector<T> loudSignal(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<T> x(kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[i] = static_cast<T>(0.7 * std::sin(i * 0.05) + 0.7 * u(rng));
    return x;
}

void perSample(benchmark::State& state)
{
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(kBlock),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// Runs `step(i)` over one block with the module's advance() per sample and
// tick() every kTickPeriod samples.
template <typename M, typename Step>
void runBlocks(benchmark::State& state, M& m, Step step)
{
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            if (i % kTickPeriod == 0)
                m.tick();
            m.advance();
            step(i);
        }
        benchmark::ClobberMemory();
    }
    perSample(state);
}

template <typename T>
void Compressor(benchmark::State& state)
{
    vl_compressor<T> c;
    c.setSampleRate(static_cast<T>(kRate));
    c.setThreshold(static_cast<T>(-20));
    c.setRatio(static_cast<T>(0.6), static_cast<T>(10));
    c.setGainReduction();
    c.setAttack(static_cast<T>(40), static_cast<T>(0.1), static_cast<T>(500));
    c.setRelease(static_cast<T>(45), static_cast<T>(20), static_cast<T>(1000));
    c.tock();
    auto key = loudSignal<T>(1), audio = loudSignal<T>(2);
    runBlocks(state, c, [&](int i) {
        T a = audio[i];
        c.process(&key[i], &a);
        benchmark::DoNotOptimize(a);
    });
    state.counters["gain"] = static_cast<double>(c.gainMeter);
}

template <typename T>
void PeakLimiter(benchmark::State& state)
{
    vl_limiter<T> lim;
    lim.setSampleRate(static_cast<T>(kRate));
    lim.on = true;
    lim.ceiling.target = static_cast<T>(0.9885530946569389);
    lim.setRelease(static_cast<T>(30), static_cast<T>(0), static_cast<T>(50), static_cast<T>(1500));
    lim.tock();
    auto l = loudSignal<T>(3), r = loudSignal<T>(4);
    runBlocks(state, lim, [&](int i) {
        T a = l[i], b = r[i];
        lim.process(&a, &b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    });
    state.counters["gain"] = static_cast<double>(lim.gainMeter);
}

// Look-ahead limiter with its delay, as the chain runs the pair.
template <typename T>
void LookaheadLimiter(benchmark::State& state)
{
    vl_llimiter<T> lim;
    vl_lookahead<T> delay;
    lim.rate = static_cast<T>(kRate);
    lim.setupWindow();
    lim.on = true;
    lim.ceiling.target = static_cast<T>(0.9885530946569389);
    lim.setRelease(static_cast<T>(30), static_cast<T>(0), static_cast<T>(0.003), static_cast<T>(1500));
    lim.tock();
    delay.rate = static_cast<T>(kRate);
    delay.length = vl::lookaheadLength(kRate);
    delay.reset();
    auto l = loudSignal<T>(5), r = loudSignal<T>(6);
    runBlocks(state, lim, [&](int i) {
        T a = l[i], b = r[i], da, db;
        delay.step(a, b, da, db);
        lim.process(&da, &db, &a, &b, delay.position);
        benchmark::DoNotOptimize(da);
        benchmark::DoNotOptimize(db);
    });
    state.counters["gain"] = static_cast<double>(lim.gainMeter);
}

// Bass at about +4 dB peaks with a little noise: on the falling half-waves
// the look-ahead limiter's held maximum expires every few samples, so its
// window rescans are in the measurement (one in six samples, about as often
// as on the chain benchmarks' material).
template <typename T>
std::vector<T> bassSignal(unsigned seed, double gain)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<T> x(kBlock);
    const double w = 2 * 3.141592653589793 * 120 / kRate;
    for (int i = 0; i < kBlock; ++i)
        x[i] = static_cast<T>(gain * (1.4 * std::sin(w * i) + 0.5 * std::sin(2.37 * w * i)) + 0.02 * u(rng));
    return x;
}

// The chains' limiter stage (delay, look-ahead limiter, fader, meters) in
// 512-frame runs, as the chains call it.
template <typename T>
void LookaheadLimiterStage(benchmark::State& state)
{
    VLLimiterStage<T> stage;
    stage.setSampleRate(static_cast<T>(kRate));
    stage.update(true, true, static_cast<T>(40), static_cast<T>(0), static_cast<T>(0));
    stage.tock();
    const auto l = bassSignal<T>(5, 1.0), r = bassSignal<T>(6, 0.8);
    std::vector<T> outL(kBlock), outR(kBlock);
    const T fader = static_cast<T>(1);
    for (auto _ : state) {
        for (int pos = 0; pos < kBlock; pos += 512) {
            stage.tick();
            T before[2] = {}, after[2] = {}, lowest = static_cast<T>(1);
            stage.run(l.data() + pos, r.data() + pos, 512, fader, true, true, true, before, after, lowest,
                      [&] { stage.advance(); },
                      [&](int i, T a, T b) {
                          outL[size_t(pos + i)] = a;
                          outR[size_t(pos + i)] = b;
                      });
            benchmark::DoNotOptimize(lowest);
        }
        benchmark::ClobberMemory();
    }
    perSample(state);
    state.counters["gain"] = static_cast<double>(stage.gainMeter());
}

// One key channel, high-pass and low-pass on.
template <typename T>
void SidechainFilter(benchmark::State& state)
{
    vl_sceq<T, 1, 1> f;
    f.setSampleRate(static_cast<T>(kRate));
    f.lpEnabled = true;
    f.cutoffLP.target = static_cast<T>(8000);
    f.setCutoffHP(static_cast<T>(60), static_cast<T>(74), static_cast<T>(-20), static_cast<T>(-30),
                  static_cast<T>(0.6), static_cast<T>(0.5));
    f.tock();
    auto x = loudSignal<T>(7);
    runBlocks(state, f, [&](int i) { benchmark::DoNotOptimize(f.processChannel(0, x[i])); });
}

template <typename T>
void Rotator(benchmark::State& state)
{
    vl_polerotator<T, 4> rot;
    rot.setSampleRate(static_cast<T>(kRate));
    rot.tock();
    auto l = loudSignal<T>(8), r = loudSignal<T>(9);
    runBlocks(state, rot, [&](int i) {
        T a = l[i], b = r[i];
        rot.process(&a, &b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    });
}

template <typename T>
void Tube(benchmark::State& state)
{
    vl_tube<T> tube;
    tube.rate = static_cast<T>(kRate);
    tube.enabled = true;
    tube.setMaxLevels(static_cast<T>(4.5), static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30),
                      static_cast<T>(1), static_cast<T>(10));
    tube.reset();
    auto l = loudSignal<T>(10), r = loudSignal<T>(11);
    runBlocks(state, tube, [&](int i) {
        T a = l[i] * 2, b = r[i] * 2;
        tube.process(&a, &b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    });
}

// The gain stages have no audio operation: their cost is the ramp.
template <typename T>
void AmplifierRamp(benchmark::State& state)
{
    vl_amplifier<T> amp;
    amp.rate = static_cast<T>(kRate);
    amp.reset();
    int n = 0;
    runBlocks(state, amp, [&](int i) {
        if (i == 0)
            amp.setGainAdd(static_cast<T>((++n % 2) * 6), static_cast<T>(0), static_cast<T>(0), static_cast<T>(-30),
                           static_cast<T>(1), static_cast<T>(10));
        benchmark::DoNotOptimize(amp.dryGain);
    });
}

void HalfBandStereo(benchmark::State& state)
{
    CHalfBandFilter f;
    std::vector<float> source(2 * 2 * kBlock);
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1, 1);
    for (auto& s : source)
        s = u(rng);
    std::vector<float> buffer(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();
        f.processReplaceStereo(buffer.data(), kBlock);
        benchmark::ClobberMemory();
    }
    perSample(state); // per output frame (two input frames)
}

} // namespace

BENCHMARK_TEMPLATE(Compressor, float);
BENCHMARK_TEMPLATE(Compressor, double);
BENCHMARK_TEMPLATE(PeakLimiter, float);
BENCHMARK_TEMPLATE(PeakLimiter, double);
BENCHMARK_TEMPLATE(LookaheadLimiter, float);
BENCHMARK_TEMPLATE(LookaheadLimiter, double);
BENCHMARK_TEMPLATE(LookaheadLimiterStage, float);
BENCHMARK_TEMPLATE(LookaheadLimiterStage, double);
BENCHMARK_TEMPLATE(SidechainFilter, float);
BENCHMARK_TEMPLATE(SidechainFilter, double);
BENCHMARK_TEMPLATE(Rotator, float);
BENCHMARK_TEMPLATE(Rotator, double);
BENCHMARK_TEMPLATE(Tube, float);
BENCHMARK_TEMPLATE(Tube, double);
BENCHMARK_TEMPLATE(AmplifierRamp, float);
BENCHMARK_TEMPLATE(AmplifierRamp, double);
BENCHMARK(HalfBandStereo);
