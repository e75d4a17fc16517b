// The KZMS1XL bundle driven as a host drives it (kzhost's library): a state
// restored while audio runs fades out, switches and fades back in; a state
// saved, restored into a fresh instance and saved again is the same.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../framework/FakeTicks.h"
#include "corefoundation/CoreFoundation.h"
#include "damaged_states.h"
#include "kzhost/Renderer.h"
#include "kzhost/Signals.h"
#include "kzhost/Unit.h"
#include "kzhost/Validator.h"

using namespace kzhost;

namespace {

constexpr AudioUnitParameterID kOutAttenuation = 32;
constexpr AudioUnitParameterID kInGain = 2;
constexpr AudioUnitParameterID kBypass = 0;
constexpr AudioUnitParameterID kLimType = 30;

Component Bundle() {
  Component c = nullptr;
  std::string error;
  EXPECT_TRUE(LoadBundle(std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component", c, error)) << error;
  return c;
}

struct Rig {
  explicit Rig(Component c) {
    std::string error;
    EXPECT_TRUE(unit.Open(c, error)) << error;
    StreamLayout l;
    l.sampleRate = 48000;
    l.mainChannels = 2;
    l.outputChannels = 2;
    l.maxFrames = 512;
    EXPECT_TRUE(renderer.Configure(l, error)) << error;
  }
  // Renders `frames` of a steady 0.3 sine; returns the output's left channel.
  std::vector<float> Render(size_t frames, size_t block = 48) {
    std::vector<float> out;
    std::vector<float> l(block), r(block), ol(block), orr(block);
    for (size_t done = 0; done < frames; done += block) {
      for (size_t i = 0; i < block; ++i) {
        l[i] = r[i] = 0.3f * (float)std::sin(2.0 * M_PI * 440.0 * (double)(pos + i) / 48000.0);
      }
      const float* in[2] = {l.data(), r.data()};
      float* o[2] = {ol.data(), orr.data()};
      EXPECT_EQ(renderer.Render(in, nullptr, o, (UInt32)block), noErr);
      out.insert(out.end(), ol.begin(), ol.end());
      pos += block;
    }
    return out;
  }
  Unit unit;
  Renderer renderer{unit};
  size_t pos = 0;
};

double Peak(const std::vector<float>& x, size_t from, size_t to) {
  double p = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, (double)std::fabs(x[i]));
  return p;
}

}  // namespace

TEST(KZMS1XLBundle, StateRestoredWhileRenderingFadesOutSwitchesAndFadesIn) {
  Component c = Bundle();
  ASSERT_TRUE(c);
  // Audio counts as running for a block plus 50 ms of the tick clock after
  // a render. Held still, a busy machine that stops this thread between two
  // renders cannot make the restore meet no audio running.
  const FakeTicks ticks;
  // The state to restore: input gain -20 dB.
  CFTypeRef quiet = nullptr;
  {
    Rig other(c);
    ASSERT_EQ(other.unit.SetParameter(kInGain, -20.0f), noErr);
    ASSERT_EQ(other.unit.CopyClassInfo(quiet), noErr);
  }
  Rig rig(c);
  rig.Render(48000 / 4);  // running, fader open
  const double before = Peak(rig.Render(4800), 0, 4800);
  ASSERT_GT(before, 0.2);
  ASSERT_EQ(rig.unit.SetClassInfo(quiet), noErr);
  CFRelease(quiet);
  float v = 0;
  ASSERT_EQ(rig.unit.GetParameter(kInGain, v), noErr);
  EXPECT_EQ(v, 0.0f);  // staged, not yet live
  const std::vector<float> out = rig.Render(48000 / 5);
  ASSERT_EQ(rig.unit.GetParameter(kInGain, v), noErr);
  EXPECT_EQ(v, -20.0f);
  // Somewhere in between the output went (nearly) silent: a 1 ms window
  // far below both levels.
  double lowest = 1.0;
  for (size_t i = 0; i + 48 <= out.size(); i += 48) lowest = std::min(lowest, Peak(out, i, i + 48));
  EXPECT_LT(lowest, 0.003);
  const double after = Peak(out, out.size() - 4800, out.size());
  EXPECT_NEAR(after, before * 0.1, before * 0.03);
  // No step anywhere: neighbouring samples of a 440 Hz sine at 0.3 differ by
  // at most 0.0173.
  for (size_t i = 1; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i] - out[i - 1]), 0.02) << "at " << i;
}

TEST(KZMS1XLBundle, ValidatorStateAndEditorChecks) {
  Component c = Bundle();
  ASSERT_TRUE(c);
  Validator v(c);
  std::string d;
  EXPECT_TRUE(v.ClassInfoRoundTrip(d)) << d;
  EXPECT_TRUE(v.ClassInfoRefusals(d)) << d;
  EXPECT_TRUE(v.EditorShowsHostChanges(d)) << d;
  EXPECT_TRUE(v.EditorClosedWithUnit(d)) << d;
}

// Damaged state data and plain values no setting can have are refused whole.
TEST(KZMS1XLBundle, RefusedStateDataLeavesEveryParameterAsItWas) {
  Component c = Bundle();
  ASSERT_TRUE(c);
  Rig rig(c);
  CFTypeRef good = nullptr;
  ASSERT_EQ(rig.unit.CopyClassInfo(good), noErr);
  ASSERT_EQ(rig.unit.SetParameter(kInGain, 7.5f), noErr);
  ASSERT_EQ(rig.unit.SetParameter(kOutAttenuation, -12.0f), noErr);
  // Not a JSON state, and too short for the plain reader's 33 values.
  const std::string junk = "{\"version\": 2, \"numParams\"";
  struct Case {
    std::string what;
    std::vector<UInt8> bytes;
  };
  std::vector<UInt8> shortBinary(32 * sizeof(double), 0);
  std::vector<Case> cases = {
      {"truncated JSON", std::vector<UInt8>(junk.begin(), junk.end())},
      {"32 of 33 plain values", shortBinary},
  };
  // The saved state damaged: never read as plain values.
  CFDataRef goodData =
      static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(good), CFSTR("data")));
  ASSERT_TRUE(goodData);
  const UInt8* g = CFDataGetBytePtr(goodData);
  for (const auto& d : kztest::DamagedStates(std::vector<UInt8>(g, g + CFDataGetLength(goodData))))
    cases.push_back({d.what, d.data});
  // Plain values that no setting can have: 33 values, one of them wrong.
  std::vector<double> plain;
  for (AudioUnitParameterID i = 0; i < 33; ++i) {
    float v = 0;
    ASSERT_EQ(rig.unit.GetParameter(i, v), noErr);
    plain.push_back(v);
  }
  struct Bad {
    const char* what;
    AudioUnitParameterID param;
    double value;
  };
  const Bad bad[] = {{"plain NaN", kInGain, std::nan("")},
                     {"plain infinity", kInGain, INFINITY},
                     {"plain value above the range", kInGain, 40.5},
                     {"plain value below the range", kOutAttenuation, -1e300},
                     {"plain switch between its steps", kLimType, 0.5},
                     {"plain switch at a tiny value", kBypass, 2.45e-143}};
  for (const Bad& b : bad) {
    std::vector<double> values = plain;
    values[b.param] = b.value;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(values.data());
    cases.push_back({b.what, std::vector<UInt8>(bytes, bytes + values.size() * sizeof(double))});
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const CFIndex n = CFDictionaryGetCount(static_cast<CFDictionaryRef>(good));
    std::vector<const void*> keys((size_t)n), values((size_t)n);
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(good), keys.data(), values.data());
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, k.bytes.data(), (CFIndex)k.bytes.size());
    for (CFIndex i = 0; i < n; ++i) {
      const bool isData = ToStdString(static_cast<CFStringRef>(keys[(size_t)i])) == "data";
      CFDictionarySetValue(dict, keys[(size_t)i], isData ? static_cast<CFTypeRef>(data) : values[(size_t)i]);
    }
    EXPECT_NE(rig.unit.SetClassInfo(dict), noErr);
    CFRelease(data);
    CFRelease(dict);
    float v = 0;
    rig.unit.GetParameter(kInGain, v);
    EXPECT_EQ(v, 7.5f);
    rig.unit.GetParameter(kOutAttenuation, v);
    EXPECT_EQ(v, -12.0f);
  }
  CFRelease(good);
}
