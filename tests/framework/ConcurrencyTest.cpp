// The audio thread shares values with the host and editor threads without
// a lock: the heartbeat, parameter live values and channel connections.
// These tests run them against each other (and under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "FakeTicks.h"
#include "TestPlug.h"
#include "Waiting.h"

namespace {

using namespace testplug;

constexpr int kBlock = 64;

struct Buffers
{
  Buffers(int nIn, int nOut)
  {
    for (int c = 0; c < nIn; ++c) in.emplace_back(kBlock, float(c + 1));
    out.assign(nOut, std::vector<float>(kBlock, 0.f));
    for (auto& b : in) ip.push_back(b.data());
    for (auto& b : out) op.push_back(b.data());
  }
  std::vector<std::vector<float>> in, out;
  std::vector<float*> ip, op;
};

TEST(Concurrency, HeartbeatAndLiveValuesAcrossThreads)
{
  FakeTicks ticks(0xFFFFFF00u);  // runs across the tick wrap
  TestPlug plug;
  plug.SetBlockSize(kBlock);
  plug.SetInputChannelConnections(0, 4, true);
  plug.SetOutputChannelConnections(0, 2, true);

  std::atomic<bool> stop{false};
  std::atomic<int> badValues{0}, blocks{0};
  std::atomic<bool> audioSeen{true};
  auto waitForAudio = [&] {
    if (!kztest::WaitUntil([&] { return blocks.load() > 0; })) audioSeen = false;
  };

  std::thread audio([&] {
    Buffers b(4, 2);
    while (!stop.load() || blocks.load() < 100)
    {
      plug.AttachInputBuffers(0, 4, b.ip.data(), kBlock);
      plug.AttachOutputBuffers(0, 2, b.op.data());
      plug.ProcessBuffers(0.f, kBlock);
      // The chain reads live values without a lock.
      for (int i = 0; i < kNumParams; ++i)
      {
        const IParam* p = plug.GetParam(i);
        double v = p->Value();
        if (!(v >= p->mMin && v <= p->mMax)) badValues.fetch_add(1);
      }
      ticks.Advance(1);
      blocks.fetch_add(1);
    }
  });

  std::thread editor([&] {
    waitForAudio();
    const double nan = std::nan("");
    for (int k = 0; k < 2000; ++k)
    {
      plug.SetParameterFromGUI(k % kNumParams, (k % 101) / 100.0, 0.0);
      plug.SetParameterFromGUI(kGain, nan, 0.0);
      (void)plug.GetIsPlaying();
    }
  });

  std::thread host([&] {
    waitForAudio();
    for (int k = 0; k < 2000; ++k)
    {
      std::lock_guard<std::recursive_mutex> lock(plug.mMutex);
      IParam* p = plug.GetParam(kFreq);
      p->SetValue(k % 3 == 0 ? std::nan("") : 20.0 + k);
      plug.OnParamChange(kFreq);
      (void)plug.GetIsPlaying();
    }
  });

  editor.join();
  host.join();
  // Under heavy load the other threads can finish before the audio thread
  // has run at all; let it render a few blocks before stopping it.
  EXPECT_TRUE(kztest::WaitUntil([&] { return plug.ProcessCalls() >= 8; })) << "the audio thread hangs";
  stop.store(true);
  audio.join();

  EXPECT_TRUE(audioSeen.load()) << "the audio thread never rendered";
  EXPECT_EQ(badValues.load(), 0);
  EXPECT_GT(plug.ProcessCalls(), 0);
  EXPECT_TRUE(plug.GetIsPlaying());
  ticks.Advance(kBlock * 1000 / 44100 + 51);
  EXPECT_FALSE(plug.GetIsPlaying());
}

TEST(Concurrency, SideChainConnectsWhileRendering)
{
  TestPlug plug;
  plug.SetBlockSize(kBlock);
  plug.SetInputChannelConnections(0, 4, true);
  plug.SetOutputChannelConnections(0, 2, true);

  std::atomic<bool> stop{false};
  std::atomic<int> mixedBlocks{0}, blocks{0};

  std::thread audio([&] {
    Buffers b(4, 2);  // inputs hold 1, 2, 3, 4
    while (!stop.load())
    {
      plug.AttachInputBuffers(0, 4, b.ip.data(), kBlock);
      plug.AttachOutputBuffers(0, 2, b.op.data());
      plug.ProcessBuffers(0.f, kBlock);
      // Each block sees the side-chain whole: connected (1 + 3) or silent (1).
      float first = b.out[0][0];
      bool ok = first == 4.f || first == 1.f;
      for (float s : b.out[0]) ok = ok && s == first;
      if (!ok) mixedBlocks.fetch_add(1);
      blocks.fetch_add(1);
    }
  });

  EXPECT_TRUE(kztest::WaitUntil([&] { return blocks.load() > 0; })) << "the audio thread never rendered";
  // Connections change over at least ten blocks, however the threads are
  // scheduled.
  const int first = blocks.load();
  kztest::HangGuard guard;
  for (int k = 0; k < 3000 || blocks.load() < first + 10; ++k)
  {
    std::lock_guard<std::recursive_mutex> lock(plug.mMutex);
    plug.SetInputChannelConnections(2, 2, k % 2 == 0);
    if (k % 1000 == 999 && guard.Passed())
    {
      ADD_FAILURE() << "the audio thread hangs";
      break;
    }
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(mixedBlocks.load(), 0);
}

}  // namespace
