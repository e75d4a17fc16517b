#pragma once

// Offline render driver for the KZMS-1 XL chains: a small owner standing in
// for the plug-in, generated test signals, and a block loop that runs a
// float or double chain over them at any rate and block size.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "KZMS1XL_Core.h"
#include "KZMS1XL_Params.h"

namespace kzms1xl_test {

using kzms1xl::kNumParams;

class TestOwner : public VLChainOwner {
public:
  explicit TestOwner(double rate = 44100.0, int inputChannels = 4) : mRate(rate), mInputs(inputChannels) {
    for (int i = 0; i < kNumParams; ++i) {
      mLive[i] = kzms1xl::kParamSpecs[i].defaultValue;
      mPending[i] = kzms1xl::kParamSpecs[i].defaultValue;
    }
  }

  // A host or editor change: live and pending value, then the change flag.
  void set(int index, double v) {
    v = std::clamp(v, minOf(index), maxOf(index));
    mLive[index] = v;
    mPending[index] = v;
    mChanged = true;
  }
  // A state restore: pending value only.
  void stage(int index, double v) { mPending[index] = std::clamp(v, minOf(index), maxOf(index)); }
  double live(int index) const { return mLive[index]; }
  void setMeterMode(int m) { mMeterMode = m; }
  void setInputChannels(int n) { mInputs = n; }
  void setSampleRate(double rate) { mRate = rate; }
  bool changedFlag() const { return mChanged; }

  int switchCount() const { return mSwitches; }
  long meterCalls() const { return mMeterCalls; }
  const VLMeterArray& levels() const { return mLevels; }
  const VLMeterArray& maxima() const { return mMax; }
  const VLMeterArray& minima() const { return mMin; }
  int lastPeriod() const { return mLastPeriod; }
  // Called at every tick with the arrays as handed over.
  std::function<void(const VLMeterArray&, const VLMeterArray&, const VLMeterArray&)> onMeters;

  double chainParamValue(int index) const override { return mLive[index]; }
  double chainParamMin(int index) const override { return minOf(index); }
  bool takeParamsChanged() override { return mChanged.load(std::memory_order_relaxed) && mChanged.exchange(false); }
  void clearParamsChanged() override { mChanged = false; }
  int chainMeterMode() const override { return mMeterMode; }
  int chainInputChannels() const override { return mInputs; }
  double chainSampleRate() const override { return mRate; }
  void SwitchPreset() override {
    for (int i = 0; i < kNumParams; ++i) mLive[i] = mPending[i].load();
    ++mSwitches;
  }
  void updateMeters(const VLMeterArray& levels, const VLMeterArray& maxima, const VLMeterArray& minima,
                    int period) override {
    copy(mLevels, levels);
    copy(mMax, maxima);
    copy(mMin, minima);
    mLastPeriod = period;
    ++mMeterCalls;
    if (onMeters) onMeters(levels, maxima, minima);
  }

private:
  static double minOf(int i) {
    const auto& s = kzms1xl::kParamSpecs[i];
    return s.kind == VLParamKind::Double ? s.minValue : 0.0;
  }
  static double maxOf(int i) {
    const auto& s = kzms1xl::kParamSpecs[i];
    return s.kind == VLParamKind::Double ? s.maxValue : 1.0;
  }
  static void copy(VLMeterArray& to, const VLMeterArray& from) {
    for (int v = 0; v < 3; ++v)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) to[v][r][c] = from[v][r][c];
  }

  std::array<std::atomic<double>, kNumParams> mLive{};
  std::array<std::atomic<double>, kNumParams> mPending{};
  std::atomic<bool> mChanged{true};
  std::atomic<int> mMeterMode{1};
  std::atomic<double> mRate;
  int mInputs;
  int mSwitches = 0;
  long mMeterCalls = 0;
  int mLastPeriod = 0;
  VLMeterArray mLevels{}, mMax{}, mMin{};
};

// Four input channels: main left/right, side-chain left/right.
struct Signal {
  std::array<std::vector<double>, 4> ch;
  explicit Signal(size_t frames = 0) {
    for (auto& c : ch) c.assign(frames, 0.0);
  }
  size_t frames() const { return ch[0].size(); }
};

struct Stereo {
  std::vector<double> l, r;
};

inline Signal sine(double rate, size_t frames, double freqL, double ampL, double freqR, double ampR) {
  Signal s(frames);
  for (size_t i = 0; i < frames; ++i) {
    s.ch[0][i] = ampL * std::sin(2.0 * M_PI * freqL * double(i) / rate);
    s.ch[1][i] = ampR * std::sin(2.0 * M_PI * freqR * double(i) / rate);
  }
  return s;
}

// Deterministic white noise in [-1, 1).
class Noise {
public:
  explicit Noise(uint32_t seed) : mState(seed) {}
  double next() {
    mState = mState * 1664525u + 1013904223u;
    return double(mState >> 8) / double(1u << 23) - 1.0;
  }

private:
  uint32_t mState;
};

// Program-like material: sines, noise bursts with sharp onsets, silence,
// and an independent side-chain signal.
inline Signal programMaterial(double rate, double seconds, uint32_t seed = 7) {
  const size_t n = size_t(rate * seconds);
  Signal s(n);
  Noise noise(seed);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double phase = std::fmod(t, 1.0);
    double l = 0.0, r = 0.0;
    if (phase < 0.35) {  // two sines, louder on the left
      l = 0.6 * std::sin(2 * M_PI * 220.0 * t) + 0.2 * std::sin(2 * M_PI * 3300.0 * t);
      r = 0.3 * std::sin(2 * M_PI * 330.0 * t) + 0.2 * std::sin(2 * M_PI * 220.0 * t);
    } else if (phase < 0.7) {  // noise bursts of 50 ms
      const double env = std::fmod(t, 0.1) < 0.05 ? 0.9 : 0.05;
      l = env * noise.next();
      r = env * noise.next();
    }  // then silence
    s.ch[0][i] = l;
    s.ch[1][i] = r;
    s.ch[2][i] = 0.5 * std::sin(2 * M_PI * 80.0 * t);
    s.ch[3][i] = 0.4 * noise.next();
  }
  return s;
}

// Settings under which both compressors work hard and the RMS limiter limits.
inline void compressHard(TestOwner& o) {
  o.set(kzms1xl::kInGain, 12);
  o.set(kzms1xl::kThresholdM, -30);
  o.set(kzms1xl::kRatioM, 0.6);
  o.set(kzms1xl::kThresholdS, -35);
  o.set(kzms1xl::kRatioS, 0.45);
  o.set(kzms1xl::kAttackM, 20);
  o.set(kzms1xl::kReleaseS, 30);
  o.set(kzms1xl::kLimRelease, 40);
  o.set(kzms1xl::kOutGain, 6);
}

template <typename T>
struct ChainRig {
  TestOwner owner;
  KZMS1XL_Core<T> core;

  explicit ChainRig(double rate = 44100.0, int inputChannels = 4) : owner(rate, inputChannels), core(&owner) {
    core.setSampleRate(T(rate));
    core.Reset(true);
  }

  // Runs the chain over `in` in blocks of `block` frames. `beforeBlock`
  // (optional) is called with the position of each block before it runs.
  Stereo render(const Signal& in, int block, const std::function<void(size_t)>& beforeBlock = {}) {
    const size_t n = in.frames();
    Stereo out{std::vector<double>(n), std::vector<double>(n)};
    std::vector<T> buf[6];
    for (auto& b : buf) b.resize(size_t(block));
    T* ins[4] = {buf[0].data(), buf[1].data(), buf[2].data(), buf[3].data()};
    T* outs[2] = {buf[4].data(), buf[5].data()};
    for (size_t pos = 0; pos < n; pos += size_t(block)) {
      const int frames = int(std::min(n - pos, size_t(block)));
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < frames; ++i) buf[c][size_t(i)] = T(in.ch[size_t(c)][pos + size_t(i)]);
      if (beforeBlock) beforeBlock(pos);
      core.Process(ins, outs, frames);
      for (int i = 0; i < frames; ++i) {
        out.l[pos + size_t(i)] = double(buf[4][size_t(i)]);
        out.r[pos + size_t(i)] = double(buf[5][size_t(i)]);
      }
    }
    return out;
  }
};

}  // namespace kzms1xl_test
