#pragma once
// The AudioUnit (version 2) wrapper between a host and IPlugBase: the
// component entry and its selectors, properties, parameters, class info,
// render with buses and connections, transport queries and MIDI output.
// Plug-in classes derive from it; each bundle defines the factory MakePlug.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "IPlugBase.h"
#include "SeqValue.h"
#include "audiounit/AudioUnit.h"

// What the plug-in's factory hands the wrapper: the bundle's identifier and
// the name of its Cocoa view factory class.
struct IPlugInstanceInfo
{
  std::string mBundleID;
  std::string mCocoaViewFactoryClassName;
};

class IPlugAU;
// Defined by each bundle: builds its plug-in object (null on failure).
IPlugAU* MakePlug();

// A UTF-8 copy of a platform string, as long as the string needs.
class CStrLocal
{
public:
  explicit CStrLocal(CFStringRef str);
  const char* Get() const { return mStr.c_str(); }

private:
  std::string mStr;
};

// Marks the symbols a bundle exports (its entry points).
#define KZ_EXPORT extern "C" __attribute__((visibility("default")))

class IPlugAU : public IPlugBase
{
public:
  IPlugAU(IPlugInstanceInfo instanceInfo, int nParams, const char* channelIOStr, int nPresets,
          const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
          int uniqueID, int mfrID, int latency, bool flag1, bool flag2, bool stateChunks,
          bool isInstrument);
  ~IPlugAU() override;

  // ---- host-facing operations of the base ----
  void BeginInformHostOfParamChange(int idx) override;
  void InformHostOfParamChange(int idx, double normalizedValue) override;
  void EndInformHostOfParamChange(int idx) override;
  int GetSamplePos() override;
  double GetTempo() override;
  bool isPlaying() override;
  bool isInCycle() override;
  void GetTimeSig(int* numerator, int* denominator) override;
  void GetTime(double* samplePos, double* tempo, double* musicalPos, double* lastBar,
               int* numerator, int* denominator, double* cycleStart, double* cycleEnd,
               bool* transportRunning, bool* transportCycle) override;
  int GetHost() override;
  void ResizeGraphics(int, int) override {}
  void HostSpecificInit() override;
  void SetBlockSize(int blockSize) override;
  void SetLatency(int samples) override;
  bool SendMidiMsg(IMidiMsg* msg) override;
  bool SendMidiMsgs(std::vector<IMidiMsg>* msgs) override;

  double GetPPQPos();

  // ---- entries ----
  static ComponentResult IPlugAUEntry(ComponentParameters* params, void* pPlug);
  static ComponentResult IPlugAUCarbonViewEntry(ComponentParameters* params, void* pView);
  static ComponentResult GetProc(AudioUnitElement type, UInt32* pDataSize, void* pData);
  static ComponentResult GetParamProc(void* pPlug, AudioUnitParameterID paramID, AudioUnitScope scope,
                                      AudioUnitElement element, AudioUnitParameterValue* pValue);
  static ComponentResult SetParamProc(void* pPlug, AudioUnitParameterID paramID, AudioUnitScope scope,
                                      AudioUnitElement element, AudioUnitParameterValue value,
                                      UInt32 offsetFrames);
  static ComponentResult RenderProc(void* pPlug, AudioUnitRenderActionFlags* pFlags,
                                    const AudioTimeStamp* pTimestamp, UInt32 outputBusIdx,
                                    UInt32 nFrames, AudioBufferList* pOutBufList);

  // ---- properties and class info ----
  ComponentResult GetProperty(AudioUnitPropertyID propID, AudioUnitScope scope,
                              AudioUnitElement element, UInt32* pDataSize, Boolean* pWriteable,
                              void* pData);
  ComponentResult SetProperty(AudioUnitPropertyID propID, AudioUnitScope scope,
                              AudioUnitElement element, UInt32 dataSize, const void* pData);
  ComponentResult GetState(CFMutableDictionaryRef* ppDict);
  ComponentResult SetState(CFDictionaryRef pDict);
  void InformListeners(AudioUnitPropertyID propID, AudioUnitScope scope);
  void SendAUEvent(AudioUnitEventType type, AudioUnit ci, int idx);

  const std::string& GetBundleID() const { return mBundleIdentifier; }
  const std::string& GetViewFactoryClassName() const { return mViewFactoryClassName; }
  AudioUnit GetComponentInstance() const { return mComponentInstance; }
  bool IsBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
  bool IsUnitInitialized() const { return mUnitInitialized.load(std::memory_order_relaxed); }

  // Has ResetProcessing() run where no processing runs alongside it: at once
  // when no render is under way, else by the audio thread at the start of its
  // next render. For the plug-in's Reset(), on any thread; takes no lock.
  void RequestProcessingReset();

  // ---- buses ----
  enum EAUInputType
  {
    NotConnected = 0,
    DirectFastProc,
    DirectNoFastProc,
    RenderCallback
  };

  struct BusChannels
  {
    std::atomic<bool> mConnected{false};
    std::atomic<int> mNHostChannels{-1};
    int mNPlugChannels = 0;
    int mPlugChannelStartIdx = 0;
  };

  // Copied whole by the render thread (SeqValue), so a render never pairs
  // one connection's procedure with another's object.
  struct InputBusConnection
  {
    void* mUpstreamObj;
    AudioUnit mUpstreamUnit;
    int mUpstreamBusIdx;
    AudioUnitRenderProc mUpstreamRenderProc;
    AURenderCallbackStruct mUpstreamRenderCallback;
    EAUInputType mInputType;
  };

  struct PropertyListener
  {
    AudioUnitPropertyID mPropID;
    AudioUnitPropertyListenerProc mListenerProc;
    void* mProcArgs;
  };

  // Render notifications are bounded so that the render thread copies them
  // without allocating.
  static constexpr int kMaxRenderNotify = 16;
  // Largest MaximumFramesPerSlice accepted.
  static constexpr int kMaxBlockSize = 1 << 20;

  BusChannels* GetBus(AudioUnitScope scope, AudioUnitElement busIdx);
  int NHostChannelsConnected(std::vector<std::unique_ptr<BusChannels>>* pBuses, int excludeIdx);
  bool CheckLegalIO(AudioUnitScope scope, int busIdx, int nChannels);
  bool CheckLegalIO();
  void AssessInputConnections();
  void ClearConnections();

  static void MakeDefaultASBD(AudioStreamBasicDescription* pASBD, double sampleRate, int nChannels,
                              bool interleaved);

protected:
  // What a reset does to the processing state (filters, delays, meters).
  // Runs through RequestProcessingReset, possibly on the audio thread: it
  // takes no lock and allocates nothing.
  virtual void ResetProcessing() {}

private:
  // Who works on the processing state: nobody, a render, or a reset run on
  // a host thread. A render and such a reset never overlap.
  enum EProcessingOwner
  {
    kOwnerNone = 0,
    kOwnerRender,
    kOwnerHost
  };
  bool ClaimProcessing(int owner);
  void ReleaseProcessing() { mProcessingOwner.store(kOwnerNone, std::memory_order_release); }
  void RunPendingReset();

  struct RenderNotifyList
  {
    int mCount;
    AURenderCallbackStruct mEntries[kMaxRenderNotify];
  };

  ComponentResult Dispatch(SInt16 select, void* args);
  ComponentResult SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                  const AudioStreamBasicDescription* pASBD);
  ComponentResult MakeConnection(AudioUnitScope scope, const AudioUnitConnection* pConn);
  ComponentResult GetParamProperty(AudioUnitPropertyID propID, AudioUnitScope scope,
                                   AudioUnitElement element, UInt32* pDataSize, void* pData);
  ComponentResult PullInputs(const AudioTimeStamp* pTimestamp, UInt32 nFrames);
  ComponentResult Render(AudioUnitRenderActionFlags* pFlags, const AudioTimeStamp* pTimestamp, UInt32 outputBusIdx,
                         UInt32 nFrames, AudioBufferList* pOutBufList);
  ComponentResult RenderSilence(AudioBufferList* pOutBufList, UInt32 nFrames);
  void PassThrough(int startChannel, int nChannels, int nFrames);
  HostCallbackInfo HostCallbacks() const { return mHostCallbacks.Load(); }

  std::string mBundleIdentifier;
  std::string mViewFactoryClassName;
  AudioUnit mComponentInstance = nullptr;
  std::atomic<bool> mUnitInitialized{false};
  std::atomic<bool> mBypassed{false};
  std::atomic<int> mProcessingOwner{kOwnerNone};
  std::atomic<bool> mResetPending{false};
  double mLastPulledSampleTime = -1.0;
  std::atomic<double> mTempo{120.0};
  SeqValue<HostCallbackInfo> mHostCallbacks;
  std::vector<float> mInputScratch;
  std::vector<float> mOutputScratch;
  SeqValue<RenderNotifyList> mRenderNotifications;
  SeqValue<AUMIDIOutputCallbackStruct> mMidiOutput;
  alignas(8) Byte mMidiPackets[1024] = {};
  SeqValue<AudioTimeStamp> mLastRenderTimeStamp;
  std::vector<std::unique_ptr<BusChannels>> mInputBuses;
  std::vector<std::unique_ptr<BusChannels>> mOutputBuses;
  std::vector<std::unique_ptr<SeqValue<InputBusConnection>>> mInputConnections;
  std::vector<PropertyListener> mPropertyListeners;
};
