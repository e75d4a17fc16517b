#pragma once

// Offline driver for the KZMS-1 and KZ-1 chains: an owner standing in for
// the plug-in (any parameter table, host connections settable), and a block
// loop over separate or in-place buffers.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vl_chainowner.h"
#include "vl_paramtable.h"

namespace editions_test {

class EditionOwner : public VLChainOwner {
public:
  EditionOwner(const VLParamSpec* specs, int count, double rate = 44100.0)
      : mSpecs(specs), mCount(count), mLive(new std::atomic<double>[size_t(count)]),
        mPending(new std::atomic<double>[size_t(count)]), mRate(rate) {
    for (int i = 0; i < count; ++i) {
      mLive[size_t(i)] = specs[i].defaultValue;
      mPending[size_t(i)] = specs[i].defaultValue;
    }
  }

  void set(int index, double v) {
    v = std::clamp(v, minOf(index), maxOf(index));
    mLive[size_t(index)] = v;
    mPending[size_t(index)] = v;
    mChanged = true;
  }
  void stage(int index, double v) { mPending[size_t(index)] = std::clamp(v, minOf(index), maxOf(index)); }
  void setMeterMode(int m) { mMeterMode = m; }
  void setInputChannels(int n) { mInputs = n; }
  // Connections as a channel configuration gives them: inputs and outputs
  // counted from 0, main pair first on the input side.
  void connect(int inputs, int outputs) {
    for (int i = 0; i < 4; ++i) mInConnected[i] = i < inputs;
    for (int i = 0; i < 2; ++i) mOutConnected[i] = i < outputs;
  }

  int switchCount() const { return mSwitches; }
  const VLMeterArray& levels() const { return mLevels; }

  double chainParamValue(int index) const override { return mLive[size_t(index)]; }
  double chainParamMin(int index) const override { return minOf(index); }
  bool takeParamsChanged() override { return mChanged.load(std::memory_order_relaxed) && mChanged.exchange(false); }
  void clearParamsChanged() override { mChanged = false; }
  int chainMeterMode() const override { return mMeterMode; }
  int chainInputChannels() const override { return mInputs; }
  double chainSampleRate() const override { return mRate; }
  bool chainInputConnected(int i) const override { return i >= 0 && i < 4 && mInConnected[i]; }
  bool chainOutputConnected(int i) const override { return i >= 0 && i < 2 && mOutConnected[i]; }
  void SwitchPreset() override {
    for (int i = 0; i < mCount; ++i) mLive[size_t(i)] = mPending[size_t(i)].load();
    ++mSwitches;
  }
  void updateMeters(const VLMeterArray& levels, const VLMeterArray&, const VLMeterArray&, int) override {
    for (int v = 0; v < 3; ++v)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) mLevels[v][r][c] = levels[v][r][c];
  }

private:
  double minOf(int i) const { return mSpecs[i].kind == VLParamKind::Double ? mSpecs[i].minValue : 0.0; }
  double maxOf(int i) const { return mSpecs[i].kind == VLParamKind::Double ? mSpecs[i].maxValue : 1.0; }

  const VLParamSpec* mSpecs;
  int mCount;
  std::unique_ptr<std::atomic<double>[]> mLive, mPending;
  std::atomic<bool> mChanged{true};
  std::atomic<int> mMeterMode{1};
  double mRate;
  int mInputs = 4;
  bool mInConnected[4] = {true, true, true, true};
  bool mOutConnected[2] = {true, true};
  int mSwitches = 0;
  VLMeterArray mLevels{};
};

// Four input channels (main left/right, key left/right) and two outputs.
struct Audio {
  std::vector<double> ch[4];
  explicit Audio(size_t frames = 0) {
    for (auto& c : ch) c.assign(frames, 0.0);
  }
  size_t frames() const { return ch[0].size(); }
};

// Deterministic program-like material: sines, noise bursts, silence, and
// an independent key signal.
inline Audio material(double rate, double seconds, uint32_t seed = 3) {
  const size_t n = size_t(rate * seconds);
  Audio a(n);
  uint32_t s = seed;
  auto noise = [&] {
    s = s * 1664525u + 1013904223u;
    return double(s >> 8) / double(1u << 23) - 1.0;
  };
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double phase = std::fmod(t, 0.5);
    double l = 0, r = 0;
    if (phase < 0.2) {
      l = 0.7 * std::sin(2 * M_PI * 220.0 * t) + 0.2 * std::sin(2 * M_PI * 2900.0 * t);
      r = 0.4 * std::sin(2 * M_PI * 330.0 * t);
    } else if (phase < 0.4) {
      const double env = std::fmod(t, 0.1) < 0.05 ? 0.9 : 0.05;
      l = env * noise();
      r = env * noise();
    }
    a.ch[0][i] = l;
    a.ch[1][i] = r;
    a.ch[2][i] = 0.6 * std::sin(2 * M_PI * 90.0 * t) * (phase < 0.25 ? 1.0 : 0.1);
    a.ch[3][i] = 0.5 * noise();
  }
  return a;
}

// A chain with its owner, set to the rate and reset as the plug-in does.
template <typename Chain>
struct Rig {
  EditionOwner owner;
  Chain core;

  Rig(const VLParamSpec* specs, int count, double rate = 44100.0) : owner(specs, count, rate), core(&owner) {
    using T = decltype(core.controlPeriod());
    core.setSampleRate(T(rate));
    core.Reset(true);
  }
};

// How the host lays out its buffers for one run.
struct Layout {
  int inputs = 4;   // connected inputs, counted from 0
  int outputs = 2;  // connected outputs
  bool inPlace = false;  // output c is input c's buffer
};

// Runs `core` over `in` in blocks of `block` frames. Unconnected channels
// get scratch buffers (silent inputs, outputs nobody reads), as the plug-in
// base hands them over. `beforeBlock` runs with each block's position.
template <typename Chain>
std::vector<double> render(Chain& core, const Audio& in, Layout layout, int block, int& outChannels,
                           const std::function<void(size_t)>& beforeBlock = {}) {
  using T = decltype(core.controlPeriod());
  const size_t n = in.frames();
  outChannels = layout.outputs;
  std::vector<double> out(n * size_t(layout.outputs));
  std::vector<T> inBuf[4], outBuf[2], scratchIn(static_cast<size_t>(block)), scratchOut[2];
  for (auto& b : inBuf) b.resize(size_t(block));
  for (auto& b : outBuf) b.resize(size_t(block));
  for (auto& b : scratchOut) b.resize(size_t(block));
  for (size_t pos = 0; pos < n; pos += size_t(block)) {
    const int frames = int(std::min(n - pos, size_t(block)));
    T* ins[4];
    T* outs[2];
    std::fill(scratchIn.begin(), scratchIn.end(), T(0));
    for (int c = 0; c < 4; ++c) {
      if (c < layout.inputs) {
        for (int i = 0; i < frames; ++i) inBuf[c][size_t(i)] = T(in.ch[c][pos + size_t(i)]);
        ins[c] = inBuf[c].data();
      } else {
        ins[c] = scratchIn.data();
      }
    }
    for (int c = 0; c < 2; ++c) {
      if (c < layout.outputs)
        outs[c] = layout.inPlace && c < layout.inputs ? inBuf[c].data() : outBuf[c].data();
      else
        outs[c] = scratchOut[c].data();
    }
    if (beforeBlock) beforeBlock(pos);
    core.Process(ins, outs, frames);
    for (int c = 0; c < layout.outputs; ++c)
      for (int i = 0; i < frames; ++i) out[(pos + size_t(i)) * size_t(layout.outputs) + size_t(c)] = double(outs[c][i]);
  }
  return out;
}

}  // namespace editions_test
