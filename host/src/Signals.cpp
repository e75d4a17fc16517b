/*
 * Generates test signals as float vectors and measures their levels. Noise comes from a seeded
 * xorshift Rng, so the same name, rate, length and channel index always give the same samples.
 * Make maps a name from SignalNames to one generator per channel, and varies the seed or phase
 * with the channel index. Measure and CountUnusual report the peak, RMS and counts of non-finite
 * and denormal samples. RMS is taken over finite samples only.
 */
#include "kzhost/Signals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace kzhost::signals {
namespace {

// Small xorshift generator: reproducible on every platform, unlike <random>
// distributions.
struct Rng {
  uint32_t s;
  // A zero state would stay zero under xorshift forever, so a zero seed is replaced with a fixed
  // nonzero one.
  explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
  float Next() {  // uniform in [-1, 1)
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The state never becomes zero, so s / 2^31 lies in (0, 2) and the result lies in (-1, 1).
    return static_cast<float>(static_cast<double>(s) / 2147483648.0 - 1.0);
  }
};

}  // namespace

std::vector<float> Sine(double frequency, double amplitude, double sampleRate, size_t frames,
                        double phase) {
  std::vector<float> out(frames);
  // Radians per sample; for example, 440 Hz at 48 kHz gives about 0.0576.
  const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
  for (size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(w * static_cast<double>(i) + phase));
  return out;
}

std::vector<float> Silence(size_t frames) { return std::vector<float>(frames, 0.0f); }

std::vector<float> Noise(double amplitude, size_t frames, uint32_t seed) {
  std::vector<float> out(frames);
  Rng rng(seed);
  for (auto& v : out) v = static_cast<float>(amplitude * rng.Next());
  return out;
}

std::vector<float> NoiseBursts(double amplitude, double sampleRate, size_t frames, double burstSeconds,
                               double periodSeconds, uint32_t seed) {
  std::vector<float> out(frames, 0.0f);
  Rng rng(seed);
  // Clamped to at least one sample so the modulo below never divides by zero. For example, 0.5 s
  // at 48 kHz gives 24000, with a 0.15 s burst of 7200 noisy samples followed by silence.
  const auto period = static_cast<size_t>(std::max(1.0, periodSeconds * sampleRate));
  const auto burst = static_cast<size_t>(std::max(0.0, burstSeconds * sampleRate));
  for (size_t i = 0; i < frames; ++i) {
    // The generator advances on every sample, including silent ones, so each sample's noise
    // depends only on the seed and its index.
    const float n = rng.Next();
    if (i % period < burst) out[i] = static_cast<float>(amplitude * n);
  }
  return out;
}

std::vector<float> DrumHits(double amplitude, double sampleRate, size_t frames, double periodSeconds,
                            uint32_t seed) {
  std::vector<float> out(frames, 0.0f);
  Rng rng(seed);
  const auto period = static_cast<size_t>(std::max(1.0, periodSeconds * sampleRate));
  double phase = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i % period) / sampleRate;
    // Each hit restarts at zero phase.
    if (i % period == 0) phase = 0;
    // Pitch falls from 160 Hz to 50 Hz within about 40 ms.
    const double f = 50.0 + 110.0 * std::exp(-t / 0.04);
    phase += 2.0 * std::numbers::pi * f / sampleRate;
    const double body = std::sin(phase) * std::exp(-t / 0.18);
    // The click envelope falls to 1/e at t = 4 ms.
    const double click = rng.Next() * std::exp(-t / 0.004);
    out[i] = static_cast<float>(amplitude * (0.85 * body + 0.35 * click));
  }
  return out;
}

std::vector<float> Impulse(size_t frames, size_t position, float amplitude) {
  std::vector<float> out(frames, 0.0f);
  // A position past the end yields pure silence.
  if (position < frames) out[position] = amplitude;
  return out;
}

std::vector<float> DemoMix(double sampleRate, size_t frames, int channel) {
  // 120 bpm in 4/4: kick on every beat, snare on 2 and 4, closed hats on the
  // eighths, a bass line on the eighths and a held minor chord of detuned
  // saws whose detuning and phases differ between the channels (the stereo
  // width). Drums and bass sit in the middle.
  std::vector<float> out(frames, 0.0f);
  // Seconds per beat and per eighth at 120 bpm.
  const double beat = 0.5, eighth = 0.25;
  const double pi = std::numbers::pi;
  const double bassNotes[8] = {55.0, 55.0, 65.41, 55.0, 73.42, 65.41, 49.0, 49.0};
  const double chord[3] = {220.0, 261.63, 329.63};
  Rng hats(0xC0FFEEu), snare(0xBEEFu);
  double bassPhase = 0, kickPhase = 0, hatLow = 0;
  double padPhase[3][2] = {{0.1 * channel, 0.37 + 0.2 * channel},
                           {0.55 + 0.3 * channel, 0.2},
                           {0.8, 0.63 + 0.11 * channel}};
  const double detune = channel == 0 ? 1.0035 : 0.9962;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double tb = std::fmod(t, beat);
    const double te = std::fmod(t, eighth);
    const long beatNo = static_cast<long>(t / beat);
    const long eighthNo = static_cast<long>(t / eighth);
    // Kick: a falling sine with a click.
    if (i > 0 && tb < 1.0 / sampleRate) kickPhase = 0;
    const double kf = 45.0 + 120.0 * std::exp(-tb / 0.03);
    kickPhase += 2 * pi * kf / sampleRate;
    double v = 0.55 * std::sin(kickPhase) * std::exp(-tb / 0.16);
    // Snare on beats 2 and 4: noise with a short tone.
    const double sn = snare.Next();
    // beatNo counts from 0, so odd numbers are the second and fourth beats.
    if (beatNo % 2 == 1) v += (0.28 * sn + 0.12 * std::sin(2 * pi * 190 * tb)) * std::exp(-tb / 0.07);
    // Hats: noise through a first-order high-pass, short decay.
    const double hn = hats.Next();
    // The input minus a one-pole low-pass state gives the high-passed noise.
    const double hp = hn - hatLow;
    hatLow += 0.35 * (hn - hatLow);
    // Odd eighths decay faster, 15 ms against 30 ms.
    v += 0.16 * hp * std::exp(-te / (eighthNo % 2 ? 0.015 : 0.03));
    // Bass: a softened saw, one note per eighth.
    const double bf = bassNotes[eighthNo % 8];
    bassPhase += bf / sampleRate;
    // Wraps the phase into [0, 1).
    bassPhase -= std::floor(bassPhase);
    const double saw = 2 * bassPhase - 1;
    // A 5 ms linear attack, then a 0.4 s decay. For example, at te = 2.5 ms the envelope is about
    // 0.5.
    const double env = std::min(1.0, te / 0.005) * std::exp(-te / 0.4);
    v += 0.30 * std::tanh(1.5 * saw) * env;
    // Pad: two detuned saws per note, slowly swelling.
    double pad = 0;
    for (int n = 0; n < 3; ++n)
      for (int k = 0; k < 2; ++k) {
        double& ph = padPhase[n][k];
        // The two saws of a note are detuned in opposite directions by the same ratio. The sign of
        // that ratio flips between channels 0 and 1.
        ph += chord[n] * (k ? detune : 1.0 / detune) / sampleRate;
        ph -= std::floor(ph);
        pad += 2 * ph - 1;
      }
    // A swell with a period of 8 s. Channel 1 is shifted by 1.3 rad.
    const double swell = 0.6 + 0.4 * std::sin(2 * pi * 0.125 * t + (channel ? 1.3 : 0.0));
    v += 0.035 * pad * swell;
    out[i] = static_cast<float>(0.55 * v);  // peaks near -3 dBFS
  }
  return out;
}

std::vector<std::string> SignalNames() {
  return {"sine440", "sine_sweep_levels", "noise_bursts", "drums", "silence", "impulse", "demo"};
}

bool Make(const std::string& name, double sampleRate, double seconds, int channels, Planar& out) {
  // Written with negation so that a NaN rate or length is also rejected.
  if (channels <= 0 || !(sampleRate > 0) || !(seconds >= 0)) return false;
  // For example, 1.5 s at 44100 Hz gives 66150 frames.
  const auto frames = static_cast<size_t>(std::llround(seconds * sampleRate));
  out.assign(static_cast<size_t>(channels), {});
  for (int c = 0; c < channels; ++c) {
    auto& ch = out[static_cast<size_t>(c)];
    // Each channel gets its own seed, so the noise differs between channels.
    const auto seed = static_cast<uint32_t>(0x1234567u + 7919u * static_cast<uint32_t>(c));
    if (name == "sine440") {
      ch = Sine(440.0, 0.5, sampleRate, frames, 0.3 * c);
    } else if (name == "sine_sweep_levels") {
      // 1 kHz whose level steps from -40 dBFS to -3 dBFS: shows a compressor's curve.
      ch = Sine(1000.0, 1.0, sampleRate, frames, 0.2 * c);
      const double steps = 8;
      for (size_t i = 0; i < frames; ++i) {
        // k steps from 0 to 7 across the length, so the level rises from -40 dBFS by 37/7 ≈ 5.29
        // dB per step and reaches -3 dBFS in the last eighth.
        const double k = std::floor(steps * static_cast<double>(i) / static_cast<double>(frames));
        const double db = -40.0 + k * (37.0 / (steps - 1));
        ch[i] = static_cast<float>(ch[i] * std::pow(10.0, db / 20.0));
      }
    } else if (name == "noise_bursts") {
      ch = NoiseBursts(0.5, sampleRate, frames, 0.15, 0.5, seed);
    } else if (name == "drums") {
      ch = DrumHits(0.9, sampleRate, frames, 0.5, seed);
    } else if (name == "silence") {
      ch = Silence(frames);
    } else if (name == "impulse") {
      // A single sample of full default amplitude at the middle frame.
      ch = Impulse(frames, frames / 2);
    } else if (name == "demo") {
      ch = DemoMix(sampleRate, frames, c);
    } else {
      // The name is first checked for channel 0, so an unknown name fails before anything is
      // filled.
      out.clear();
      return false;
    }
  }
  return true;
}

void CountUnusual(const float* samples, size_t n, Levels& l) {
  // On the bits, without branches: a render's output is nearly all normal.
  constexpr uint32_t kMagnitude = 0x7fffffff, kInfinity = 0x7f800000, kLowestNormal = 0x00800000;
  int64_t nonFinite = 0, denormal = 0;
  for (size_t i = 0; i < n; ++i) {
    // Clearing the sign bit makes negative and positive values compare alike.
    const uint32_t m = std::bit_cast<uint32_t>(samples[i]) & kMagnitude;
    // An all-ones exponent, meaning infinity or NaN, gives a magnitude of at least kInfinity.
    nonFinite += m >= kInfinity;
    // Unsigned wraparound turns m = 0 into the maximum value, so zero is excluded. Only magnitudes
    // from 1 up to just below kLowestNormal are counted.
    denormal += m - 1 < kLowestNormal - 1;
  }
  // Counts are added rather than assigned, so one Levels can accumulate several blocks.
  l.nonFinite += nonFinite;
  l.denormal += denormal;
}

Levels Measure(const float* samples, size_t n) {
  Levels l;
  CountUnusual(samples, n, l);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const float v = samples[i];
    // Non-finite samples are skipped so that one NaN cannot poison the peak or the RMS.
    if (!std::isfinite(v)) continue;
    const double a = std::fabs(static_cast<double>(v));
    if (a > l.peak) l.peak = a;
    sum += a * a;
  }
  const int64_t finite = static_cast<int64_t>(n) - l.nonFinite;
  // Gives 0 when n is 0 or when every sample is non-finite.
  l.rms = finite ? std::sqrt(sum / static_cast<double>(finite)) : 0.0;
  return l;
}

Levels Measure(const Planar& audio) {
  Levels total;
  double sum = 0;
  int64_t count = 0;
  for (const auto& ch : audio) {
    const Levels l = Measure(ch.data(), ch.size());
    total.peak = std::max(total.peak, l.peak);
    total.nonFinite += l.nonFinite;
    total.denormal += l.denormal;
    const int64_t finite = static_cast<int64_t>(ch.size()) - l.nonFinite;
    // rms² × count restores each channel's sum of squares. For example, rms 0.5 over 100 samples
    // plus silence over 100 samples gives sqrt(25 / 200) ≈ 0.354.
    sum += l.rms * l.rms * static_cast<double>(finite);
    count += finite;
  }
  total.rms = count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  return total;
}

}  // namespace kzhost::signals
