// A warmed-up render allocates nothing, on either path. Counts every
// operator new in the process (the bundle's included).
#include <atomic>
#include <cstdlib>
#include <new>

#include "AUHarness.h"

namespace {
std::atomic<long> gAllocations{0};
}

// Replaces the global allocator for the whole test process, the loaded bundle included, and counts
// each call; a zero-byte request asks malloc for one byte so a non-null pointer comes back.
void* operator new(std::size_t n)
{
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes use free because every allocation here came from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace auh;

namespace {
// Empty render notification; installing it makes each render also run the notify path.
OSStatus Note(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
  return noErr;
}
}  // namespace

TEST(AUAllocations, NoneInAWarmedUpRender)
{
  Unit u;
  InputFeed main, side;
  u.ConfigureStereoWithSideChain(&main, &side, 512);
  // Reserving these records keeps InputFeed's push_back calls from allocating inside the measured
  // loop.
  main.buses.reserve(1000);
  main.bufferCounts.reserve(1000);
  side.buses.reserve(1000);
  side.bufferCounts.reserve(1000);
  ASSERT_EQ(noErr, AudioUnitAddRenderNotify(u, &Note, nullptr));
  using RenderFn = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);
  RenderFn fast = u.Proc<RenderFn>(kAudioUnitRenderSelect);
  Buffers out(2, 512), empty(2, 512, false);
  // This first render runs before counting starts, so one-time allocations on the first render are
  // excluded.
  ASSERT_EQ(noErr, u.Render(out, 0, 512));

  const long before = gAllocations.load();
  double t = 512;
  for (int i = 0; i < 100; ++i, t += 512)
  {
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts = Stamp(t);
    ASSERT_EQ(noErr, fast(u.Storage(), &flags, &ts, 0, 512, out.list()));
    // A 256-frame slice through the ordinary render call at a fractional sample time.
    ASSERT_EQ(noErr, u.Render(out, t + 0.5, 256));
    // Cleared on each pass because the previous null-buffer render may have left unit-supplied
    // pointers in the list.
    for (int c = 0; c < 2; ++c) empty.list()->mBuffers[c].mData = nullptr;
    ASSERT_EQ(noErr, fast(u.Storage(), &flags, &ts, 0, 512, empty.list()));
    float v;
    ASSERT_EQ(noErr, AudioUnitGetParameter(u, 3, kAudioUnitScope_Global, 0, &v));
  }
  EXPECT_EQ(before, gAllocations.load());
}
