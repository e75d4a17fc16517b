#pragma once
// Deterministic test signals: the same arguments always give the same samples.

#include <cstdint>
#include <string>
#include <vector>

#include "kzhost/AudioFile.h"

namespace kzhost::signals {

std::vector<float> Sine(double frequency, double amplitude, double sampleRate, size_t frames,
                        double phase = 0.0);
std::vector<float> Silence(size_t frames);
// White noise in [-amplitude, amplitude] from a fixed-seed generator.
std::vector<float> Noise(double amplitude, size_t frames, uint32_t seed);
// Noise bursts of `burstSeconds` every `periodSeconds`, silence between.
std::vector<float> NoiseBursts(double amplitude, double sampleRate, size_t frames, double burstSeconds,
                               double periodSeconds, uint32_t seed);
// A kick-like hit every `periodSeconds`: a falling sine sweep with a short
// noise click, decaying exponentially.
std::vector<float> DrumHits(double amplitude, double sampleRate, size_t frames, double periodSeconds,
                            uint32_t seed);
// A short mix for demonstrations: drums (kick, snare, hats), a bass line and
// a stereo pad at 120 bpm; drums and bass are the same in both channels.
std::vector<float> DemoMix(double sampleRate, size_t frames, int channel);
// A single unit impulse at `position`.
std::vector<float> Impulse(size_t frames, size_t position, float amplitude = 1.0f);

// Named signals for the generator tool and the validator; `name` is one of
// SignalNames(). Stereo signals differ slightly between channels so that a
// swapped or duplicated channel shows. False for an unknown name.
bool Make(const std::string& name, double sampleRate, double seconds, int channels, Planar& out);
std::vector<std::string> SignalNames();

struct Levels {
  double peak = 0;         // largest finite magnitude
  double rms = 0;          // over finite samples
  int64_t nonFinite = 0;   // NaN or Inf samples
  int64_t denormal = 0;    // subnormal samples
};
Levels Measure(const Planar& audio);
Levels Measure(const float* samples, size_t n);
// Adds the non-finite and the subnormal samples to `l`'s counts, and
// measures nothing: what a render checks of the plug-in's output, whose
// levels come from the file's writer.
void CountUnusual(const float* samples, size_t n, Levels& l);

}  // namespace kzhost::signals
