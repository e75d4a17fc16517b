/*
 * Runs an audio unit offline from planar float buffers. Configure uninitializes the unit, sets the
 * rate, bus formats, slice size, input callbacks and host callbacks, initializes it and sizes the
 * host-side buffers. Render refuses with kAudioUnitErr_Uninitialized until Configure has allocated
 * the output list. Render stores the caller's input pointers in mCurrent and asks the unit to
 * render; the unit pulls its inputs through InputCallback, which copies from those pointers. The
 * host callbacks describe a playing 120 bpm 4/4 transport positioned at mSampleTime, which each
 * successful Render advances. Pulls and refused requests are counted in atomics for Stats.
 */
#include "kzhost/Renderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kzhost {

// A negative input count accepts any input, and negative outputs mean "same as main". For example,
// with configs {(2,1), (-1,-1)}, 2 inputs and 2 main channels, (2,1) gives 1 and is remembered as
// the fallback. (-1,-1) then gives 2 and is returned. The result is -1 when no config accepts the
// inputs.
int ChooseOutputChannels(const std::vector<ChannelConfig>& configs, int inputs, int mainChannels) {
  int first = -1;
  for (const auto& c : configs) {
    if (c.inputs >= 0 && c.inputs != inputs) continue;
    const int out = c.outputs < 0 ? mainChannels : c.outputs;
    if (out == mainChannels) return out;
    if (first < 0) first = out;
  }
  return first;
}

// For example, {(1,1), (-1,-2)} gives "1-1 -1--2", and an empty list gives "none".
std::string ConfigsText(const std::vector<ChannelConfig>& configs) {
  std::string s;
  for (const auto& c : configs) {
    if (!s.empty()) s += ' ';
    s += std::to_string(c.inputs) + "-" + std::to_string(c.outputs);
  }
  return s.empty() ? "none" : s;
}

Renderer::Renderer(Unit& unit) : mUnit(unit) {}

Renderer::~Renderer() { std::free(mOutList); }

bool Renderer::Configure(const StreamLayout& l, std::string& error) {
  if (l.mainChannels < 1 || l.outputChannels < 1 || l.sidechainChannels < 0 || l.maxFrames < 1) {
    error = "bad stream layout";
    return false;
  }
  mLayout = l;
  // Rate, formats and slice size are set while the unit is uninitialized. Each format set below
  // carries the same rate.
  mUnit.Uninitialize();
  OSStatus rc = mUnit.SetSampleRate(l.sampleRate);
  if (rc != noErr) {
    error = "the unit refuses the sample rate " + std::to_string(l.sampleRate) + ": " + ResultText(rc);
    return false;
  }
  const int inBuses = mUnit.BusCount(kAudioUnitScope_Input);
  // A bus count of -1, returned when the query fails, is also below 2 and so also means no
  // side-chain.
  if (l.sidechainChannels > 0 && inBuses < 2) {
    error = "the plug-in has no side-chain input";
    return false;
  }
  rc = mUnit.SetStreamFormat(kAudioUnitScope_Input, 0, l.mainChannels, l.sampleRate);
  if (rc != noErr) {
    error = "the unit refuses " + std::to_string(l.mainChannels) + " main input channels: " + ResultText(rc);
    return false;
  }
  if (l.sidechainChannels > 0) {
    rc = mUnit.SetStreamFormat(kAudioUnitScope_Input, 1, l.sidechainChannels, l.sampleRate);
    if (rc != noErr) {
      error = "the unit refuses " + std::to_string(l.sidechainChannels) +
              " side-chain channels: " + ResultText(rc);
      return false;
    }
  }
  rc = mUnit.SetStreamFormat(kAudioUnitScope_Output, 0, l.outputChannels, l.sampleRate);
  if (rc != noErr) {
    error = "the unit refuses " + std::to_string(l.outputChannels) + " output channels: " + ResultText(rc);
    return false;
  }
  rc = mUnit.SetMaxFrames(static_cast<UInt32>(l.maxFrames));
  if (rc != noErr) {
    error = "the unit refuses " + std::to_string(l.maxFrames) + " frames per slice: " + ResultText(rc);
    return false;
  }
  // Bus 0 always gets the callback. Bus 1, if it exists, gets it only when a side-chain is
  // configured; otherwise it is given a null callback and null refcon.
  for (int bus = 0; bus < 2 && bus < inBuses; ++bus) {
    const bool feed = bus == 0 || l.sidechainChannels > 0;
    AURenderCallbackStruct cb{feed ? &Renderer::InputCallback : nullptr, feed ? this : nullptr};
    rc = mUnit.Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, static_cast<UInt32>(bus), cb);
    if (rc != noErr) {
      error = "the unit refuses a render callback on input " + std::to_string(bus) + ": " + ResultText(rc);
      return false;
    }
  }
  HostCallbackInfo host{};
  host.hostUserData = this;
  host.beatAndTempoProc = &Renderer::BeatAndTempo;
  host.musicalTimeLocationProc = &Renderer::MusicalTime;
  host.transportStateProc = &Renderer::TransportState;
  rc = mUnit.Set(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, host);
  if (rc != noErr) {
    error = "the unit refuses the host callbacks: " + ResultText(rc);
    return false;
  }
  rc = mUnit.Initialize();
  if (rc != noErr) {
    error = "the unit does not initialize with " + std::to_string(l.mainChannels + l.sidechainChannels) + " in, " +
            std::to_string(l.outputChannels) + " out: " + ResultText(rc);
    return false;
  }

  // A few frames beyond the maximum, so that an over-long request reaches
  // the unit (which must refuse it) instead of failing here.
  mCapacity = static_cast<size_t>(l.maxFrames) + 16;
  // Each buffer holds mCapacity floats; for example, maxFrames 512 gives 528.
  mOutBuffers.assign(static_cast<size_t>(l.outputChannels), std::vector<float>(mCapacity, 0.0f));
  mPullCopies[0].assign(static_cast<size_t>(l.mainChannels), std::vector<float>(mCapacity, 0.0f));
  // Empty when there is no side-chain. InputCallback never indexes it then, because 0 channels
  // makes it reject any request with buffers.
  mPullCopies[1].assign(static_cast<size_t>(l.sidechainChannels), std::vector<float>(mCapacity, 0.0f));
  std::free(mOutList);
  // The previous list is freed first, so repeated Configure calls do not accumulate allocations.
  // The list is sized for one buffer per output channel.
  mOutList = static_cast<AudioBufferList*>(std::calloc(1, KZ_AUDIO_BUFFER_LIST_SIZE(l.outputChannels)));
  if (!mOutList) {
    error = "out of memory";
    return false;
  }
  // Fetched after Initialize. A null fast proc makes Render fall back to AudioUnitRender.
  mFast = mUnit.FastRender();
  mStorage = mUnit.Storage();
  mSampleTime = 0;
  mTransportStarted = false;
  ResetStats();
  return true;
}

namespace {
constexpr double kTempo = 120.0;
constexpr int kBeatsPerBar = 4;
}  // namespace

double Renderer::Beat() const { return mSampleTime / mLayout.sampleRate * kTempo / 60.0; }

OSStatus Renderer::BeatAndTempo(void* ref, Float64* beat, Float64* tempo) {
  auto* self = static_cast<Renderer*>(ref);
  if (beat) *beat = self->Beat();
  if (tempo) *tempo = kTempo;
  return noErr;
}

OSStatus Renderer::MusicalTime(void* ref, UInt32* toNextBeat, Float32* numerator, UInt32* denominator,
                               Float64* downBeat) {
  auto* self = static_cast<Renderer*>(ref);
  const double beat = self->Beat();
  if (toNextBeat)
    *toNextBeat = static_cast<UInt32>((std::ceil(beat) - beat) * 60.0 / kTempo * self->mLayout.sampleRate);
  if (numerator) *numerator = static_cast<Float32>(kBeatsPerBar);
  if (denominator) *denominator = 4;
  // The first beat of the current bar. For example, beat 9.3 gives floor(2.325) × 4 = 8.
  if (downBeat) *downBeat = std::floor(beat / kBeatsPerBar) * kBeatsPerBar;
  return noErr;
}

OSStatus Renderer::TransportState(void* ref, Boolean* playing, Boolean* changed, Float64* samplePos,
                                  Boolean* cycling, Float64* cycleStart, Float64* cycleEnd) {
  auto* self = static_cast<Renderer*>(ref);
  if (playing) *playing = true;
  // Reports a change only until the first successful Render sets mTransportStarted.
  if (changed) *changed = !self->mTransportStarted;
  if (samplePos) *samplePos = self->mSampleTime;
  if (cycling) *cycling = false;
  if (cycleStart) *cycleStart = 0;
  if (cycleEnd) *cycleEnd = 0;
  return noErr;
}

OSStatus Renderer::InputCallback(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                                 UInt32 frames, AudioBufferList* io) {
  auto* self = static_cast<Renderer*>(ref);
  // Only buses 0 and 1 are fed. Each refused request is counted in mBad.
  if (bus > 1 || !io) {
    self->mBad.fetch_add(1, std::memory_order_relaxed);
    return kAudioUnitErr_InvalidElement;
  }
  self->mCalls[bus].fetch_add(1, std::memory_order_relaxed);
  const int channels = bus == 0 ? self->mLayout.mainChannels : self->mLayout.sidechainChannels;
  // Refuses more buffers than the bus has channels, and more frames than the host buffers hold.
  if (io->mNumberBuffers > static_cast<UInt32>(channels) || frames > self->mCapacity) {
    self->mBad.fetch_add(1, std::memory_order_relaxed);
    return kAudioUnitErr_InvalidPropertyValue;
  }
  const float* const* src = self->mCurrent[bus];
  for (UInt32 j = 0; j < io->mNumberBuffers; ++j) {
    AudioBuffer& b = io->mBuffers[j];
    // A buffer with null data gets the host's per-channel scratch copy, sized for mCapacity
    // frames.
    if (!b.mData) {
      b.mData = self->mPullCopies[bus][j].data();
      b.mDataByteSize = frames * sizeof(float);
    }
    // A buffer the unit supplied must hold the requested frames; the size is checked after the
    // scratch substitution.
    if (b.mDataByteSize < frames * sizeof(float)) {
      self->mBad.fetch_add(1, std::memory_order_relaxed);
      return kAudioUnitErr_InvalidPropertyValue;
    }
    auto* dst = static_cast<float*>(b.mData);
    // A null input array, such as a missing side-chain, or a null channel is fed as silence.
    if (src && src[j])
      std::memcpy(dst, src[j], frames * sizeof(float));
    else
      std::memset(dst, 0, frames * sizeof(float));
  }
  return noErr;
}

OSStatus Renderer::Render(const float* const* main, const float* const* sidechain, float* const* out,
                          UInt32 frames) {
  if (!mOutList) return kAudioUnitErr_Uninitialized;
  if (frames > mCapacity) return kAudioUnitErr_TooManyFramesToProcess;
  mCurrent[0] = main;
  mCurrent[1] = sidechain;
  mCurrentFrames = frames;
  const auto n = static_cast<UInt32>(mLayout.outputChannels);
  mOutList->mNumberBuffers = n;
  for (UInt32 c = 0; c < n; ++c) {
    mOutList->mBuffers[c].mNumberChannels = 1;
    mOutList->mBuffers[c].mDataByteSize = frames * sizeof(float);
    // With mNullOutput set, null buffers are passed so the unit must supply its own. The check
    // after rendering refuses a unit that leaves one null.
    mOutList->mBuffers[c].mData = mNullOutput ? nullptr : mOutBuffers[c].data();
  }
  AudioTimeStamp ts{};
  ts.mSampleTime = mSampleTime;
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = 0;
  OSStatus rc;
  // mSlow forces the AudioUnitRender path even when a fast render proc exists.
  if (!mSlow && mFast)
    rc = mFast(mStorage, &flags, &ts, 0, frames, mOutList);
  else
    rc = AudioUnitRender(mUnit.Instance(), &flags, &ts, 0, frames, mOutList);
  // On failure, the sample time and transport flag are left unchanged, so a retried slice gets the
  // same timestamp.
  if (rc != noErr) return rc;
  for (UInt32 c = 0; c < n; ++c) {
    const auto* src = static_cast<const float*>(mOutList->mBuffers[c].mData);
    if (!src) return kAudioUnitErr_InvalidPropertyValue;  // the unit handed back no buffer
    // A null out array or a null channel pointer discards that channel's output.
    if (out && out[c]) std::memcpy(out[c], src, frames * sizeof(float));
  }
  mSampleTime += frames;
  mTransportStarted = true;
  return noErr;
}

Renderer::PullStats Renderer::Stats() const {
  PullStats s;
  s.calls[0] = mCalls[0].load();
  s.calls[1] = mCalls[1].load();
  s.badRequests = mBad.load();
  return s;
}

// Configure calls this, so the counts cover only the current configuration.
void Renderer::ResetStats() {
  mCalls[0] = 0;
  mCalls[1] = 0;
  mBad = 0;
}

}  // namespace kzhost
