/*
 * Helpers that load a test component bundle, open one instance and drive it through the AudioUnit
 * property, parameter, render and fast-dispatch calls, with failures reported as gtest
 * expectations. Unit owns the instance: tests set formats, maximum frames and input callbacks on
 * it, then initialize it, then render into Buffers. InputFeed is installed as the input render
 * callback. It fills each buffer the unit pulls with InputSample values and records each pull, so
 * tests can check both the pull pattern and the processed signal. Format and Stamp build the
 * 32-bit float, non-interleaved description and the sample-time stamp that the calls here use.
 */
#pragma once
// Opens component bundles and drives units through the platform's
// AudioUnit calls, as a host does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audiounit/AudioUnit.h"

namespace auh {

// Joins the build-time directory KZ_TEST_BUNDLE_DIR with the name and the .component suffix, e.g.
// "TestPlug" gives <dir>/TestPlug.component.
inline std::string BundlePath(const char* name)
{
  return std::string(KZ_TEST_BUNDLE_DIR) + "/" + name + ".component";
}

// Returns null when registration fails; the expectation then records the failure along with the
// loader's last error text, and callers must handle the null.
inline Component LoadBundle(const char* name)
{
  Component unit = nullptr;
  OSErr err = KZRegisterComponentBundle(BundlePath(name).c_str(), &unit, nullptr);
  EXPECT_EQ(noErr, err) << name << ": " << KZBundleLastLoadError();
  return unit;
}

inline AudioStreamBasicDescription Format(UInt32 channels, double rate = 44100.0)
{
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  // One float per sample with each channel in its own buffer, so bytes per frame and per packet
  // are 4 whatever the channel count.
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  f.mBitsPerChannel = 32;
  f.mChannelsPerFrame = channels;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = 4;
  f.mBytesPerPacket = 4;
  return f;
}

inline AudioTimeStamp Stamp(double sampleTime)
{
  AudioTimeStamp ts{};
  ts.mSampleTime = sampleTime;
  // Only the sample time is marked valid; host time and the other fields stay zero.
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  return ts;
}

// A buffer list owning its channels (or leaving them null for the unit to fill).
struct Buffers
{
  // storage is a vector of AudioBuffer used as aligned raw memory for the variable-length list;
  // the byte size from KZ_AUDIO_BUFFER_LIST_SIZE is divided by the element size and one element is
  // added so the division never cuts the last buffer short. Every sample starts at -9, so a sample
  // the unit never wrote still reads -9. With withData false each mData is null and only the byte
  // size is set.
  Buffers(int nChannels, int frames, bool withData = true)
    : storage(KZ_AUDIO_BUFFER_LIST_SIZE(nChannels) / sizeof(AudioBuffer) + 1),
      data((size_t)nChannels, std::vector<float>((size_t)frames, -9.f))
  {
    list()->mNumberBuffers = (UInt32)nChannels;
    for (int c = 0; c < nChannels; ++c)
      list()->mBuffers[c] = {1, (UInt32)(frames * sizeof(float)), withData ? data[(size_t)c].data() : nullptr};
  }
  AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage.data()); }
  // Reads whatever mData now points to, which after a render with null buffers may be memory the
  // unit supplied rather than the data vectors.
  float* ch(int c) { return static_cast<float*>(list()->mBuffers[c].mData); }

  std::vector<AudioBuffer> storage;
  std::vector<std::vector<float>> data;
};

// Signal fed into input bus `bus`, channel c, at sample time t.
inline float InputSample(UInt32 bus, int c, double t)
{
  // Bus 0 ramps with time and channel, e.g. t = 9 on channel 1 gives 0.001 * 10 * 2 = 0.02; any
  // other bus gives a constant per channel, 0.5 on channel 0 and 0.75 on channel 1.
  return (float)(bus == 0 ? 0.001 * (t + 1) * (c + 1) : 0.5 + 0.25 * c);
}

// A render callback that feeds InputSample and records what it was asked for.
struct InputFeed
{
  int calls = 0;
  std::vector<UInt32> buses;
  std::vector<UInt32> bufferCounts;
  // Set to false as soon as one pulled buffer is not a single channel, has no data pointer or is
  // smaller than frames floats; nothing sets it back to true.
  bool oneChannelEach = true;

  static OSStatus Render(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp* ts, UInt32 bus,
                         UInt32 frames, AudioBufferList* io)
  {
    // ref is the InputFeed that Unit::Feed passed as the callback's reference.
    auto* self = static_cast<InputFeed*>(ref);
    ++self->calls;
    self->buses.push_back(bus);
    self->bufferCounts.push_back(io->mNumberBuffers);
    for (UInt32 c = 0; c < io->mNumberBuffers; ++c)
    {
      if (io->mBuffers[c].mNumberChannels != 1 || !io->mBuffers[c].mData ||
          io->mBuffers[c].mDataByteSize < frames * sizeof(float))
        self->oneChannelEach = false;
      auto* p = static_cast<float*>(io->mBuffers[c].mData);
      // Each sample uses the stamp's sample time plus its offset in the slice, so consecutive
      // pulls continue the ramp.
      for (UInt32 s = 0; s < frames; ++s) p[s] = InputSample(bus, (int)c, ts->mSampleTime + s);
    }
    return noErr;
  }
};

class Unit
{
public:
  // If loading fails no instance is opened and au stays null, which the destructor checks.
  explicit Unit(const char* bundle = "TestPlug")
  {
    Component c = LoadBundle(bundle);
    if (c)
    {
      EXPECT_EQ(noErr, OpenAComponent(c, &au));
    }
  }
  ~Unit()
  {
    if (au) CloseComponent(au);
  }
  // Copying is deleted because each copy's destructor would close the same instance.
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  operator AudioUnit() const { return au; }
  // The instance storage is the first argument the fast-dispatch procedures returned by Proc
  // expect.
  void* Storage() const { return GetComponentInstanceStorage(au); }

  OSStatus SetFormat(AudioUnitScope scope, AudioUnitElement bus, UInt32 channels, double rate = 44100.0)
  {
    AudioStreamBasicDescription f = Format(channels, rate);
    return AudioUnitSetProperty(au, kAudioUnitProperty_StreamFormat, scope, bus, &f, sizeof f);
  }
  OSStatus SetMaxFrames(UInt32 n)
  {
    return AudioUnitSetProperty(au, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &n,
                                sizeof n);
  }
  OSStatus Feed(AudioUnitElement bus, InputFeed* feed)
  {
    // A null feed installs a null procedure, which clears the input callback on that bus.
    AURenderCallbackStruct cb{feed ? &InputFeed::Render : nullptr, feed};
    return AudioUnitSetProperty(au, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, bus, &cb, sizeof cb);
  }
  // Stereo in, stereo side-chain, stereo out, both inputs fed by callbacks.
  void ConfigureStereoWithSideChain(InputFeed* main, InputFeed* side, UInt32 maxFrames = 512)
  {
    // ASSERT_* here returns from this function only, so the calling test goes on after a failed
    // step; Initialize comes last so it sees the formats, frame limit and callbacks set before it.
    ASSERT_EQ(noErr, SetFormat(kAudioUnitScope_Input, 0, 2));
    ASSERT_EQ(noErr, SetFormat(kAudioUnitScope_Input, 1, 2));
    ASSERT_EQ(noErr, SetFormat(kAudioUnitScope_Output, 0, 2));
    ASSERT_EQ(noErr, SetMaxFrames(maxFrames));
    ASSERT_EQ(noErr, Feed(0, main));
    // Without a side feed bus 1 keeps whatever callback it had, none on a fresh unit.
    if (side)
    {
      ASSERT_EQ(noErr, Feed(1, side));
    }
    ASSERT_EQ(noErr, AudioUnitInitialize(au));
  }
  OSStatus Render(Buffers& out, double sampleTime, UInt32 frames, UInt32 bus = 0)
  {
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts = Stamp(sampleTime);
    // Flags start at zero on each call, and the output list is passed as it is, so null mData asks
    // the unit to supply the buffers.
    return AudioUnitRender(au, &flags, &ts, bus, frames, out.list());
  }
  float Param(AudioUnitParameterID id)
  {
    // Starts as NaN, so a failed read normally yields NaN next to the failed expectation.
    float v = NAN;
    EXPECT_EQ(noErr, AudioUnitGetParameter(au, id, kAudioUnitScope_Global, 0, &v));
    return v;
  }
  template <class T>
  OSStatus Get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, T* out)
  {
    // The size going in is sizeof(T), and the size the unit writes back is discarded.
    UInt32 size = sizeof(T);
    return AudioUnitGetProperty(au, id, scope, el, out, &size);
  }
  template <class T>
  T Proc(AudioUnitElement selector)
  {
    // T must be a pointer type and stays null on failure; the selector picking the procedure
    // travels in the element argument.
    T proc = nullptr;
    UInt32 size = sizeof(proc);
    EXPECT_EQ(noErr, AudioUnitGetProperty(au, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, selector,
                                          &proc, &size));
    return proc;
  }

  AudioUnit au = nullptr;
};

}  // namespace auh
