// The wrapper's transport queries and host identification, on an object
// built in this process.
#include <gtest/gtest.h>

#include "IPlugAU.h"
#include "TestPlug.h"

namespace {

using Plug = TestPlugOf<IPlugAU>;

// Holds the values the three host callbacks report. The plug-in gets this object's address back as
// `ref`, so assigning fields or the whole struct changes what the next query sees without
// registering again.
struct Transport
{
  Float64 beat = 0, tempo = 0;
  Boolean playing = false, changed = false, cycling = false;
  Float64 sample = 0, cycleStart = 0, cycleEnd = 0;
  Float32 num = 0;
  UInt32 den = 0;
  Float64 bar = 0;

  // Copies beat and tempo from the Transport passed as `ref`, and always returns noErr.
  static OSStatus Beat(void* ref, Float64* beat, Float64* tempo)
  {
    auto* t = static_cast<Transport*>(ref);
    *beat = t->beat;
    *tempo = t->tempo;
    return noErr;
  }
  // The delta out value is always 0; the numerator, denominator and bar come from the Transport.
  static OSStatus Music(void* ref, UInt32* delta, Float32* num, UInt32* den, Float64* bar)
  {
    auto* t = static_cast<Transport*>(ref);
    *delta = 0;
    *num = t->num;
    *den = t->den;
    *bar = t->bar;
    return noErr;
  }
  // Copies the three flags, the sample position and the cycle bounds straight from the Transport.
  static OSStatus State(void* ref, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                        Float64* start, Float64* end)
  {
    auto* t = static_cast<Transport*>(ref);
    *playing = t->playing;
    *changed = t->changed;
    *sample = t->sample;
    *cycling = t->cycling;
    *start = t->cycleStart;
    *end = t->cycleEnd;
    return noErr;
  }
};

// One GetTime result, with fields in the same order as GetTime's out parameters.
struct Time
{
  double samplePos, tempo, musicalPos, lastBar;
  int num, den;
  double cycleStart, cycleEnd;
  bool running, cycling;
};

// The value-initialised Time means any field GetTime leaves untouched reads as 0.
Time Query(Plug& p)
{
  Time t{};
  p.GetTime(&t.samplePos, &t.tempo, &t.musicalPos, &t.lastBar, &t.num, &t.den, &t.cycleStart, &t.cycleEnd,
            &t.running, &t.cycling);
  return t;
}

}  // namespace

TEST(AUTransport, DefaultsWithoutCallbacksAndValuesFromThem)
{
  // With no host callbacks set, GetTime gives the defaults checked below: -1 for positions and
  // cycle, tempo 120, 4/4, not running.
  Plug plug("2-2 4-2", 1, IPlugInstanceInfo{});
  Time t = Query(plug);
  EXPECT_EQ(-1, t.samplePos);
  EXPECT_EQ(120, t.tempo);
  EXPECT_EQ(-1, t.musicalPos);
  EXPECT_EQ(-1, t.lastBar);
  EXPECT_EQ(4, t.num);
  EXPECT_EQ(4, t.den);
  EXPECT_EQ(-1, t.cycleStart);
  EXPECT_FALSE(t.running || t.cycling);
  EXPECT_EQ(0, plug.GetSamplePos());
  EXPECT_FALSE(plug.isPlaying());
  // The 7s are sentinels, so the check below shows GetTimeSig wrote nothing.
  int num = 7, den = 7;
  plug.GetTimeSig(&num, &den);
  EXPECT_EQ(7, num);  // left alone without the callback

  Transport tr;
  // The order matches HostCallbackInfo: user data, then the beat, music and state callbacks.
  HostCallbackInfo cb{&tr, &Transport::Beat, &Transport::Music, &Transport::State};
  ASSERT_EQ(noErr, plug.SetProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, sizeof cb, &cb));

  // In "running with a position", beat 8.5 becomes musicalPos, sample 44100 becomes samplePos, and
  // the 7.9f numerator comes back as the int 7. With bar 0 and cycling off, the other cases get -1
  // for lastBar and the cycle, and a tempo of -5 falls back to 120.
  struct Case
  {
    const char* what;
    Transport in;
    Time out;
  } cases[] = {
      {"all zero keeps the defaults", {}, {-1, 120, -1, -1, 0, 0, -1, -1, false, false}},
      {"running with a position",
       {8.5, 140, true, true, true, 44100, 4, 12, 7.9f, 8, 6},
       {44100, 140, 8.5, 6, 7, 8, 4, 12, true, true}},
      {"negative tempo ignored", {1, -5, true, false, false, 10, 0, 0, 3, 4, 0}, {10, 120, 1, -1, 3, 4, -1, -1, true, false}},
  };
  for (const Case& c : cases)
  {
    tr = c.in;
    Time t2 = Query(plug);
    EXPECT_EQ(c.out.samplePos, t2.samplePos) << c.what;
    EXPECT_EQ(c.out.tempo, t2.tempo) << c.what;
    EXPECT_EQ(c.out.musicalPos, t2.musicalPos) << c.what;
    EXPECT_EQ(c.out.lastBar, t2.lastBar) << c.what;
    EXPECT_EQ(c.out.num, t2.num) << c.what;
    EXPECT_EQ(c.out.den, t2.den) << c.what;
    EXPECT_EQ(c.out.cycleStart, t2.cycleStart) << c.what;
    EXPECT_EQ(c.out.cycleEnd, t2.cycleEnd) << c.what;
    EXPECT_EQ(c.out.running, t2.running) << c.what;
    EXPECT_EQ(c.out.cycling, t2.cycling) << c.what;
  }
  // isPlaying needs both the playing and the changed flag.
  tr = {};
  // Playing alone is not enough; the changed flag below is also needed.
  tr.playing = true;
  EXPECT_FALSE(plug.isPlaying());
  tr.changed = true;
  EXPECT_TRUE(plug.isPlaying());
  // The tempo sticks to the last positive report.
  tr.tempo = 90;
  EXPECT_EQ(90, plug.GetTempo());
  // A reported tempo of 0 is not taken, so the last positive value, 90, is still returned.
  tr.tempo = 0;
  EXPECT_EQ(90, plug.GetTempo());
  tr.sample = 1e12;  // beyond an int: no undefined conversion
  // Positions that do not fit an int come back as 0.
  EXPECT_EQ(0, plug.GetSamplePos());
}

TEST(AUHostIdentity, FromTheMainBundleOrTheHostItself)
{
  KZBundleSetMainIdentifier("com.example.LOGIC.live");  // "live" comes first in the table
  {
    Plug plug("2-2 4-2", 1, IPlugInstanceInfo{});
    // Without a host identifier, the host comes from the main bundle identifier set above.
    EXPECT_EQ(9, plug.GetHost());
    AUHostIdentifier id{CFSTR("Reaper"), {0, 0, 0x20, 5}};
    // A host identifier from the host overrides the bundle-derived value.
    ASSERT_EQ(noErr, plug.SetProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0, sizeof id, &id));
    EXPECT_EQ(1, plug.GetHost());
    // The major byte (5) goes into bits 16 and up and the minor byte (0x20) times 256: 327680 +
    // 8192 = 335872.
    EXPECT_EQ(5 * 65536 + 0x20 * 256, plug.GetHostVersion(false));
  }
  // With no bundle identifier and no host property, GetHost is 0.
  KZBundleSetMainIdentifier(nullptr);
  Plug unknown("2-2 4-2", 1, IPlugInstanceInfo{});
  EXPECT_EQ(0, unknown.GetHost());
}

TEST(AUBuses, OddChannelCountsGetABusOfTheirOwn)
{
  Plug plug("1-1 3-1", 1, IPlugInstanceInfo{});
  // Input bus 1 exists and carries a single channel.
  EXPECT_NE(nullptr, plug.GetBus(kAudioUnitScope_Input, 1));   // channel 2
  EXPECT_EQ(1, plug.GetBus(kAudioUnitScope_Input, 1)->mNPlugChannels);
  EXPECT_EQ(1, plug.GetBus(kAudioUnitScope_Output, 0)->mNPlugChannels);
  // No third input bus.
  EXPECT_EQ(nullptr, plug.GetBus(kAudioUnitScope_Input, 2));
}

TEST(AUProperties, RateAndBlockSizeAlwaysResetBypassOnlyWhenItChanges)
{
  Plug plug("2-2 4-2", 1, IPlugInstanceInfo{});
  // Clearing here means the reset and notice counts below count only the property sets that
  // follow.
  plug.ClearRecords();
  Float64 rate = 44100;
  UInt32 frames = plug.GetBlockSize(), bypass = 0;
  ASSERT_EQ(noErr, plug.SetProperty(kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, sizeof rate, &rate));
  ASSERT_EQ(noErr, plug.SetProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, sizeof frames, &frames));
  // Bypass set to the state it has: no reset, continuous audio stays so.
  ASSERT_EQ(noErr, plug.SetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, sizeof bypass, &bypass));
  // Sample rate and block size cause one reset each, even though the block size is the current
  // one; bypass set to its current state causes none.
  EXPECT_EQ(2, plug.Resets());
  bypass = 1;
  ASSERT_EQ(noErr, plug.SetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, sizeof bypass, &bypass));
  // A real bypass change causes the third reset.
  EXPECT_EQ(3, plug.Resets());
  // Notices arrive even when nothing changed.
  EXPECT_EQ((std::vector<int>{IPlugBase::kSampleRateChanged, IPlugBase::kBlockSizeChanged}), plug.ParamChanges());

  // A block size that cannot be allocated is refused before anything changes.
  frames = IPlugAU::kMaxBlockSize + 1;
  // A value one past kMaxBlockSize is rejected with InvalidPropertyValue.
  EXPECT_EQ(kAudioUnitErr_InvalidPropertyValue,
            plug.SetProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, sizeof frames, &frames));
  EXPECT_EQ(3, plug.Resets());
  // Neither the reset count nor the block size moved on the rejected set.
  EXPECT_EQ(1024, plug.GetBlockSize());
}
