// Every chain, float and double, takes a non-finite input sample as 0 where
// it enters: the output is that of the same input with a 0 in its place,
// bit for bit, on the working path, keyed from the side chain, bypassed and
// soloed.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "KZ1_Core.h"
#include "KZMS1XL_Core.h"
#include "KZMS1_Core.h"
#include "edition_rig.h"

using namespace editions_test;

namespace {

// Parameter indices for one edition; the switch, threshold and ratio fields are vectors so the
// KZMS-1 XL can list its M and S controls together, while the other two editions give one index
// each.
struct Indices {
  const VLParamSpec* specs;
  int count;
  std::vector<int> bypass, solo, external, threshold, ratio;
};

// Only declared: the three specializations below map each chain type to its Indices, so a chain
// without one fails to compile.
template <typename Chain>
struct Edition;
template <typename T>
struct Edition<KZMS1XL_Core<T>> {
  static Indices get() {
    using namespace kzms1xl;
    // Both M and S source, threshold and ratio are listed so every compressor is driven and both
    // keys go external; solo lists only M.
    return {kParamSpecs, kNumParams, {kBypass}, {kSoloM}, {kSourceM, kSourceS}, {kThresholdM, kThresholdS},
            {kRatioM, kRatioS}};
  }
};
template <typename T>
struct Edition<KZMS1_Core<T>> {
  static Indices get() {
    const auto& k = kzms1::kChainParams;
    return {kzms1::kParamSpecs, kzms1::kNumParams, {k.bypass}, {k.solo}, {k.source}, {k.threshold}, {k.ratio}};
  }
};
template <typename T>
struct Edition<KZ1_Core<T>> {
  static Indices get() {
    const auto& k = kz1::kChainParams;
    return {kz1::kParamSpecs, kz1::kNumParams, {k.bypass}, {k.solo}, {k.source}, {k.threshold}, {k.ratio}};
  }
};

template <typename Chain>
class NonFiniteInput : public ::testing::Test {};
using Chains = ::testing::Types<KZMS1XL_Core<float>, KZMS1XL_Core<double>, KZMS1_Core<float>, KZMS1_Core<double>,
                                KZ1_Core<float>, KZ1_Core<double>>;
TYPED_TEST_SUITE(NonFiniteInput, Chains);

}  // namespace

TYPED_TEST(NonFiniteInput, IsTakenAsZeroWhereItEnters) {
  const Indices e = Edition<TypeParam>::get();
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    int channel;  // 0, 1 main; 2, 3 key
    double bad;
    const std::vector<int>* on;  // switches set on
  } cases[] = {
      {"NaN main left", 0, nan, nullptr},   {"inf main right", 1, inf, nullptr},
      {"-inf key left", 2, -inf, &e.external}, {"NaN key right", 3, nan, &e.external},
      {"NaN bypassed", 0, nan, &e.bypass},  {"NaN soloed", 1, nan, &e.solo},
  };
  // One clean buffer, copied by each run, so the bad and zero renders differ only at frame 1000 of
  // one channel.
  const Audio clean = material(44100, 0.3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](double sample) {
      Audio in = clean;
      in.ch[c.channel][1000] = sample;
      // A new Rig per run keeps filter and fader state from the first render out of the second.
      Rig<TypeParam> rig(e.specs, e.count);
      for (int i : e.threshold) rig.owner.set(i, -30);
      for (int i : e.ratio) rig.owner.set(i, 0.7);
      // A null `on` leaves every switch off: the working path with the main input as key.
      if (c.on)
        for (int i : *c.on) rig.owner.set(i, 1);
      int channels = 0;
      return render(rig.core, in, {}, 256, channels);
    };
    const std::vector<double> got = run(c.bad), want = run(0.0);
    ASSERT_EQ(got.size(), want.size());
    // memcmp compares bytes, so the renders must match bit for bit; it also tells -0.0 from 0.0,
    // which == would not.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0);
  }
}
