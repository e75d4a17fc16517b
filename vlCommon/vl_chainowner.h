#pragma once

// What a signal chain needs from the plug-in that owns it. The chains run on
// the audio thread and call these without any lock, so every implementation
// must answer from single values read and written atomically.

typedef double VLMeterArray[3][3][2];  // [view][row][channel]

class VLChainOwner {
public:
  // Live value of parameter `index` in its plain unit.
  virtual double chainParamValue(int index) const = 0;
  virtual double chainParamMin(int index) const = 0;
  // Reads and clears the parameters-changed flag in one atomic step, so a
  // change announced while the chain re-reads the parameters is not lost.
  virtual bool takeParamsChanged() = 0;
  virtual void clearParamsChanged() = 0;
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
