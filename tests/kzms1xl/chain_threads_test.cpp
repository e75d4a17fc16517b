#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Waiting.h"
#include "chain_rig.h"

using namespace kzms1xl_test;
using namespace kzms1xl;

namespace {

// The plug-in's threads change parameters, stage presets, request preset
// switches and switch the meter view while the audio thread processes; the
// only shared values are the owner's atomics and the chain's two flags.
TEST(ChainThreads, ChangesWhileProcessing) {
  ChainRig<float> rig(44100);
  const Signal in = programMaterial(44100, 0.5);
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread control([&] {
    for (int k = 0; !stop; ++k) {
      rig.owner.set(kThresholdM, -double(k % 60));
      rig.owner.set(kBypass, (k / 50) % 2);
      rig.owner.setMeterMode(k % 3);
      if (k % 97 == 0) {
        rig.owner.stage(kOutGain, -double(k % 20));
        rig.core.pendingPresetSwitch = true;
      }
      changes = k + 1;
      std::this_thread::yield();
    }
  });
  // Processing goes on until the other thread has made a few hundred
  // changes (three preset switches among them), however they are scheduled.
  EXPECT_TRUE(kztest::WaitUntil([&] { return changes.load() > 0; })) << "the control thread never ran";
  const int first = changes.load();
  kztest::HangGuard guard;
  double worst = 0;
  for (int pass = 0; pass < 8 || (changes.load() < first + 300 && !guard.Passed()); ++pass) {
    const Stereo out = rig.render(in, 256);
    for (size_t i = 0; i < out.l.size(); ++i) worst = std::max({worst, std::abs(out.l[i]), std::abs(out.r[i])});
  }
  EXPECT_GE(changes.load(), first + 300) << "the control thread hangs";
  stop = true;
  control.join();
  EXPECT_TRUE(std::isfinite(worst));
  EXPECT_LT(worst, 1.0);
}

}  // namespace
