// Render: side-chain through callbacks and through connected upstream units
// (fast and slow paths), notifications, bypass and the render bounds.
#include <map>

#include "AUHarness.h"

using namespace auh;

namespace {

// out[c] = main[c] + side-chain[c]
float Expected(int c, double t)
{
  // Sums the bus 0 and bus 1 input samples for the same channel and time. For example, channel 1
  // at time 512 expects InputSample(0, 1, 512) + InputSample(1, 1, 512).
  return InputSample(0, c, t) + InputSample(1, c, t);
}

// Checks both channels at every frame s against time t0 + s. With withSide false, only the main
// input (bus 0) is expected; the tests use this when the side-chain is silent or absent. ASSERT
// stops at the first mismatched frame and reports its channel and frame.
void ExpectMix(Buffers& out, double t0, UInt32 frames, bool withSide = true)
{
  for (int c = 0; c < 2; ++c)
    for (UInt32 s = 0; s < frames; ++s)
      ASSERT_FLOAT_EQ(withSide ? Expected(c, t0 + s) : InputSample(0, c, t0 + s), out.ch(c)[s])
          << "channel " << c << " frame " << s;
}

// A source unit registered in this process: out[c][s] = 1000 c + sample time + s.
// 'srcF' offers its render through fast dispatch, 'srcS' does not, so its
// consumer has to go through AudioUnitRender.
struct Source
{
  // Set once at open from the subtype. Only when true does the fast-dispatch property hand out
  // SourceFastRender.
  bool fast;
  // Counts renders that arrive through the component entry's render selector, the AudioUnitRender
  // path.
  int entryRenders = 0;
  // Counts renders through the fast-dispatch proc. The upstream test reads both counters to learn
  // which path the consumer took.
  int fastRenders = 0;
};

// When the caller leaves a buffer's data null, it is pointed at one static block, with channel c
// starting at float c * 4096. A value is 1000 * channel + sample time + frame, so channel 1 at
// sample time 4096, frame 3 gives 5099. The byte size is frames * 4 for 32-bit floats.
OSStatus SourceFill(Source* s, const AudioTimeStamp* ts, UInt32 frames, AudioBufferList* io)
{
  static std::vector<float> own(2 * 4096);
  for (UInt32 c = 0; c < io->mNumberBuffers; ++c)
  {
    if (!io->mBuffers[c].mData) io->mBuffers[c].mData = own.data() + c * 4096;
    auto* p = static_cast<float*>(io->mBuffers[c].mData);
    for (UInt32 i = 0; i < frames; ++i) p[i] = (float)(1000.0 * c + ts->mSampleTime + i);
    io->mBuffers[c].mDataByteSize = frames * 4;
  }
  (void)s;
  return noErr;
}

// The fast proc receives the instance storage directly as the Source, so it skips the entry's
// selector switch. It ignores the flags and the bus number.
OSStatus SourceFastRender(void* storage, AudioUnitRenderActionFlags*, const AudioTimeStamp* ts, UInt32, UInt32 frames,
                          AudioBufferList* io)
{
  auto* s = static_cast<Source*>(storage);
  ++s->fastRenders;
  return SourceFill(s, ts, frames, io);
}

// Dispatches component selectors: open and close manage the Source kept in instance storage.
// Property reads serve the stream format and fast dispatch. Render fills the buffers and counts
// the call.
ComponentResult SourceEntry(ComponentParameters* p, void* storage)
{
  auto* s = static_cast<Source*>(storage);
  switch (p->what)
  {
    case kComponentOpenSelect:
    {
      auto* a = static_cast<ComponentOpenArgs*>(p->params);
      ComponentDescription d{};
      GetComponentInfo(reinterpret_cast<Component>(a->instance), &d, nullptr, nullptr, nullptr);
      // The fast flag is derived from the subtype the component was registered with, so one entry
      // function serves both variants.
      SetComponentInstanceStorage(a->instance, reinterpret_cast<Handle>(new Source{d.componentSubType == KZ_FOURCC('s', 'r', 'c', 'F')}));
      return noErr;
    }
    case kComponentCloseSelect:
      // The Source was allocated at open; close is the only place it is freed.
      delete s;
      return noErr;
    case kAudioUnitGetPropertySelect:
    {
      auto* a = static_cast<AudioUnitGetPropertyArgs*>(p->params);
      if (a->inID == kAudioUnitProperty_StreamFormat)
      {
        *static_cast<AudioStreamBasicDescription*>(a->outData) = Format(2);
        return noErr;
      }
      // Fast dispatch is offered only for the render selector and only by the fast variant. The
      // slow variant falls through to InvalidProperty, which forces its consumer onto
      // AudioUnitRender.
      if (a->inID == kAudioUnitProperty_FastDispatch && s->fast && a->inElement == kAudioUnitRenderSelect)
      {
        *static_cast<AudioUnitRenderProc*>(a->outData) = &SourceFastRender;
        return noErr;
      }
      return kAudioUnitErr_InvalidProperty;
    }
    case kAudioUnitRenderSelect:
    {
      auto* a = static_cast<AudioUnitRenderArgs*>(p->params);
      ++s->entryRenders;
      return SourceFill(s, a->inTimeStamp, a->inNumberFrames, a->ioData);
    }
    default:
      // Any selector not handled above is refused.
      return badComponentSelector;
  }
}

Component SourceComponent(bool fast)
{
  // A missing key default-constructs a null Component, so the first request for each variant
  // registers it. Later requests reuse the same registration.
  static std::map<bool, Component> made;
  if (!made[fast])
  {
    ComponentDescription d{kAudioUnitType_Effect, fast ? KZ_FOURCC('s', 'r', 'c', 'F') : KZ_FOURCC('s', 'r', 'c', 'S'),
                           KZ_FOURCC('T', 'E', 'S', 'T'), 0, 0};
    made[fast] = RegisterComponentEntry(&d, SourceEntry, "source", nullptr);
  }
  return made[fast];
}

struct Notes
{
  // Records the flags of every notification call in the order they arrive.
  std::vector<AudioUnitRenderActionFlags> flags;
  static OSStatus Note(void* ref, AudioUnitRenderActionFlags* f, const AudioTimeStamp*, UInt32, UInt32,
                       AudioBufferList*)
  {
    static_cast<Notes*>(ref)->flags.push_back(*f);
    return noErr;
  }
};

}  // namespace

TEST(AURender, SideChainThroughRenderCallbacksOnBothPaths)
{
  Unit u;
  InputFeed main, side;
  // Main feeds bus 0 and side feeds bus 1.
  u.ConfigureStereoWithSideChain(&main, &side);
  using RenderFn = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);
  // Fetches the unit's fast-dispatch render proc. The later renders call it directly with the
  // instance storage.
  RenderFn fast = u.Proc<RenderFn>(kAudioUnitRenderSelect);
  ASSERT_NE(nullptr, fast);

  Buffers out(2, 512);
  ASSERT_EQ(noErr, u.Render(out, 0, 512));
  ExpectMix(out, 0, 512);
  // Each feed was asked only for its own bus. The side-chain callback got two buffers, one channel
  // each.
  EXPECT_EQ((std::vector<UInt32>{0}), main.buses);
  EXPECT_EQ((std::vector<UInt32>{1}), side.buses);
  EXPECT_EQ((std::vector<UInt32>{2}), side.bufferCounts);
  EXPECT_TRUE(main.oneChannelEach && side.oneChannelEach);

  // Fast path, output buffers left to the unit: they come back pointing at
  // its own memory, filled.
  Buffers empty(2, 100, false);
  // Flags start at zero and the stamp carries sample time 512, right after the first 512-frame
  // render.
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp ts = Stamp(512);
  ASSERT_EQ(noErr, fast(u.Storage(), &flags, &ts, 0, 100, empty.list()));
  ASSERT_NE(nullptr, empty.ch(0));
  ASSERT_NE(nullptr, empty.ch(1));
  // 100 frames of 4-byte floats gives 400 bytes.
  EXPECT_EQ(400u, empty.list()->mBuffers[1].mDataByteSize);
  ExpectMix(empty, 512, 100);

  // Same sample time again (another output request): inputs are not pulled again.
  ASSERT_EQ(noErr, fast(u.Storage(), &flags, &ts, 0, 100, out.list()));
  // Two pulls in all: one at time 0 and one at time 512. The repeated request at 512 reuses what
  // was already pulled.
  EXPECT_EQ(2, main.calls);
  ExpectMix(out, 512, 100);

  // Side-chain disconnected: it reads silence.
  ASSERT_EQ(noErr, u.Feed(1, nullptr));
  ASSERT_EQ(noErr, u.Render(out, 612, 64));
  ExpectMix(out, 612, 64, false);
}

TEST(AURender, UpstreamUnitsThroughFastAndSlowPaths)
{
  // Runs once with the fast-dispatch source and once with the slow one. SCOPED_TRACE tags any
  // failure with the path.
  for (bool fast : {true, false})
  {
    SCOPED_TRACE(fast ? "fast dispatch" : "AudioUnitRender");
    AudioUnit src = nullptr;
    ASSERT_EQ(noErr, OpenAComponent(SourceComponent(fast), &src));
    Unit u;
    InputFeed side;
    ASSERT_EQ(noErr, u.SetMaxFrames(256));
    // Connects output 0 of the source unit to input 0 of u.
    AudioUnitConnection conn{src, 0, 0};
    ASSERT_EQ(noErr, AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &conn,
                                          sizeof conn));
    ASSERT_EQ(noErr, u.Feed(1, &side));
    ASSERT_EQ(noErr, AudioUnitInitialize(u));
    AudioStreamBasicDescription taken{};
    // The input format is read back after initializing. It shows 2 channels, the format the source
    // reports.
    ASSERT_EQ(noErr, u.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &taken));
    EXPECT_EQ(2u, taken.mChannelsPerFrame);

    Buffers out(2, 256);
    ASSERT_EQ(noErr, u.Render(out, 4096, 256));
    for (int c = 0; c < 2; ++c)
      for (int s = 0; s < 256; ++s)
        ASSERT_FLOAT_EQ((float)(1000.0 * c + 4096 + s) + InputSample(1, c, 4096 + s), out.ch(c)[s]);
    auto* state = static_cast<Source*>(static_cast<void*>(GetComponentInstanceStorage(src)));
    // Exactly one render went through the path under test, and none through the other.
    EXPECT_EQ(fast ? 1 : 0, state->fastRenders);
    EXPECT_EQ(fast ? 0 : 1, state->entryRenders);

    // Disconnecting (no source unit) leaves the main input silent.
    AudioUnitConnection none{nullptr, 0, 0};
    ASSERT_EQ(noErr, AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &none,
                                          sizeof none));
    ASSERT_EQ(noErr, u.Render(out, 8192, 16));
    // With no source unit connected, channel 1 frame 0 holds only the side-chain sample.
    EXPECT_FLOAT_EQ(InputSample(1, 1, 8192), out.ch(1)[0]);
    // Closing runs the close selector, which deletes the Source.
    CloseComponent(src);
  }
}

TEST(AURender, TwoTestPlugsInAChain)
{
  Unit first, second;
  InputFeed main;
  ASSERT_EQ(noErr, first.Feed(0, &main));
  ASSERT_EQ(noErr, AudioUnitInitialize(first));
  AudioUnitConnection conn{first, 0, 0};
  // The connection is set in global scope here, unlike the input-scope connections above.
  ASSERT_EQ(noErr, AudioUnitSetProperty(second, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Global, 0, &conn,
                                        sizeof conn));
  ASSERT_EQ(noErr, AudioUnitInitialize(second));
  Buffers out(2, 128);
  ASSERT_EQ(noErr, second.Render(out, 0, 128));
  // second has no side-chain, so its output is first's output, which is the main input alone.
  ExpectMix(out, 0, 128, false);
}

TEST(AURender, NotificationsBypassAndBounds)
{
  Unit u;
  InputFeed main, side;
  u.ConfigureStereoWithSideChain(&main, &side, 256);
  Notes notes;
  ASSERT_EQ(noErr, AudioUnitAddRenderNotify(u, &Notes::Note, &notes));
  // The same proc and reference are registered twice. Both copies run, giving two pre and two post
  // entries.
  ASSERT_EQ(noErr, AudioUnitAddRenderNotify(u, &Notes::Note, &notes));
  Buffers out(2, 256);
  ASSERT_EQ(noErr, u.Render(out, 0, 256));  // exactly the maximum
  using F = AudioUnitRenderActionFlags;
  const F pre = kAudioUnitRenderAction_PreRender, post = kAudioUnitRenderAction_PostRender;
  EXPECT_EQ((std::vector<F>{pre, pre, post, post}), notes.flags);
  // Removing once leaves one registration, so the next render records one pre and one post.
  ASSERT_EQ(noErr, AudioUnitRemoveRenderNotify(u, &Notes::Note, &notes));
  notes.flags.clear();
  ASSERT_EQ(noErr, u.Render(out, 256, 16));
  EXPECT_EQ((std::vector<F>{pre, post}), notes.flags);
  ASSERT_EQ(noErr, AudioUnitRemoveRenderNotify(u, &Notes::Note, &notes));

  // Bypassed: the input passes through, into host buffers or the unit's own.
  UInt32 on = 1;
  ASSERT_EQ(noErr, AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on));
  Buffers empty(2, 64, false);
  // The host buffers have no memory, so the unit supplies its own and fills them with bus 0 input
  // only.
  ASSERT_EQ(noErr, u.Render(empty, 300, 64));
  ASSERT_NE(nullptr, empty.ch(0));
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 64; ++s) ASSERT_FLOAT_EQ(InputSample(0, c, 300 + s), empty.ch(c)[s]);
  on = 0;
  // Turns bypass back off so the rest of the test renders normally again. The result is not
  // checked.
  AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on);

  // Requests the unit cannot serve change nothing.
  struct Bad
  {
    const char* what;
    OSStatus result;
    UInt32 frames;
    UInt32 bus;
    bool validTime;
    int nBuffers;
    UInt32 shortBy;  // bytes missing from buffer 0
    bool extraNull;
    bool uninitialized;
  } bad[] = {
      {"more frames than the maximum", kAudioUnitErr_TooManyFramesToProcess, 257, 0, true, 2, 0, false, false},
      {"no sample time", kAudioUnitErr_InvalidPropertyValue, 64, 0, false, 2, 0, false, false},
      {"output bus out of range", kAudioUnitErr_InvalidPropertyValue, 64, 1, true, 2, 0, false, false},
      {"buffer shorter than the frames", kAudioUnitErr_InvalidPropertyValue, 64, 0, true, 2, 4, false, false},
      {"extra buffer without memory", kAudioUnitErr_InvalidPropertyValue, 64, 0, true, 3, 0, true, false},
      {"after Uninitialize", kAudioUnitErr_Uninitialized, 64, 0, true, 2, 0, false, true},
  };
  for (const Bad& b : bad)
  {
    // Buffers hold 300 frames, so only the declared byte size, bus, time or frame count makes each
    // request bad.
    Buffers o(b.nBuffers, 300);
    // For example, 64 frames with shortBy 4 gives 252 bytes, one frame short. 257 frames gives
    // 1028 bytes, which stays within the 300-frame memory.
    o.list()->mBuffers[0].mDataByteSize = b.frames * 4 - b.shortBy;
    if (b.extraNull) o.list()->mBuffers[2].mData = nullptr;
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts = Stamp(1000);
    // Zero flags leave the stamp without a valid sample time.
    if (!b.validTime) ts.mFlags = 0;
    if (b.uninitialized) {
      ASSERT_EQ(noErr, AudioUnitUninitialize(u));
    }
    const int before = main.calls;
    EXPECT_EQ(b.result, AudioUnitRender(u, &flags, &ts, b.bus, b.frames, o.list())) << b.what;
    EXPECT_EQ(before, main.calls) << b.what << ": nothing pulled";
    EXPECT_EQ(-9.f, o.data[1][0]) << b.what << ": nothing written";
    // Restores the initialized state so later rows and renders run on a working unit.
    if (b.uninitialized) {
      ASSERT_EQ(noErr, AudioUnitInitialize(u));
    }
  }

  // A buffer past the plug-in's channels is handed back silent.
  Buffers three(3, 32);
  // Three host buffers for a stereo unit. The first two carry the mix and the third is zeroed.
  ASSERT_EQ(noErr, u.Render(three, 2000, 32));
  ExpectMix(three, 2000, 32);
  for (int s = 0; s < 32; ++s) ASSERT_EQ(0.f, three.ch(2)[s]);
  // One host buffer for a stereo bus: the second channel is not the host's.
  Buffers one(1, 32);
  // With a single host buffer, only channel 0 is checked.
  ASSERT_EQ(noErr, u.Render(one, 3000, 32));
  EXPECT_FLOAT_EQ(Expected(0, 3000), one.ch(0)[0]);
}

TEST(AURender, AnInputCallbackErrorStopsTheRender)
{
  Unit u;
  InputFeed main;
  // Only the main feed is set, and the maximum is 64 frames.
  u.ConfigureStereoWithSideChain(&main, nullptr, 64);
  AURenderCallbackStruct failing{[](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                    AudioBufferList*) -> OSStatus { return -1234; },
                                 nullptr};
  // The failing callback is installed on bus 1, so it is the side-chain pull that returns -1234.
  // The render passes that status on.
  ASSERT_EQ(noErr, AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1, &failing,
                                        sizeof failing));
  Buffers out(2, 64);
  EXPECT_EQ(-1234, u.Render(out, 0, 64));
  EXPECT_EQ(-9.f, out.ch(0)[0]);
  // The failed pull did not count: the next render with the same time pulls again.
  ASSERT_EQ(noErr, u.Feed(1, nullptr));
  EXPECT_EQ(noErr, u.Render(out, 0, 64));
  // main.calls is 2: one pull in the failed render and one now at the same time 0. A failed render
  // therefore leaves nothing reused for that sample time.
  EXPECT_EQ(2, main.calls);
}
