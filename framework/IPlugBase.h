#pragma once
// Base class of every plug-in: parameters, framework presets, channel
// configurations and buffers, processing state, host identity, the editor
// link and the per-instance plug lock. A host wrapper derives from it and
// fills the host-facing pure operations; the plug-in class derives from the
// wrapper and overrides the processing and notification operations.

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ByteChunk.h"
#include "IParam.h"
#include "IPlugStructs.h"

class IGraphics;
struct IRECT;

typedef std::vector<std::unique_ptr<IPreset>> IPresetList;

// The first preset of the list that holds no state, or null.
IPreset* GetNextUninitializedPreset(IPresetList* presets);
// "user preset N", N being one more than the number of presets whose name
// contains "user preset".
std::string MakeDefaultUserPresetName(const IPresetList* presets);
// Host code for an application name (case-insensitive substring table);
// 0 for an unknown host.
int LookUpHost(const char* name);

// Parses a channel I/O string ("2-2 4-2": tokens "in-out" separated by single
// blanks) into configurations and the largest counts. False for a malformed
// string; a null string gives no configurations.
bool ParseChannelIOStr(const char* str, std::vector<ChannelIO>* out, int* maxIn, int* maxOut);

class IPlugBase
{
public:
  // Notices that reach OnParamChange besides parameter indices.
  static constexpr int kSampleRateChanged = -100;
  static constexpr int kBlockSizeChanged = -99;
  static constexpr double kDefaultSampleRate = 44100.0;
  static constexpr int kTextSize = 128;

  IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
            const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
            int mfrID, int latency, bool flag1, bool flag2, bool stateChunks, bool isInstrument);
  IPlugBase(const IPlugBase&) = delete;
  IPlugBase& operator=(const IPlugBase&) = delete;

  // ---- virtual operations, in table order ----
  virtual ~IPlugBase();
  virtual void Reset();
  virtual void OnParamChange(int paramIdx);
  virtual void ProcessReplacing(float** inputs, float** outputs, int nFrames);
  virtual void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames);
  virtual void OnGUIOpen() {}
  virtual void OnGUIClose() {}
  virtual void OnGUIParamChange(int /*code*/) {}
  virtual void OnIdle() {}
  virtual void OnActivate(bool active);
  virtual void ProcessMidiMsg(IMidiMsg* msg);
  virtual bool MidiNoteName(int noteNumber, char* name);
  virtual bool SerializeState(ByteChunk* chunk);
  virtual int UnserializeState(ByteChunk* chunk, int pos);
  virtual void MakePresetState(ByteChunk* chunk, va_list args);
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;
  virtual int GetSamplePos() = 0;
  virtual double GetTempo() = 0;
  virtual bool isPlaying() = 0;  // the host's transport, not the heartbeat
  virtual bool isInCycle() = 0;
  virtual void GetTimeSig(int* numerator, int* denominator) = 0;
  virtual void GetTime(double* samplePos, double* tempo, double* musicalPos, double* lastBar,
                       int* numerator, int* denominator, double* cycleStart, double* cycleEnd,
                       bool* transportRunning, bool* transportCycle) = 0;
  virtual int GetHost() { return mHost; }
  virtual void ResizeGraphics(int width, int height) = 0;
  virtual void UserResizedWindow(IRECT* /*rect*/) {}
  virtual bool SerializeParams(ByteChunk* chunk);
  virtual int UnserializeParams(ByteChunk* chunk, int pos);
  virtual void HostSpecificInit() = 0;
  virtual void AttachGraphics(IGraphics* graphics);
  virtual void SetBlockSize(int blockSize);
  virtual void SetLatency(int samples);
  virtual bool SendMidiMsg(IMidiMsg* msg) = 0;
  virtual bool SendMidiMsgs(std::vector<IMidiMsg>* msgs) = 0;
  virtual void MakePresetStateFromNamedParams(ByteChunk* chunk, int nParamsNamed, va_list args);
  // A restore made of several reads (the class info: the named preset, then
  // the data) is one change. Between these calls the plug-in may hold back
  // what each read would start (a fade, a switch) and drop it when the whole
  // is refused; the caller puts the values back then. Called under mMutex.
  virtual void BeginStateRestore() {}
  virtual void EndStateRestore(bool /*accepted*/) {}

  // ---- readers ----
  // Null for an index outside 0..n-1. (Out of line: inlined, g++ 12 warns
  // about the null branch at every call site that dereferences it.)
  IParam* GetParam(int idx) const;
  int NParams() const { return (int)mParams.size(); }
  int NInChannels() const { return (int)mInChannels.size(); }
  int NOutChannels() const { return (int)mOutChannels.size(); }
  int NChannelIO() const { return (int)mChannelIO.size(); }
  const ChannelIO* GetChannelIO(int idx) const
  {
    return idx >= 0 && idx < (int)mChannelIO.size() ? mChannelIO[idx].get() : nullptr;
  }
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  double GetSamplePeriod() const { return mSamplePeriod.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // How long the output rings on after the input stops, in seconds, beyond
  // the latency: what hosts keep rendering for. 0 by default.
  double GetTailAfterLatency() const { return mTailAfterLatency.load(std::memory_order_relaxed); }
  void SetTailAfterLatency(double seconds) { mTailAfterLatency.store(seconds > 0.0 ? seconds : 0.0); }
  IGraphics* GetGUI() const { return mGraphics; }
  const char* GetEffectName() const { return mEffectName; }
  const char* GetProductName() const { return mProductName; }
  const char* GetMfrName() const { return mMfrName; }
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }
  bool DoesStateChunks() const { return mStateChunks; }
  bool IsInst() const { return mIsInst; }

  // ---- channels and buffers ----
  bool LegalIO(int nIn, int nOut) const;
  void SetInputChannelConnections(int idx, int n, bool connected);
  void SetOutputChannelConnections(int idx, int n, bool connected);
  bool IsInChannelConnected(int i) const;
  bool IsOutChannelConnected(int i) const;
  void AttachInputBuffers(int idx, int n, float** buffers, int nFrames);
  void AttachInputBuffers(int idx, int n, double** buffers, int nFrames);
  void AttachOutputBuffers(int idx, int n, float** buffers);
  void AttachOutputBuffers(int idx, int n, double** buffers);
  void ProcessBuffers(float, int nFrames);
  void ProcessBuffers(double, int nFrames);
  void ProcessBuffersAccumulating(float, int nFrames);
  void ForceZeroIOToStereoIO();
  void LimitToStereoIO();

  // ---- rate, block size, heartbeat ----
  void SetSampleRate(double rate);
  // The rates the processing serves (the plug-in narrows them); a host's
  // request outside them is refused.
  void SetSampleRateRange(double lowest, double highest)
  {
    mLowestSampleRate = lowest;
    mHighestSampleRate = highest;
  }
  bool SampleRateSupported(double rate) const
  {
    return std::isfinite(rate) && rate > 0.0 && rate >= mLowestSampleRate && rate <= mHighestSampleRate;
  }
  void SetIsPlaying(bool playing);
  void SetIsPlaying(bool playing, int nFrames);
  bool GetIsPlaying() const;
  double GetSamplesPerBeat();

  // ---- host identity and versions ----
  void SetHost(const char* hostName, int version);
  int GetHostVersion(bool decimal);
  void GetHostVersionStr(char* text);  // at least 16 bytes
  int GetEffectVersion(bool decimal) const;
  void GetEffectVersionStr(char* text) const;  // at least 16 bytes
  static void GetVersionParts(int version, int* major, int* minor, int* patch);
  static int GetDecimalVersion(int version);
  static void GetVersionStr(int version, char* text);  // at least 16 bytes

  // ---- parameter state and presets ----
  void OnParamReset();
  // True on this thread while OnParamReset sends its notices (a sweep over
  // every parameter rather than one change).
  static bool InParamReset();
  void MakeDefaultPreset(const char* name = nullptr, int nPresets = 1);
  bool MakePreset(const char* name, ...);
  bool MakePresetFromNamedParams(const char* name, int nParamsNamed, ...);
  void MakePresetParams(ByteChunk* chunk, va_list args);
  void MakePresetParamsFromNamedParams(ByteChunk* chunk, int nParamsNamed, va_list args);
  void EnsureDefaultPreset();
  bool RestorePreset(int idx);
  bool RestorePreset(const char* name);
  void PruneUninitializedPresets();
  const char* GetPresetName(int idx) const;
  int NPresets() const { return (int)mPresets.size(); }
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  bool IsPresetInitialized(int idx) const;
  bool SerializePresets(ByteChunk* chunk);
  int UnserializePresets(ByteChunk* chunk, int pos);
  void ModifyCurrentPreset(const char* name = nullptr);
  bool DumpPresetSrcCode(const char* path, const char** paramNames);

  // ---- editor link ----
  void RedrawParamControls();
  void SetParameterFromGUI(int idx, double normalizedValue, double grid = 0.0);
  void SetParameterFromGUINative(int idx, double plainValue, double normalizedValue);

  // ---- gestures from the editor ----
  // The editor brackets each user action (a press to its release, a wheel
  // step, a typed value) with Open/CloseGUIGesture. A press names the
  // parameter of its control: the host hears that begin at once, so touch
  // automation starts (and a latch holds) while the knob is only held. Any
  // other parameter the action changes (a linked partner, a value from an
  // action that named none) begins just before its first new value. Each
  // begun parameter ends when the action closes, the last begun first; a
  // value that did not change is not sent. `paramIdx` outside the
  // parameters names none.
  void OpenGUIGesture(int paramIdx = -1);
  void CloseGUIGesture();
  // Ends every open action at once (the editor goes away mid-drag).
  void CloseAllGUIGestures();
  // The host hears a parameter's new value that the editor side set: inside
  // the open action, else as a gesture of its own. Indices that are no
  // parameter are ignored.
  void InformHostOfGUIChange(int idx);

  // The plug lock: recursive; held by host selectors, editor changes,
  // parameter notices and state operations. The processing path never takes it.
  std::recursive_mutex mMutex;

protected:
  void InitChannels(int nIn, int nOut);

  std::vector<std::unique_ptr<IParam>> mParams;
  IPresetList mPresets;
  std::vector<std::unique_ptr<ChannelIO>> mChannelIO;
  char mEffectName[kTextSize] = {};
  char mProductName[kTextSize] = {};
  char mMfrName[kTextSize] = {};
  int mUniqueID = 0;
  int mMfrID = 0;
  int mVersion = 0;
  int mHost = -1;
  int mHostVersion = 0;
  bool mStateChunks = false;
  bool mIsInst = false;
  std::atomic<double> mSampleRate{kDefaultSampleRate};
  std::atomic<double> mSamplePeriod{1.0 / kDefaultSampleRate};
  std::atomic<int> mBlockSize{0};
  std::atomic<int> mLatency{0};
  std::atomic<double> mTailAfterLatency{0.0};
  double mLowestSampleRate = 0.0;
  double mHighestSampleRate = 1e300;
  std::atomic<bool> mIsPlaying{false};
  std::atomic<uint64_t> mPlayingDeadline{0};
  IGraphics* mGraphics = nullptr;
  int mCurrentPresetIdx = 0;
  // Pointer arrays, one entry per channel. Entries change on the render
  // thread (buffer attachment) and on others (connections), so they are
  // atomic; ProcessBuffers hands the processing a plain snapshot.
  std::unique_ptr<std::atomic<double*>[]> mInData;
  std::unique_ptr<std::atomic<double*>[]> mOutData;
  std::unique_ptr<std::atomic<float*>[]> mInDataF;
  std::unique_ptr<std::atomic<float*>[]> mOutDataF;
  std::vector<std::unique_ptr<InChannel>> mInChannels;
  std::vector<std::unique_ptr<OutChannel>> mOutChannels;

private:
  // Deletes the attached editor (kept with the editor link code, which
  // knows the editor class).
  void DeleteGraphics();

  int mGUIGestureDepth = 0;
  std::vector<int> mGUIGestureParams;  // begun inside the open action, in order

  std::vector<float*> mInPtrsF, mOutPtrsF;
  std::vector<double*> mInPtrs, mOutPtrs;
};
