#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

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
  std::thread control([&] {
    for (int k = 0; !stop; ++k) {
      rig.owner.set(kThresholdM, -double(k % 60));
      rig.owner.set(kBypass, (k / 50) % 2);
      rig.owner.setMeterMode(k % 3);
      if (k % 97 == 0) {
        rig.owner.stage(kOutGain, -double(k % 20));
        rig.core.pendingPresetSwitch = true;
      }
      std::this_thread::yield();
    }
  });
  double worst = 0;
  for (int pass = 0; pass < 8; ++pass) {
    const Stereo out = rig.render(in, 256);
    for (size_t i = 0; i < out.l.size(); ++i) worst = std::max({worst, std::abs(out.l[i]), std::abs(out.r[i])});
  }
  stop = true;
  control.join();
  EXPECT_TRUE(std::isfinite(worst));
  EXPECT_LT(worst, 1.0);
}

}  // namespace
