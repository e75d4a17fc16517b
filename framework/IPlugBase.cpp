/*
 * Holds the framework-neutral half of a plug-in: it parses the channel I/O string into allowed
 * input/output pairs, builds one channel object per input and output, and routes each block's host
 * buffers to the processing calls. Each channel has a connection flag, float and double scratch
 * buffers, and an atomic entry holding the buffer the next block reads or writes. A wrapper sets
 * connections, then attaches host buffers, then calls ProcessBuffers, which snapshots the entries
 * and calls ProcessReplacing or ProcessDoubleReplacing. InitChannels must run before any of this,
 * and SetBlockSize sizes the scratch buffers. Alongside sit the sample rate, block size, latency,
 * a playing flag with a time limit, and host identity and packed version numbers.
 */
#include "IPlugBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "swell/GetTickCount.h"

// ---------------------------------------------------------------- helpers

bool ParseChannelIOStr(const char* str, std::vector<ChannelIO>* out, int* maxIn, int* maxOut)
{
  // Outputs are written only after every token parses, so a failed parse leaves them untouched.
  std::vector<ChannelIO> list;
  int mi = 0, mo = 0;
  const char* p = str;
  // Example: "1-1 2-2" reads 1,1, strchr finds the blank, p moves to "2-2", reads 2,2, then strchr
  // returns null and the loop ends with two configs, maxIn 2 and maxOut 2. A token that is not
  // "in-out", including an empty one after a trailing blank, returns false.
  while (p)
  {
    int nIn = 0, nOut = 0;
    if (std::sscanf(p, "%d-%d", &nIn, &nOut) != 2) return false;
    list.push_back(ChannelIO{nIn, nOut});
    mi = std::max(mi, nIn);
    mo = std::max(mo, nOut);
    while (*p == ' ') ++p;  // the blank that ends this token comes after it
    p = std::strchr(p, ' ');
    if (p) ++p;
  }
  if (out) *out = std::move(list);
  if (maxIn) *maxIn = mi;
  if (maxOut) *maxOut = mo;
  return true;
}

int LookUpHost(const char* name)
{
  static const struct
  {
    const char* key;
    int code;
  } kHosts[] = {
    {"cubase", 3},   {"reaper", 1},     {"nuendo", 4},      {"cakewalk", 5},   {"samplitude", 8},
    {"fruity", 7},   {"live", 9},       {"melodyne", 12},   {"vstmanlib", 13}, {"aulab", 14},
    {"forte", 15},   {"chainer", 16},   {"audition", 17},   {"orion", 18},     {"sawstudio", 20},
    {"logic", 21},   {"digital", 22},   {"sound forge", 23}, {"wavelab", 24},
  };
  // A null name is treated as empty and yields 0. Matching is a case-insensitive substring test in
  // table order, so the first key found wins: "REAPER x64" lowercases to contain "reaper" and
  // returns 1.
  std::string lower = name ? name : "";
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  for (const auto& h : kHosts)
    if (lower.find(h.key) != std::string::npos) return h.code;
  return 0;
}

IPreset* GetNextUninitializedPreset(IPresetList* presets)
{
  // The first preset not yet marked initialized, or null once all are.
  for (auto& p : *presets)
    if (!p->mInitialized) return p.get();
  return nullptr;
}

std::string MakeDefaultUserPresetName(const IPresetList* presets)
{
  static const char kUserPreset[] = "user preset";
  // Counts names containing the lowercase phrase (case-sensitive). With two such presets the
  // result is "user preset 3".
  int n = 0;
  for (const auto& p : *presets)
    if (p->mName.find(kUserPreset) != std::string::npos) ++n;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%s %d", kUserPreset, n + 1);
  return buf;
}

// ---------------------------------------------------------- construction

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
                     int mfrID, int latency, bool /*flag1*/, bool /*flag2*/, bool stateChunks,
                     bool isInstrument)
  : mUniqueID(uniqueID),
    mMfrID(mfrID),
    mVersion(vendorVersion),
    mStateChunks(stateChunks),
    mIsInst(isInstrument),
    mLatency(latency)
{
  for (int i = 0; i < nParams; ++i) mParams.push_back(std::make_unique<IParam>());
  // Presets start with placeholder names "- 1 -", "- 2 -", and so on, and stay uninitialized until
  // filled.
  for (int i = 0; i < nPresets; ++i)
  {
    auto preset = std::make_unique<IPreset>();
    char name[32];
    std::snprintf(name, sizeof(name), "- %d -", i + 1);
    preset->mName = name;
    mPresets.push_back(std::move(preset));
  }
  CopyText(mEffectName, sizeof(mEffectName), effectName);
  CopyText(mProductName, sizeof(mProductName), productName);
  CopyText(mMfrName, sizeof(mMfrName), mfrName);

  std::vector<ChannelIO> configs;
  int nIn = 0, nOut = 0;
  // A null string is allowed: it gives no configs and zero channels each way.
  if (channelIOStr && !ParseChannelIOStr(channelIOStr, &configs, &nIn, &nOut))
  {
    // A malformed constant string is a programming error: the plug-in must not load.
    std::fprintf(stderr, "assertion failed: channelIOStrValid (\"%s\")\n", channelIOStr);
    std::abort();
  }
  for (const ChannelIO& c : configs) mChannelIO.push_back(std::make_unique<ChannelIO>(c));
  // Channel counts are the largest input and output over all configs, e.g. "1-1 2-2" gives 2 and
  // 2.
  InitChannels(nIn, nOut);
}

IPlugBase::~IPlugBase()
{
  // The host wrapper is gone by now: an editor closing below must not try
  // to tell it of open gestures (the wrapper ended them in its destructor).
  mGUIGestureDepth = 0;
  mGUIGestureParams.clear();
  DeleteGraphics();
  mParams.clear();
  mPresets.clear();
  mInChannels.clear();
  mOutChannels.clear();
  mChannelIO.clear();
}

void IPlugBase::InitChannels(int nIn, int nOut)
{
  nIn = std::max(nIn, 0);
  nOut = std::max(nOut, 0);
  // Negative counts become zero. The arrays are replaced, so the old channel objects, which point
  // into them, are dropped right after. The new entries start null until SetConnections or
  // ResizeScratch points them at scratch.
  mInData = std::make_unique<std::atomic<double*>[]>(nIn);
  mInDataF = std::make_unique<std::atomic<float*>[]>(nIn);
  mOutData = std::make_unique<std::atomic<double*>[]>(nOut);
  mOutDataF = std::make_unique<std::atomic<float*>[]>(nOut);
  mInChannels.clear();
  mOutChannels.clear();
  for (int i = 0; i < nIn; ++i)
  {
    mInData[i] = nullptr;
    mInDataF[i] = nullptr;
    auto ch = std::make_unique<InChannel>();
    ch->mSrc = &mInData[i];
    ch->mFSrc = &mInDataF[i];
    mInChannels.push_back(std::move(ch));
  }
  for (int i = 0; i < nOut; ++i)
  {
    mOutData[i] = nullptr;
    mOutDataF[i] = nullptr;
    auto ch = std::make_unique<OutChannel>();
    ch->mDest = &mOutData[i];
    ch->mFDest = &mOutDataF[i];
    mOutChannels.push_back(std::move(ch));
  }
  // Snapshot fills these by index, so they must have one slot per channel.
  mInPtrsF.assign(nIn, nullptr);
  mInPtrs.assign(nIn, nullptr);
  mOutPtrsF.assign(nOut, nullptr);
  mOutPtrs.assign(nOut, nullptr);
}

IParam* IPlugBase::GetParam(int idx) const
{
  // Null for any index outside the parameter list.
  return idx >= 0 && idx < (int)mParams.size() ? mParams[idx].get() : nullptr;
}

// ------------------------------------------------- default notifications

void IPlugBase::Reset()
{
  // The default hooks do nothing but take and release the lock.
  std::lock_guard<std::recursive_mutex> lock(mMutex);
}

void IPlugBase::OnParamChange(int /*paramIdx*/)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
}

void IPlugBase::OnActivate(bool /*active*/)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
}

void IPlugBase::ProcessMidiMsg(IMidiMsg* msg)
{
  // The default forwards each incoming message unchanged to the output.
  SendMidiMsg(msg);
}

bool IPlugBase::MidiNoteName(int /*noteNumber*/, char* name)
{
  // No name is given: the buffer is emptied when present and false returned.
  if (name) name[0] = '\0';
  return false;
}

namespace {
template <class T>
void PassThrough(T** inputs, T** outputs, int nIn, int nOut, int nFrames)
{
  // Copies the first min(nIn, nOut) channels and zeroes outputs past the inputs. Example: 1 in, 2
  // out copies in0 to out0 and fills out1 with zeros. Extra inputs are ignored, null pointers
  // skipped, and memmove allows overlapping buffers.
  if (nFrames <= 0) return;
  int i = 0;
  for (; i < nIn && i < nOut; ++i)
    if (inputs[i] && outputs[i] && inputs[i] != outputs[i])
      std::memmove(outputs[i], inputs[i], sizeof(T) * (std::size_t)nFrames);
  for (i = nIn; i < nOut; ++i)
    if (outputs[i]) std::fill(outputs[i], outputs[i] + nFrames, T(0));
}
}  // namespace

void IPlugBase::ProcessReplacing(float** inputs, float** outputs, int nFrames)
{
  PassThrough(inputs, outputs, NInChannels(), NOutChannels(), nFrames);
}

void IPlugBase::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  PassThrough(inputs, outputs, NInChannels(), NOutChannels(), nFrames);
}

// ---------------------------------------------------- channels and buffers

bool IPlugBase::LegalIO(int nIn, int nOut) const
{
  for (const auto& c : mChannelIO)
    if ((nIn < 0 || nIn == c->mIn) && (nOut < 0 || nOut == c->mOut)) return true;
  return false;
}

namespace {
template <class Channel>
void PointAtScratch(Channel* ch)
{
  // The null arguments only pick the float or double overload; both entries go to scratch.
  ch->Entry((float*)nullptr)->store(ch->Scratch((float*)nullptr), std::memory_order_release);
  ch->Entry((double*)nullptr)->store(ch->Scratch((double*)nullptr), std::memory_order_release);
}

// Sets the connection flag of the channels [idx, idx + n) clipped to the
// list. Both ways the entries start at the scratch buffers: an unconnected
// channel reads silence, and a newly connected one gets its host buffer at
// the next attachment, never a stale one.
template <class Channel>
void SetConnections(std::vector<std::unique_ptr<Channel>>& channels, int idx, int n, bool connected)
{
  // The sum is taken in long long so a large n cannot overflow; a negative idx is clipped to 0.
  int end = (int)std::min<long long>((long long)idx + n, (long long)channels.size());
  for (int i = std::max(idx, 0); i < end; ++i)
  {
    Channel* ch = channels[i].get();
    // An already connected channel being connected again keeps its attached buffer. The entry is
    // stored before the flag is released, so a reader that sees the new flag also sees the scratch
    // entry.
    if (!connected || !ch->mConnected.load(std::memory_order_acquire)) PointAtScratch(ch);
    ch->mConnected.store(connected, std::memory_order_release);
  }
}

template <class Channel>
void ResizeScratch(std::vector<std::unique_ptr<Channel>>& channels, int blockSize)
{
  std::size_t n = (std::size_t)std::max(blockSize, 0);
  for (auto& ch : channels)
  {
    // assign may move the storage, so unconnected entries are re-pointed at it. Connected ones
    // keep their host buffer. A negative size gives empty buffers.
    ch->mScratchBuf.assign(n, 0.0);
    ch->mFScratchBuf.assign(n, 0.0f);
    if (!ch->mConnected.load(std::memory_order_acquire)) PointAtScratch(ch.get());
  }
}

// Hands the next buffer to each connected channel of [idx, idx + n);
// unconnected channels keep their scratch buffers and use up no buffer.
template <class Channel, class T>
void AttachBuffers(std::vector<std::unique_ptr<Channel>>& channels, int idx, int n, T** buffers)
{
  if (!buffers) return;
  // Example: idx 0, n 3 with channel 1 unconnected: channel 0 takes buffers[0] and channel 2 takes
  // buffers[1]. The array must hold one buffer per connected channel in range.
  int end = (int)std::min<long long>((long long)idx + n, (long long)channels.size());
  for (int i = std::max(idx, 0); i < end; ++i)
  {
    Channel* ch = channels[i].get();
    if (ch->mConnected.load(std::memory_order_acquire))
      ch->Entry((T*)nullptr)->store(*buffers++, std::memory_order_release);
  }
}

// The pointers a block is processed with. A channel found unconnected
// uses its scratch buffer even when a connection change on another thread
// crossed this block's buffer attachment, so a host pointer left from an
// earlier block is never used.
template <class Channel, class T>
void Snapshot(std::vector<std::unique_ptr<Channel>>& channels, std::vector<T*>& ptrs)
{
  for (std::size_t i = 0; i < channels.size(); ++i)
  {
    Channel* ch = channels[i].get();
    ptrs[i] = ch->mConnected.load(std::memory_order_acquire)
                  ? ch->Entry((T*)nullptr)->load(std::memory_order_acquire)
                  : ch->Scratch((T*)nullptr);
  }
}
}  // namespace

void IPlugBase::SetInputChannelConnections(int idx, int n, bool connected)
{
  SetConnections(mInChannels, idx, n, connected);
}

void IPlugBase::SetOutputChannelConnections(int idx, int n, bool connected)
{
  SetConnections(mOutChannels, idx, n, connected);
}

bool IPlugBase::IsInChannelConnected(int i) const
{
  return i >= 0 && i < NInChannels() && mInChannels[i]->mConnected.load(std::memory_order_acquire);
}

bool IPlugBase::IsOutChannelConnected(int i) const
{
  return i >= 0 && i < NOutChannels() &&
         mOutChannels[i]->mConnected.load(std::memory_order_acquire);
}

void IPlugBase::AttachInputBuffers(int idx, int n, float** buffers, int /*nFrames*/)
{
  AttachBuffers(mInChannels, idx, n, buffers);
}

void IPlugBase::AttachInputBuffers(int idx, int n, double** buffers, int /*nFrames*/)
{
  AttachBuffers(mInChannels, idx, n, buffers);
}

void IPlugBase::AttachOutputBuffers(int idx, int n, float** buffers)
{
  AttachBuffers(mOutChannels, idx, n, buffers);
}

void IPlugBase::AttachOutputBuffers(int idx, int n, double** buffers)
{
  AttachBuffers(mOutChannels, idx, n, buffers);
}

void IPlugBase::ProcessBuffers(float, int nFrames)
{
  // Pointers are fixed before processing, so the whole block sees one consistent set.
  Snapshot(mInChannels, mInPtrsF);
  Snapshot(mOutChannels, mOutPtrsF);
  ProcessReplacing(mInPtrsF.data(), mOutPtrsF.data(), nFrames);
}

void IPlugBase::ProcessBuffers(double, int nFrames)
{
  Snapshot(mInChannels, mInPtrs);
  Snapshot(mOutChannels, mOutPtrs);
  ProcessDoubleReplacing(mInPtrs.data(), mOutPtrs.data(), nFrames);
}

void IPlugBase::ProcessBuffersAccumulating(float, int nFrames)
{
  // Runs the double path, then adds each connected output's double samples onto its float
  // destination instead of replacing it. Channels without that buffer are skipped.
  ProcessBuffers(0.0, nFrames);
  for (int i = 0; i < NOutChannels(); ++i)
  {
    OutChannel* ch = mOutChannels[i].get();
    const double* src = mOutPtrs[i];
    if (!ch->mConnected.load(std::memory_order_acquire) || !ch->mFDestBuf || !src) continue;
    for (int s = 0; s < nFrames; ++s) ch->mFDestBuf[s] += (float)src[s];
  }
}

void IPlugBase::ForceZeroIOToStereoIO()
{
  // Only a plug-in with no channels at all is changed; it gets a 2-2 config and two connected
  // channels each way.
  if (NInChannels() != 0 || NOutChannels() != 0) return;
  mChannelIO.push_back(std::make_unique<ChannelIO>(ChannelIO{2, 2}));
  InitChannels(2, 2);
  // Re-applying an unchanged size would skip the resize, so the new
  // channels' scratch buffers are sized here before the notice.
  int bs = GetBlockSize();
  if (bs)
  {
    ResizeScratch(mInChannels, bs);
    ResizeScratch(mOutChannels, bs);
    SetBlockSize(bs);
  }
  SetInputChannelConnections(0, 2, true);
  SetOutputChannelConnections(0, 2, true);
}

void IPlugBase::LimitToStereoIO()
{
  if (NInChannels() > 2) SetInputChannelConnections(2, NInChannels() - 2, false);
  if (NOutChannels() > 2) SetOutputChannelConnections(2, NOutChannels() - 2, true);
}

// ------------------------------------------------ rate, block, heartbeat

void IPlugBase::SetSampleRate(double rate)
{
  mSampleRate.store(rate, std::memory_order_relaxed);
  // Example: 48000 Hz gives a period of about 20.8 microseconds; the hook then gets
  // kSampleRateChanged.
  mSamplePeriod.store(1.0 / rate, std::memory_order_relaxed);
  OnParamChange(kSampleRateChanged);
}

void IPlugBase::SetBlockSize(int blockSize)
{
  // Scratch buffers are resized before the new size is published; the change notice is sent even
  // when the size is unchanged.
  if (blockSize != GetBlockSize())
  {
    ResizeScratch(mInChannels, blockSize);
    ResizeScratch(mOutChannels, blockSize);
    mBlockSize.store(blockSize, std::memory_order_relaxed);
  }
  OnParamChange(kBlockSizeChanged);
}

void IPlugBase::SetLatency(int samples)
{
  mLatency.store(samples, std::memory_order_relaxed);
}

void IPlugBase::SetIsPlaying(bool playing)
{
  SetIsPlaying(playing, GetBlockSize());
}

void IPlugBase::SetIsPlaying(bool playing, int nFrames)
{
  if (playing)
  {
    // The 64-bit clock: a deadline compared across the 32-bit counter's wrap
    // would count as ahead again 24.9 days after the last block.
    uint64_t now = GetTickCount64();
    // Example: 512 frames at 48000 Hz is about 10.67 ms, truncated to 10, so the deadline is now +
    // 60 ms.
    double ms = (double)nFrames * 1000.0 * GetSamplePeriod();
    // The block length in whole milliseconds; a nonsense length counts as none.
    uint64_t blockMs = (ms > 0.0 && ms < 4294967295.0) ? (uint64_t)ms : 0u;
    mPlayingDeadline.store(now + blockMs + 50u, std::memory_order_relaxed);
  }
  mIsPlaying.store(playing, std::memory_order_release);
}

bool IPlugBase::GetIsPlaying() const
{
  if (!mIsPlaying.load(std::memory_order_acquire)) return false;
  // Reports playing only until the deadline, so it turns false about 50 ms after the last block's
  // expected end even without an explicit stop.
  return GetTickCount64() <= mPlayingDeadline.load(std::memory_order_relaxed);
}

double IPlugBase::GetSamplesPerBeat()
{
  double tempo = GetTempo();
  // Example: 120 BPM at 48000 Hz gives 24000 samples per beat; a tempo of zero or less gives 0.
  return tempo > 0.0 ? 60.0 * GetSampleRate() / tempo : 0.0;
}

// ------------------------------------------------ host identity, versions

void IPlugBase::SetHost(const char* hostName, int version)
{
  mHost = LookUpHost(hostName);
  mHostVersion = version;
}

int IPlugBase::GetHostVersion(bool decimal)
{
  GetHost();
  return decimal ? GetDecimalVersion(mHostVersion) : mHostVersion;
}

void IPlugBase::GetHostVersionStr(char* text)
{
  GetHost();
  GetVersionStr(mHostVersion, text);
}

int IPlugBase::GetEffectVersion(bool decimal) const
{
  return decimal ? GetDecimalVersion(mVersion) : mVersion;
}

void IPlugBase::GetEffectVersionStr(char* text) const
{
  GetVersionStr(mVersion, text);
}

void IPlugBase::GetVersionParts(int version, int* major, int* minor, int* patch)
{
  // The version packs major in the upper 16 bits, minor in the next 8 and patch in the low 8.
  // Example: 0x00010203 gives 1, 2, 3, decimal 10203, and the string "v1.02".
  uint32_t v = (uint32_t)version;
  if (major) *major = (int)(v >> 16);
  if (minor) *minor = (int)((v >> 8) & 0xFF);
  if (patch) *patch = (int)(v & 0xFF);
}

int IPlugBase::GetDecimalVersion(int version)
{
  int major, minor, patch;
  GetVersionParts(version, &major, &minor, &patch);
  return 10000 * major + 100 * minor + patch;
}

void IPlugBase::GetVersionStr(int version, char* text)
{
  int major, minor, patch;
  GetVersionParts(version, &major, &minor, &patch);
  // The string omits the patch and writes at most 16 bytes, so text must hold that many.
  std::snprintf(text, 16, "v%d.%02d", major, minor);
}
