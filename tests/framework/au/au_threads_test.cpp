// Render on one thread while another changes parameters, properties and
// connections; and the render and parameter-read paths that take no lock.
#include <atomic>
#include <future>
#include <thread>

#include "AUHarness.h"
#include "Waiting.h"

using namespace auh;

namespace {
using RenderFn = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                              AudioBufferList*);

struct Blocker
{
  std::promise<void> entered;
  std::shared_future<void> release;
  static void OnBypass(void* ref, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
  {
    auto* b = static_cast<Blocker*>(ref);
    b->entered.set_value();
    b->release.wait();  // holds the unit's lock meanwhile: we are inside SetProperty
  }
};

OSStatus Silence(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* io)
{
  for (UInt32 c = 0; c < io->mNumberBuffers; ++c) std::memset(io->mBuffers[c].mData, 0, frames * 4);
  return noErr;
}
OSStatus Listen(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
  return noErr;
}
}  // namespace

TEST(AUThreads, FastRenderAndParameterReadTakeNoLock)
{
  Unit u;
  InputFeed main;
  u.ConfigureStereoWithSideChain(&main, nullptr, 64);
  RenderFn render = u.Proc<RenderFn>(kAudioUnitRenderSelect);
  auto get = u.Proc<AudioUnitGetParameterProc>(kAudioUnitGetParameterSelect);

  Blocker blocker;
  std::promise<void> release;
  blocker.release = release.get_future().share();
  ASSERT_EQ(noErr, AudioUnitAddPropertyListener(u, kAudioUnitProperty_BypassEffect, &Blocker::OnBypass, &blocker));
  std::thread holder([&] {
    UInt32 off = 0;
    AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &off, sizeof off);
  });
  blocker.entered.get_future().wait();

  // The lock is held by `holder`; these must still finish (a path that
  // waited for the lock would wait for ever: the deadline only ends that).
  auto done = std::async(std::launch::async, [&] {
    Buffers out(2, 64);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts = Stamp(0);
    float v = 0;
    return render(u.Storage(), &flags, &ts, 0, 64, out.list()) == noErr &&
           get(u.Storage(), 3, kAudioUnitScope_Global, 0, &v) == noErr && out.ch(1)[63] == InputSample(0, 1, 63);
  });
  const bool finished = done.wait_for(std::chrono::duration<double>(kztest::kHangSeconds)) == std::future_status::ready;
  release.set_value();
  holder.join();
  ASSERT_TRUE(finished) << "a lock-free path waited for the plug lock";
  EXPECT_TRUE(done.get());
}

TEST(AUThreads, RenderWhileTheHostChangesEverythingElse)
{
  Unit u;
  InputFeed main;
  u.ConfigureStereoWithSideChain(&main, nullptr, 256);
  Unit upstream;
  ASSERT_EQ(noErr, upstream.SetMaxFrames(256));
  ASSERT_EQ(noErr, AudioUnitInitialize(upstream));
  RenderFn render = u.Proc<RenderFn>(kAudioUnitRenderSelect);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, renders{0};

  std::thread audio([&] {
    Buffers out(2, 256);
    double t = 0;
    while (!stop.load())
    {
      AudioUnitRenderActionFlags flags = 0;
      AudioTimeStamp ts = Stamp(t);
      if (render(u.Storage(), &flags, &ts, 0, 256, out.list()) != noErr) bad++;
      // Whatever the side-chain state, the output is the main input (plus silence).
      if (out.ch(0)[10] != InputSample(0, 0, t + 10)) bad++;
      t += 256;
      renders++;
    }
  });

  Buffers scratch(2, 256);
  // At least 50 renders meet the changes, however the threads are scheduled.
  kztest::HangGuard guard;
  for (int i = 0; i < 400 || renders.load() < 50; ++i)
  {
    AudioUnitSetParameter(u, i % 8, kAudioUnitScope_Global, 0, (float)(i % 5), 0);
    float v;
    AudioUnitGetParameter(u, i % 8, kAudioUnitScope_Global, 0, &v);
    // The side-chain goes from a callback to nothing to an upstream unit (silent, its inputs unfed).
    if (i % 3 == 2)
    {
      AudioUnitConnection conn{upstream, 0, 1};
      AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 1, &conn, sizeof conn);
    }
    else
    {
      AURenderCallbackStruct cb{(i % 3) ? &Silence : nullptr, nullptr};
      AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1, &cb, sizeof cb);
    }
    UInt32 bypass = (i % 7) == 3;
    AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, sizeof bypass);
    AudioUnitAddRenderNotify(u, &Listen, nullptr);
    AudioUnitRemoveRenderNotify(u, &Listen, nullptr);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) == noErr)
      CFRelease(state);
    HostCallbackInfo hc{};
    AudioUnitSetProperty(u, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &hc, sizeof hc);
    if (guard.Passed())
    {
      ADD_FAILURE() << "the render thread hangs: " << renders.load() << " renders";
      break;
    }
  }
  stop = true;
  audio.join();
  EXPECT_EQ(0, bad.load());
}
