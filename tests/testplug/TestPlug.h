#pragma once
// A small plug-in for tests of the framework and its wrappers.
//
// TestPlugOf<Base> is the plug-in side: parameters of every type, a chosen
// channel configuration string, records of every notification, and
// processing that writes out[c] = in[c] + in[c + 2] (main plus side-chain;
// a missing input counts as silence). Base is the host wrapper; until one
// exists, TestHostBase answers the host-facing operations and records what
// the plug-in tells its host. A wrapper test uses TestPlugOf<ItsWrapper>,
// passing the wrapper's leading constructor arguments after nPresets.

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "IPlugBase.h"

constexpr int TestFourCC(const char (&s)[5])
{
  return (int)(((unsigned)(unsigned char)s[0] << 24) | ((unsigned)(unsigned char)s[1] << 16) |
               ((unsigned)(unsigned char)s[2] << 8) | (unsigned)(unsigned char)s[3]);
}

namespace testplug {

enum EParams
{
  kBool = 0,   // "Bypass": bool, default on
  kInt,        // "Count": int -5..10, default 3
  kEnum,       // "Mode": enum of 4 with texts
  kGain,       // "Gain": double -40..40 dB, step 0.1
  kPower,      // "Power": 0..100 %, power shape 2
  kMidPoint,   // "Mid": 0..100, mid-point shape 2
  kFreq,       // "Freq": 20..20000 Hz, logarithmic
  kFormatted,  // "Time": 1..1000 ms, with formatter and editor
  kNumParams
};

constexpr int kVersion = KZ_VERSION;
// In a bundle the plug-in calls itself what the bundle's Info.txt says.
#ifdef KZ_BUNDLE_SUBTYPE
constexpr int kUniqueID = TestFourCC(KZ_BUNDLE_SUBTYPE);
constexpr int kMfrID = TestFourCC(KZ_BUNDLE_MANUFACTURER);
#else
constexpr int kUniqueID = TestFourCC("tPlg");
constexpr int kMfrID = TestFourCC(KZ_MANUFACTURER_CODE);
#endif
extern const char* const kModeTexts[4];

// Formatter "<value> ms" with one decimal; editor reads a leading number.
void TimeFormatter(double* value, char* text);
void TimeEditor(char* text, double* value);

// Defines the test parameters on a plug-in's blank parameter list.
void InitTestParams(IPlugBase* plug);

}  // namespace testplug

// What the plug-in told its host, for assertions.
struct HostEvent
{
  enum Kind
  {
    kBegin,
    kValue,
    kEnd
  };
  Kind kind;
  int idx;
  double value;
  bool operator==(const HostEvent& o) const
  {
    return kind == o.kind && idx == o.idx && value == o.value;
  }
};

// Host-facing operations answered without a host.
class TestHostBase : public IPlugBase
{
public:
  using IPlugBase::IPlugBase;

  void BeginInformHostOfParamChange(int idx) override;
  void InformHostOfParamChange(int idx, double normalizedValue) override;
  void EndInformHostOfParamChange(int idx) override;
  int GetSamplePos() override { return 0; }
  double GetTempo() override { return 120.0; }
  bool isPlaying() override { return false; }
  bool isInCycle() override { return false; }
  void GetTimeSig(int* numerator, int* denominator) override;
  void GetTime(double* samplePos, double* tempo, double* musicalPos, double* lastBar,
               int* numerator, int* denominator, double* cycleStart, double* cycleEnd,
               bool* transportRunning, bool* transportCycle) override;
  void ResizeGraphics(int, int) override {}
  void HostSpecificInit() override { GetHost(); }
  bool SendMidiMsg(IMidiMsg* msg) override;
  bool SendMidiMsgs(std::vector<IMidiMsg>* msgs) override;

  std::vector<HostEvent> HostEvents();
  std::vector<IMidiMsg> SentMidi();
  void ClearHostEvents();

private:
  std::mutex mHostLock;
  std::vector<HostEvent> mHostEvents;
  std::vector<IMidiMsg> mSentMidi;
};

template <class Base>
class TestPlugOf : public Base
{
public:
  template <class... Pre>
  explicit TestPlugOf(const char* channelIO = "2-2 4-2", int nPresets = 1, Pre&&... pre)
    : Base(std::forward<Pre>(pre)..., testplug::kNumParams, channelIO, nPresets, "TestPlug",
           "KZ Tests", "Veltrano", testplug::kVersion, testplug::kUniqueID, testplug::kMfrID, 0,
           true, false, false, false)
  {
    testplug::InitTestParams(this);
    this->SetIsPlaying(false);
  }

  void Reset() override
  {
    std::lock_guard<std::recursive_mutex> lock(this->mMutex);
    std::lock_guard<std::mutex> rec(mRecordLock);
    ++mResets;
  }

  void OnParamChange(int idx) override
  {
    std::lock_guard<std::recursive_mutex> lock(this->mMutex);
    std::lock_guard<std::mutex> rec(mRecordLock);
    mParamChanges.push_back(idx);
  }

  void OnActivate(bool active) override
  {
    std::lock_guard<std::recursive_mutex> lock(this->mMutex);
    std::lock_guard<std::mutex> rec(mRecordLock);
    mActivations.push_back(active);
  }

  void OnGUIParamChange(int code) override
  {
    std::lock_guard<std::mutex> rec(mRecordLock);
    mGUIChanges.push_back(code);
  }

  void ProcessReplacing(float** inputs, float** outputs, int nFrames) override
  {
    this->SetIsPlaying(true);
    Mix(inputs, outputs, nFrames);
    mProcessCalls.fetch_add(1, std::memory_order_relaxed);
  }

  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override
  {
    this->SetIsPlaying(true);
    Mix(inputs, outputs, nFrames);
    mProcessCalls.fetch_add(1, std::memory_order_relaxed);
  }

  // Records (copies, safe from any thread).
  std::vector<int> ParamChanges()
  {
    std::lock_guard<std::mutex> rec(mRecordLock);
    return mParamChanges;
  }
  std::vector<bool> Activations()
  {
    std::lock_guard<std::mutex> rec(mRecordLock);
    return mActivations;
  }
  std::vector<int> GUIChanges()
  {
    std::lock_guard<std::mutex> rec(mRecordLock);
    return mGUIChanges;
  }
  int Resets()
  {
    std::lock_guard<std::mutex> rec(mRecordLock);
    return mResets;
  }
  int ProcessCalls() const { return mProcessCalls.load(std::memory_order_relaxed); }
  void ClearRecords()
  {
    std::lock_guard<std::mutex> rec(mRecordLock);
    mParamChanges.clear();
    mActivations.clear();
    mGUIChanges.clear();
    mResets = 0;
  }

private:
  template <class T>
  void Mix(T** inputs, T** outputs, int nFrames)
  {
    const int nIn = this->NInChannels(), nOut = this->NOutChannels();
    for (int c = 0; c < nOut; ++c)
    {
      const T* a = c < nIn ? inputs[c] : nullptr;
      const T* b = c + 2 < nIn ? inputs[c + 2] : nullptr;
      for (int s = 0; s < nFrames; ++s)
        outputs[c][s] = (a ? a[s] : T(0)) + (b ? b[s] : T(0));
    }
  }

  std::mutex mRecordLock;
  std::vector<int> mParamChanges;
  std::vector<bool> mActivations;
  std::vector<int> mGUIChanges;
  int mResets = 0;
  std::atomic<int> mProcessCalls{0};
};

class TestPlug : public TestPlugOf<TestHostBase>
{
public:
  explicit TestPlug(const char* channelIO = "2-2 4-2", int nPresets = 1)
    : TestPlugOf<TestHostBase>(channelIO, nPresets) {}
};
