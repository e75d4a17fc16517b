#pragma once
// Pull-model rendering of one unit: the host hands the unit an output buffer
// list and time stamp, and the unit pulls its main and side-chain inputs
// back through render callbacks, one per input bus.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kzhost/Unit.h"

namespace kzhost {

struct StreamLayout {
  double sampleRate = 44100.0;
  int mainChannels = 2;
  int sidechainChannels = 0;  // 0: the side-chain bus gets no callback
  int outputChannels = 2;
  int maxFrames = 512;
};

// Chooses the output channel count for `inputs` host input channels from
// the unit's configurations: the same count as the main input when one
// allows it, else the first that matches. -1 when none does.
int ChooseOutputChannels(const std::vector<ChannelConfig>& configs, int inputs, int mainChannels);
std::string ConfigsText(const std::vector<ChannelConfig>& configs);

class Renderer {
 public:
  explicit Renderer(Unit& unit);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Sets the sample rate, stream formats and maximum frames, installs the
  // input callbacks and initializes the unit.
  bool Configure(const StreamLayout& layout, std::string& error);
  const StreamLayout& Layout() const { return mLayout; }

  // Render through the Render selector instead of the fast-dispatch procedure.
  void SetSlowPath(bool slow) { mSlow = slow; }
  // Hand the unit null output pointers so that it supplies the buffers.
  void SetNullOutputPointers(bool null) { mNullOutput = null; }

  // Renders `frames` frames (up to the maximum plus a few, so that refusals
  // can be tested). `main` and `sidechain` hold one pointer per channel of
  // the layout (sidechain may be null); `out` receives the output channels.
  OSStatus Render(const float* const* main, const float* const* sidechain, float* const* out, UInt32 frames);
  double SampleTime() const { return mSampleTime; }
  void SetSampleTime(double t) { mSampleTime = t; }

  // What the unit's input pulls looked like.
  struct PullStats {
    int calls[2] = {0, 0};     // per input bus
    int badRequests = 0;       // bus out of range, too many buffers or too small a buffer
  };
  PullStats Stats() const;
  void ResetStats();

 private:
  // The host's transport, as the unit asks for it during a render: playing
  // from sample 0 at 120 bpm in 4/4.
  static OSStatus BeatAndTempo(void* ref, Float64* beat, Float64* tempo);
  static OSStatus MusicalTime(void* ref, UInt32* toNextBeat, Float32* numerator, UInt32* denominator,
                              Float64* downBeat);
  static OSStatus TransportState(void* ref, Boolean* playing, Boolean* changed, Float64* samplePos,
                                 Boolean* cycling, Float64* cycleStart, Float64* cycleEnd);
  double Beat() const;
  static OSStatus InputCallback(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                                UInt32 bus, UInt32 frames, AudioBufferList* io);

  Unit& mUnit;
  StreamLayout mLayout;
  AudioUnitRenderProc mFast = nullptr;
  void* mStorage = nullptr;
  bool mSlow = false;
  bool mNullOutput = false;
  double mSampleTime = 0;
  bool mTransportStarted = false;  // the first render reports the start
  size_t mCapacity = 0;
  std::vector<std::vector<float>> mOutBuffers;
  std::vector<std::vector<float>> mPullCopies[2];  // for callbacks handed null data pointers
  AudioBufferList* mOutList = nullptr;
  const float* const* mCurrent[2] = {nullptr, nullptr};
  UInt32 mCurrentFrames = 0;
  std::atomic<int> mCalls[2] = {0, 0};
  std::atomic<int> mBad{0};
};

}  // namespace kzhost
