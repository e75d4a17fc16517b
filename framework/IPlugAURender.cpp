// AudioUnit wrapper: buses, stream formats, connections, block size,
// latency notices and the render procedure.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "IPlugAU.h"

namespace {

// Only 32-bit native float samples, one channel per buffer (interleaved is
// the same thing for one channel): the render hands these buffers to the
// plug-in as float channels.
bool FormatSupported(const AudioStreamBasicDescription& f)
{
  const AudioFormatFlags flags = f.mFormatFlags;
  if (f.mFormatID != kAudioFormatLinearPCM || !(flags & kAudioFormatFlagIsFloat)) return false;
  if (flags & (kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger)) return false;
  if (f.mBitsPerChannel != 32 || f.mBytesPerFrame != 4 || f.mChannelsPerFrame == 0) return false;
  if (!(flags & kAudioFormatFlagIsNonInterleaved) && f.mChannelsPerFrame != 1) return false;
  return !(f.mSampleRate < 0.0) && !std::isnan(f.mSampleRate) && !std::isinf(f.mSampleRate);
}

// Room for every channel a bus can have (buses hold at most the plug-in's channels).
constexpr int kMaxPullBuffers = 128;

}  // namespace

void IPlugAU::MakeDefaultASBD(AudioStreamBasicDescription* pASBD, double sampleRate, int nChannels,
                              bool interleaved)
{
  std::memset(pASBD, 0, sizeof(*pASBD));
  pASBD->mSampleRate = sampleRate;
  pASBD->mFormatID = kAudioFormatLinearPCM;
  pASBD->mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  if (!interleaved) pASBD->mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
  pASBD->mBitsPerChannel = 32;
  pASBD->mChannelsPerFrame = (UInt32)nChannels;
  pASBD->mFramesPerPacket = 1;
  const UInt32 bytes = interleaved ? 4u * (UInt32)nChannels : 4u;
  pASBD->mBytesPerFrame = bytes;
  pASBD->mBytesPerPacket = bytes;
}

IPlugAU::BusChannels* IPlugAU::GetBus(AudioUnitScope scope, AudioUnitElement busIdx)
{
  if (scope == kAudioUnitScope_Input)
    return busIdx < mInputBuses.size() ? mInputBuses[busIdx].get() : nullptr;
  if (scope == kAudioUnitScope_Output || scope == kAudioUnitScope_Global)
    return busIdx < mOutputBuses.size() ? mOutputBuses[busIdx].get() : nullptr;
  return nullptr;
}

int IPlugAU::NHostChannelsConnected(std::vector<std::unique_ptr<BusChannels>>* pBuses, int excludeIdx)
{
  bool any = false;
  int n = 0;
  for (int i = 0; i < (int)pBuses->size(); ++i)
  {
    const int h = (*pBuses)[(size_t)i]->mNHostChannels.load();
    if (i != excludeIdx && h >= 0)
    {
      any = true;
      n += h;
    }
  }
  return any ? n : -1;
}

bool IPlugAU::CheckLegalIO(AudioUnitScope scope, int busIdx, int nChannels)
{
  if (scope == kAudioUnitScope_Input)
  {
    const int nIn = std::max(0, NHostChannelsConnected(&mInputBuses, busIdx)) + nChannels;
    const int nOut = mUnitInitialized ? NHostChannelsConnected(&mOutputBuses, -1) : -1;
    return LegalIO(nIn, nOut);
  }
  const int nOut = std::max(0, NHostChannelsConnected(&mOutputBuses, busIdx)) + nChannels;
  const int nIn = mUnitInitialized ? NHostChannelsConnected(&mInputBuses, -1) : -1;
  return LegalIO(nIn, nOut);
}

bool IPlugAU::CheckLegalIO()
{
  const int nIn = NHostChannelsConnected(&mInputBuses, -1);
  const int nOut = NHostChannelsConnected(&mOutputBuses, -1);
  return (nIn == 0 && nOut == 0) || LegalIO(nIn, nOut);
}

void IPlugAU::AssessInputConnections()
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // The outcome is worked out first and each channel set once, so a render
  // running meanwhile never sees a bus that stays connected drop out.
  std::vector<char> connected((size_t)NInChannels(), 0);
  for (size_t i = 0; i < mInputBuses.size(); ++i)
  {
    BusChannels* bus = mInputBuses[i].get();
    InputBusConnection conn = mInputConnections[i]->Load();
    EAUInputType kind = NotConnected;
    if (conn.mUpstreamRenderProc && conn.mUpstreamObj) kind = DirectFastProc;
    else if (conn.mUpstreamUnit) kind = DirectNoFastProc;
    else if (conn.mUpstreamRenderCallback.inputProc) kind = RenderCallback;
    if (conn.mInputType != kind)
    {
      conn.mInputType = kind;
      mInputConnections[i]->Store(conn);
    }
    if (kind == NotConnected)
    {
      bus->mConnected = false;
      continue;
    }
    if (bus->mNHostChannels.load() == -1) bus->mNHostChannels = bus->mNPlugChannels;
    const int host = bus->mNHostChannels.load();
    for (int c = bus->mPlugChannelStartIdx; c < bus->mPlugChannelStartIdx + host && c < NInChannels(); ++c)
      connected[(size_t)c] = 1;
    bus->mConnected = true;
  }
  for (int c = 0; c < NInChannels(); ++c)
    if (IsInChannelConnected(c) != (connected[(size_t)c] != 0)) SetInputChannelConnections(c, 1, connected[(size_t)c] != 0);
}

void IPlugAU::ClearConnections()
{
  for (size_t i = 0; i < mInputBuses.size(); ++i)
  {
    mInputBuses[i]->mConnected = false;
    mInputBuses[i]->mNHostChannels = -1;
    mInputConnections[i]->Store(InputBusConnection{});
  }
  for (auto& bus : mOutputBuses)
  {
    bus->mConnected = false;
    bus->mNHostChannels = -1;
  }
}

ComponentResult IPlugAU::SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                         const AudioStreamBasicDescription* pASBD)
{
  BusChannels* bus = GetBus(scope, element);
  if (!bus) return kAudioUnitErr_InvalidProperty;
  // The bus keeps what it has until the new format is accepted: a refused
  // probe must not leave it without channels (the legality test leaves the
  // bus itself out).
  const int nCh = (int)std::min<UInt32>(pASBD->mChannelsPerFrame, 0x7fff);
  const bool legal = CheckLegalIO(scope, (int)element, nCh);
  // A bus never reaches past the plug-in's channels: the render pulls and
  // attaches one buffer per host channel from the bus's first channel on.
  const int room = (scope == kAudioUnitScope_Input ? NInChannels() : NOutChannels()) - bus->mPlugChannelStartIdx;
  const bool rateOK = pASBD->mSampleRate == 0.0 || SampleRateSupported(pASBD->mSampleRate);
  if (!FormatSupported(*pASBD) || nCh <= 0 || nCh > room || !legal || !rateOK)
  {
    AssessInputConnections();
    return kAudioUnitErr_InvalidProperty;
  }
  bus->mNHostChannels = nCh;
  if (pASBD->mSampleRate > 0.0) SetSampleRate(pASBD->mSampleRate);
  AssessInputConnections();
  return noErr;
}

ComponentResult IPlugAU::MakeConnection(AudioUnitScope scope, const AudioUnitConnection* pConn)
{
  if ((scope != kAudioUnitScope_Global && scope != kAudioUnitScope_Input) ||
      pConn->destInputNumber >= mInputConnections.size())
    return kAudioUnitErr_InvalidProperty;
  SeqValue<InputBusConnection>& slot = *mInputConnections[pConn->destInputNumber];
  // The input keeps its present source until the new one is accepted.
  InputBusConnection conn{};
  if (pConn->sourceAudioUnit)
  {
    AudioUnit src = pConn->sourceAudioUnit;
    AudioStreamBasicDescription asbd{};
    UInt32 size = sizeof(asbd);
    ComponentResult r = AudioUnitGetProperty(src, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                             pConn->sourceOutputNumber, &asbd, &size);
    if (r == noErr)
      r = SetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, pConn->destInputNumber,
                      sizeof(asbd), &asbd);
    if (r != noErr)
    {
      AssessInputConnections();
      return kAudioUnitErr_InvalidProperty;
    }
    conn.mUpstreamUnit = src;
    conn.mUpstreamBusIdx = (int)pConn->sourceOutputNumber;
    AudioUnitRenderProc proc = nullptr;
    size = sizeof(proc);
    if (AudioUnitGetProperty(src, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitRenderSelect,
                             &proc, &size) == noErr &&
        proc)
    {
      void* obj = GetComponentInstanceStorage(src);
      if (obj)
      {
        conn.mUpstreamRenderProc = proc;
        conn.mUpstreamObj = obj;
      }
    }
  }
  slot.Store(conn);
  AssessInputConnections();
  return noErr;
}

void IPlugAU::SetBlockSize(int blockSize)
{
  const size_t n = (size_t)std::max(0, blockSize);
  mInputScratch.assign(n * (size_t)NInChannels(), 0.f);
  mOutputScratch.assign(n * (size_t)NOutChannels(), 0.f);
  IPlugBase::SetBlockSize(blockSize);
}

bool IPlugAU::ClaimProcessing(int owner)
{
  int expected = kOwnerNone;
  return mProcessingOwner.compare_exchange_strong(expected, owner, std::memory_order_acquire,
                                                  std::memory_order_relaxed);
}

void IPlugAU::RunPendingReset()
{
  if (mResetPending.load(std::memory_order_relaxed) && mResetPending.exchange(false, std::memory_order_acquire))
    ResetProcessing();
}

void IPlugAU::RequestProcessingReset()
{
  mResetPending.store(true, std::memory_order_release);
  // While audio runs the next render carries the request out: a reset on
  // this thread would take the processing state from the renders (the one
  // that met it would have to give silence). Otherwise at once, unless a
  // render has just begun after all; it never runs beside one.
  if (IsUnitInitialized() && GetIsPlaying()) return;
  if (!ClaimProcessing(kOwnerHost)) return;
  RunPendingReset();
  ReleaseProcessing();
}

void IPlugAU::SetLatency(int samples)
{
  // Listeners run first, so one that reads the latency still gets the old value.
  InformListeners(kAudioUnitProperty_Latency, kAudioUnitScope_Global);
  IPlugBase::SetLatency(samples);
}

// ---------------------------------------------------------------- render

ComponentResult IPlugAU::PullInputs(const AudioTimeStamp* pTimestamp, UInt32 nFrames)
{
  alignas(AudioBufferList) unsigned char storage[KZ_AUDIO_BUFFER_LIST_SIZE(kMaxPullBuffers)];
  auto* list = reinterpret_cast<AudioBufferList*>(storage);
  const UInt32 bytes = nFrames * (UInt32)sizeof(float);

  for (size_t i = 0; i < mInputBuses.size(); ++i)
  {
    BusChannels* bus = mInputBuses[i].get();
    if (!bus->mConnected.load()) continue;
    const int first = bus->mPlugChannelStartIdx;
    const int nCh = std::min({bus->mNHostChannels.load(), NInChannels() - first, kMaxPullBuffers});
    if (nCh <= 0) continue;
    // One copy of the connection: a change made meanwhile on another thread
    // is seen whole, at the next render.
    const InputBusConnection conn = mInputConnections[i]->Load();

    list->mNumberBuffers = (UInt32)nCh;
    for (int j = 0; j < nCh; ++j) list->mBuffers[j] = {1, bytes, nullptr};
    AudioUnitRenderActionFlags flags = 0;
    ComponentResult r = noErr;
    bool pulled = true;
    if (conn.mUpstreamRenderProc && conn.mUpstreamObj)
    {
      r = conn.mUpstreamRenderProc(conn.mUpstreamObj, &flags, pTimestamp, (UInt32)conn.mUpstreamBusIdx, nFrames, list);
    }
    else if (conn.mUpstreamUnit)
    {
      r = AudioUnitRender(conn.mUpstreamUnit, &flags, pTimestamp, (UInt32)conn.mUpstreamBusIdx, nFrames, list);
    }
    else if (conn.mUpstreamRenderCallback.inputProc)
    {
      for (int j = 0; j < nCh; ++j)
        list->mBuffers[j].mData = mInputScratch.data() + (size_t)(first + j) * nFrames;
      r = conn.mUpstreamRenderCallback.inputProc(conn.mUpstreamRenderCallback.inputProcRefCon, &flags,
                                                 pTimestamp, (UInt32)i, nFrames, list);
    }
    else
    {
      pulled = false;  // disconnected meanwhile: silence this time
    }
    if (r != noErr) return r;

    for (int j = 0; j < nCh; ++j)
    {
      float* p = static_cast<float*>(list->mBuffers[j].mData);
      if (!pulled || !p || list->mBuffers[j].mDataByteSize < bytes)
      {
        p = mInputScratch.data() + (size_t)(first + j) * nFrames;
        std::memset(p, 0, bytes);
      }
      AttachInputBuffers(first + j, 1, &p, (int)nFrames);
    }
  }
  return noErr;
}

void IPlugAU::PassThrough(int startChannel, int nChannels, int nFrames)
{
  for (int j = 0; j < nChannels; ++j)
  {
    const int c = startChannel + j;
    if (!IsOutChannelConnected(c)) continue;
    float* dst = mOutDataF[(size_t)c].load(std::memory_order_relaxed);
    const float* src = IsInChannelConnected(c) ? mInDataF[(size_t)c].load(std::memory_order_relaxed) : nullptr;
    if (src == dst) continue;
    if (src) std::memmove(dst, src, (size_t)nFrames * sizeof(float));
    else std::memset(dst, 0, (size_t)nFrames * sizeof(float));
  }
}

ComponentResult IPlugAU::RenderProc(void* pPlug, AudioUnitRenderActionFlags* pFlags, const AudioTimeStamp* pTimestamp,
                                    UInt32 outputBusIdx, UInt32 nFrames, AudioBufferList* pOutBufList)
{
  auto* plug = static_cast<IPlugAU*>(pPlug);
  if (!plug || !pTimestamp || !pOutBufList) return kAudioUnitErr_InvalidPropertyValue;
  if (!plug->IsUnitInitialized()) return kAudioUnitErr_Uninitialized;
  if (nFrames > (UInt32)plug->GetBlockSize()) return kAudioUnitErr_TooManyFramesToProcess;
  plug->mLastRenderTimeStamp.Store(*pTimestamp);
  if (!(pTimestamp->mFlags & kAudioTimeStampSampleTimeValid) || outputBusIdx >= plug->mOutputBuses.size())
    return kAudioUnitErr_InvalidPropertyValue;

  // The render owns the processing state from here on; a reset asked for
  // meanwhile waits for the next render.
  if (!plug->ClaimProcessing(kOwnerRender)) return plug->RenderSilence(pOutBufList, nFrames);
  const ComponentResult r = plug->Render(pFlags, pTimestamp, outputBusIdx, nFrames, pOutBufList);
  plug->ReleaseProcessing();
  return r;
}

ComponentResult IPlugAU::RenderSilence(AudioBufferList* pOutBufList, UInt32 nFrames)
{
  // A reset runs on a host thread this very moment (rare and short): this
  // block is silence rather than a chain being reset under the render.
  const UInt32 bytes = nFrames * (UInt32)sizeof(float);
  for (UInt32 j = 0; j < pOutBufList->mNumberBuffers; ++j)
  {
    const AudioBuffer& b = pOutBufList->mBuffers[j];
    if (!b.mData || b.mDataByteSize < bytes) return kAudioUnitErr_CannotDoInCurrentContext;
  }
  for (UInt32 j = 0; j < pOutBufList->mNumberBuffers; ++j) std::memset(pOutBufList->mBuffers[j].mData, 0, bytes);
  return noErr;
}

ComponentResult IPlugAU::Render(AudioUnitRenderActionFlags*, const AudioTimeStamp* pTimestamp, UInt32 outputBusIdx,
                                UInt32 nFrames, AudioBufferList* pOutBufList)
{
  BusChannels* outBus = mOutputBuses[outputBusIdx].get();
  const int first = outBus->mPlugChannelStartIdx;
  const int nBufs = (int)pOutBufList->mNumberBuffers;
  // Buffers past the plug-in's channels get silence, never a channel.
  const int nOwn = std::min(nBufs, std::max(0, NOutChannels() - first));
  const UInt32 bytes = nFrames * (UInt32)sizeof(float);
  for (int j = 0; j < nBufs; ++j)
  {
    const AudioBuffer& b = pOutBufList->mBuffers[j];
    if (b.mData ? b.mDataByteSize < bytes : j >= nOwn) return kAudioUnitErr_InvalidPropertyValue;
  }

  // Audio runs (bypassed too): resets asked for now wait for a render.
  SetIsPlaying(true, (int)nFrames);
  RunPendingReset();

  const RenderNotifyList notify = mRenderNotifications.Load();
  for (int i = 0; i < notify.mCount; ++i)
  {
    AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_PreRender;
    notify.mEntries[i].inputProc(notify.mEntries[i].inputProcRefCon, &flags, pTimestamp, outputBusIdx, nFrames,
                                 pOutBufList);
  }

  const double sampleTime = pTimestamp->mSampleTime;
  if (!(sampleTime == mLastPulledSampleTime))
  {
    ComponentResult r = PullInputs(pTimestamp, nFrames);
    if (r != noErr) return r;
    mLastPulledSampleTime = sampleTime;
  }

  const int host = outBus->mNHostChannels.load();
  if (!(outBus->mConnected.load() && host == nBufs))
  {
    const int n = std::min(host == -1 ? nBufs : std::min(host, nBufs), nOwn);
    SetOutputChannelConnections(first, n, true);
    SetOutputChannelConnections(first + n, std::max(0, outBus->mNPlugChannels - n), false);
    outBus->mConnected = true;
  }

  for (int j = 0; j < nOwn; ++j)
  {
    AudioBuffer& b = pOutBufList->mBuffers[j];
    if (!b.mData)
    {
      b.mData = mOutputScratch.data() + (size_t)(first + j) * nFrames;
      b.mDataByteSize = bytes;
    }
    float* p = static_cast<float*>(b.mData);
    AttachOutputBuffers(first + j, 1, &p);
  }

  if (mBypassed.load(std::memory_order_relaxed)) PassThrough(first, nOwn, (int)nFrames);
  else ProcessBuffers(0.f, (int)nFrames);

  for (int j = 0; j < nBufs; ++j)
    if (j >= nOwn || !IsOutChannelConnected(first + j))
      std::memset(pOutBufList->mBuffers[j].mData, 0, bytes);

  for (int i = 0; i < notify.mCount; ++i)
  {
    AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_PostRender;
    notify.mEntries[i].inputProc(notify.mEntries[i].inputProcRefCon, &flags, pTimestamp, outputBusIdx, nFrames,
                                 pOutBufList);
  }
  return noErr;
}
