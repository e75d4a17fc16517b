#pragma once

// What a signal chain needs from the plug-in that owns it. The chains run on
// the audio thread and call these without any lock, so every implementation
// must answer from single values read and written atomically.

#include <atomic>

typedef double VLMeterArray[3][3][2];  // [view][row][channel]

// A parameters-changed flag for an owner of two chains (single and double
// precision, chain 0 and 1): raising it raises it for both, and each chain
// takes its own, so a change taken by one chain is never lost to the other.
class VLParamsChangedFlag {
public:
  VLParamsChangedFlag& operator=(bool raised) {
    mBits.store(raised ? kBoth : 0u);
    return *this;
  }
  // Whether some chain has not taken the last change yet.
  bool load() const { return mBits.load() != 0u; }
  // A plain read first: the locked step runs only when a change is there.
  bool take(int chain) {
    const unsigned bit = 1u << chain;
    return (mBits.load(std::memory_order_relaxed) & bit) != 0u && (mBits.fetch_and(~bit) & bit) != 0u;
  }
  void clear(int chain) { mBits.fetch_and(~(1u << chain)); }

private:
  static constexpr unsigned kBoth = 3u;
  std::atomic<unsigned> mBits{0u};
};

class VLChainOwner {
public:
  // Live value of parameter `index` in its plain unit.
  virtual double chainParamValue(int index) const = 0;
  virtual double chainParamMin(int index) const = 0;
  // Reads and clears the parameters-changed flag in one atomic step, so a
  // change announced while the chain re-reads the parameters is not lost.
  virtual bool takeParamsChanged() = 0;
  virtual void clearParamsChanged() = 0;
  // The same for chain 0 (single precision) or 1 (double precision) of an
  // owner that runs both; by default one flag serves every chain.
  virtual bool takeChainParamsChanged(int chain) {
    (void)chain;
    return takeParamsChanged();
  }
  virtual void clearChainParamsChanged(int chain) {
    (void)chain;
    clearParamsChanged();
  }
  // Which meter view the editor shows: 0 input/key, 1 gains, 2 output.
  virtual int chainMeterMode() const = 0;
  virtual int chainInputChannels() const = 0;
  virtual double chainSampleRate() const = 0;
  // Whether the host connected main/side-chain input `channel` (0..3) or
  // output `channel` (0..1). Chains that route unconnected channels read
  // these once per block.
  virtual bool chainInputConnected(int) const { return true; }
  virtual bool chainOutputConnected(int) const { return true; }
  // Makes the staged (pending) parameter values live. Called on the audio
  // thread at the silent tick of a pending preset switch; must not block.
  virtual void SwitchPreset() = 0;
  virtual void updateMeters(const VLMeterArray& levels, const VLMeterArray& maxima,
                            const VLMeterArray& minima, int controlPeriod) = 0;

protected:
  ~VLChainOwner() = default;
};
