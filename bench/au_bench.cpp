// Cost of one render through the wrapper, beyond the plug-in's own processing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "audiounit/AudioUnit.h"

namespace {
OSStatus Feed(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* io)
{
  for (UInt32 c = 0; c < io->mNumberBuffers; ++c)
  {
    auto* p = static_cast<float*>(io->mBuffers[c].mData);
    for (UInt32 s = 0; s < frames; ++s) p[s] = 0.25f;
  }
  return noErr;
}

// Benchmark argument is the block size in frames (64 or 512); that same size caps the slice, sizes
// the buffers and is rendered on each iteration.
void BM_FastRender(benchmark::State& state)
{
  const UInt32 frames = (UInt32)state.range(0);
  Component c = nullptr;
  std::string path = std::string(KZ_TEST_BUNDLE_DIR) + "/TestPlug.component";
  if (KZRegisterComponentBundle(path.c_str(), &c, nullptr) != noErr)
  {
    state.SkipWithError("TestPlug bundle not found");
    return;
  }
  AudioUnit au = nullptr;
  OpenAComponent(c, &au);
  AudioUnitSetProperty(au, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, sizeof frames);
  AURenderCallbackStruct cb{&Feed, nullptr};
  // The same feeder callback serves input buses 0 and 1.
  for (UInt32 bus = 0; bus < 2; ++bus)
    AudioUnitSetProperty(au, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, bus, &cb, sizeof cb);
  AudioUnitInitialize(au);
  AudioUnitRenderProc render = nullptr;
  UInt32 size = sizeof render;
  // Fetches the render entry point through fast dispatch; the loop calls it with the instance
  // storage, timing the wrapper's direct render path without the component dispatcher.
  AudioUnitGetProperty(au, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitRenderSelect, &render, &size);
  void* storage = GetComponentInstanceStorage(au);

  std::vector<float> l(frames), r(frames);
  // Raw bytes sized for two buffers, because AudioBufferList declares only one; each buffer is
  // mono float, frames * 4 bytes (512 frames gives 2048).
  std::vector<unsigned char> listBytes(KZ_AUDIO_BUFFER_LIST_SIZE(2));
  auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
  list->mNumberBuffers = 2;
  list->mBuffers[0] = {1, frames * 4, l.data()};
  list->mBuffers[1] = {1, frames * 4, r.data()};
  AudioTimeStamp ts{};
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  for (auto _ : state)
  {
    AudioUnitRenderActionFlags flags = 0;
    render(storage, &flags, &ts, 0, frames, list);
    // Advancing sample time by one block per call keeps the time stamps continuous.
    ts.mSampleTime += frames;
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed((int64_t)state.iterations() * frames);
  CloseComponent(au);
}
BENCHMARK(BM_FastRender)->Arg(64)->Arg(512);
}  // namespace
