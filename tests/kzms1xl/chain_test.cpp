#include <gtest/gtest.h>

#include <cmath>

#include "chain_rig.h"

using namespace kzms1xl_test;
using namespace kzms1xl;

namespace {

template <typename T>
class ChainTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ChainTest, SampleTypes);

size_t argmaxAbs(const std::vector<double>& v) {
  size_t best = 0;
  for (size_t i = 1; i < v.size(); ++i)
    if (std::abs(v[i]) > std::abs(v[best])) best = i;
  return best;
}

TYPED_TEST(ChainTest, ImpulseComesOutAfterTheLookAhead) {
  for (auto [rate, latency] : {std::pair{44100.0, 32}, {48000.0, 35}, {96000.0, 70}}) {
    ChainRig<TypeParam> rig(rate);
    Signal in(size_t(rate / 10));
    const size_t at = 1000;
    in.ch[0][at] = 0.5;
    in.ch[1][at] = 0.5;
    const Stereo out = rig.render(in, 256);
    EXPECT_EQ(argmaxAbs(out.l), at + size_t(latency)) << rate;
    EXPECT_EQ(argmaxAbs(out.r), at + size_t(latency)) << rate;
    // Rotator at rest: -0.2 dB; the limiter in clip mode only clips.
    EXPECT_NEAR(out.l[at + size_t(latency)], 0.5 * std::pow(10.0, -0.2 / 20), 1e-3) << rate;
  }
}

}  // namespace
