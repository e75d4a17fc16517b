// The three editions through `kzhost render` with what a host may feed
// them: non-finite input samples, and bypass and solo switched on and off
// while audio runs (`--at`, whose timing is checked here too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "TestFolder.h"
#include "../framework/FakeTicks.h"
#include "../host/RunProgram.h"
#include "kzhost/AudioFile.h"
#include "kzhost/Renderer.h"
#include "kzhost/Signals.h"
#include "kzhost/Unit.h"

namespace fs = std::filesystem;
using namespace kzhost;

namespace {

constexpr double kRate = 44100;

struct Edition {
  const char* name;
  std::vector<std::string> switches;  // bypass and every solo
  std::vector<std::string> external;  // settings that key from the side chain
  std::vector<std::string> working;   // settings under which the whole path works
};

const std::vector<Edition>& Editions() {
  // Input driven, the compressors compressing, the look-ahead limiter limiting.
  static const std::vector<Edition> e{
      {"KZMS1XL",
       {"Bypass On/Off", "SC - Solo - M", "SC - Solo - S"},
       {"SC - Source - M=1", "SC - Source - S=1"},
       {"IN - Gain=6", "CP - Threshold M=-30", "CP - Ratio M=0.7", "CP - Threshold S=-30", "CP - Ratio S=0.7",
        "LIM - Type=1", "LIM - Release=40"}},
      {"KZMS1",
       {"Bypass On/Off", "SC - Solo"},
       {"SC - Source=1"},
       {"IN - Gain=6", "CP - Threshold=-30", "CP - Ratio=0.7", "LIM - Type=1", "LIM - Release=40"}},
      {"KZ1",
       {"Bypass On/Off", "SC - Solo"},
       {"SC - Source=1"},
       {"IN - Gain=6", "CP - Threshold=-30", "CP - Ratio=0.7", "LIM - Type=1", "LIM - Release=40"}},
  };
  return e;
}

std::string Bundle(const Edition& e) { return std::string(KZ_BUNDLE_DIR) + "/" + e.name + ".component"; }

class RenderFaults : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::string Write(const std::string& name, const Planar& audio) {
    std::string error;
    EXPECT_TRUE(WriteWavFile(Path(name), audio, kRate, SampleFormat::Float32, error)) << error;
    return Path(name);
  }
  // Renders into 32-bit float; `extra` are further arguments.
  Planar Render(const Edition& e, const std::string& in, const std::vector<std::string>& extra, std::string* err = nullptr) {
    const std::string out = Path("out.wav");
    std::vector<std::string> args{"render", Bundle(e), in, out, "--format", "float", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const kztest::ProgramResult r = kztest::RunProgram(KZHOST_PROGRAM, args, dir.string());
    EXPECT_EQ(r.code, 0) << e.name << ": " << r.err;
    if (err) *err = r.err;
    Planar p;
    double rate = 0;
    std::string error;
    EXPECT_TRUE(ReadWavFile(out, p, rate, error)) << error;
    return p;
  }
  kztest::TestFolder dir{"kz_render_faults_"};
};

std::vector<std::string> Sets(const std::vector<std::string>& settings) {
  std::vector<std::string> args;
  for (const auto& s : settings) args.insert(args.end(), {"--set", s});
  return args;
}

bool SameBits(const Planar& a, const Planar& b) {
  if (a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c)
    if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
      return false;
  return true;
}

// Loud material: two low tones near full scale, and the demo mix softened
// (two one-pole low-passes at 300 Hz, so that its own steps stay small next
// to a click) and raised to a peak of 0.95.
Planar TwoTone(size_t n) {
  Planar p(2, std::vector<float>(n));
  const auto a = signals::Sine(55, 0.5, kRate, n), b = signals::Sine(131, 0.45, kRate, n, 1.0);
  for (size_t i = 0; i < n; ++i) {
    p[0][i] = a[i] + b[i];
    p[1][i] = a[i] - b[i];
  }
  return p;
}

Planar Program(size_t n) {
  Planar p{signals::DemoMix(kRate, n, 0), signals::DemoMix(kRate, n, 1)};
  const float a = float(std::exp(-2 * M_PI * 300 / kRate));
  for (auto& c : p)
    for (int pass = 0; pass < 2; ++pass) {
      float y = 0;
      for (float& x : c) x = y = x + a * (y - x);
    }
  float peak = 0;
  for (const auto& c : p)
    for (float x : c) peak = std::max(peak, std::abs(x));
  for (auto& c : p)
    for (float& x : c) x *= 0.95f / peak;
  return p;
}

// Largest step between neighbouring samples of any channel in [from, to).
double LargestStep(const Planar& p, size_t from, size_t to) {
  double step = 0;
  for (const auto& c : p)
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, c.size()); ++i)
      step = std::max(step, double(std::abs(c[i] - c[i - 1])));
  return step;
}

}  // namespace

// One NaN or infinity in any input channel counts as a 0 there: the render
// is the same, bit for bit, as that of the file with a 0 in its place, in
// every edition, on the working path, bypassed and soloed.
TEST_F(RenderFaults, NonFiniteInputSamplesAreTakenAsZero) {
  const size_t n = 11025, at = 1000;
  const Planar main = TwoTone(n);
  const Planar key{signals::Sine(90, 0.8, kRate, n), signals::Noise(0.5, n, 7)};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    bool inKey;  // the bad sample is in the side-chain file
    int channel;
    float bad;
    int mode;  // 0 working, 1 bypassed, 2 soloed
  };
  const Case cases[] = {
      {"NaN left", false, 0, nan, 0},      {"+inf right", false, 1, inf, 0}, {"-inf left", false, 0, -inf, 0},
      {"NaN key left", true, 0, nan, 0},   {"inf key right", true, 1, inf, 0}, {"NaN bypassed", false, 0, nan, 1},
      {"NaN soloed", false, 1, nan, 2},    {"NaN key soloed", true, 0, nan, 2},
  };
  const std::string cleanMain = Write("main.wav", main), cleanKey = Write("key.wav", key);
  for (const Edition& e : Editions())
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ", " + c.what);
      Planar bad = c.inKey ? key : main, zero = bad;
      bad[size_t(c.channel)][at] = c.bad;
      zero[size_t(c.channel)][at] = 0.0f;
      const std::string badFile = Write("bad.wav", bad), zeroFile = Write("zero.wav", zero);
      std::vector<std::string> settings = e.working;
      if (c.mode == 1) settings.push_back("Bypass On/Off=1");
      if (c.mode == 2) settings.push_back(e.switches[1] + "=1");
      if (c.inKey) settings.insert(settings.end(), e.external.begin(), e.external.end());
      auto args = [&](const std::string& keyFile) {
        auto a = Sets(settings);
        a.insert(a.end(), {"--sidechain", keyFile});
        return a;
      };
      std::string err;
      const Planar got = Render(e, c.inKey ? cleanMain : badFile, args(c.inKey ? badFile : cleanKey), &err);
      const Planar want = Render(e, c.inKey ? cleanMain : zeroFile, args(c.inKey ? zeroFile : cleanKey));
      EXPECT_EQ(err.find("non-finite"), std::string::npos) << err;
      EXPECT_EQ(signals::Measure(got).nonFinite, 0);
      EXPECT_TRUE(SameBits(got, want));
    }
}

// Bypass and every solo switched on and off over loud material: around each
// switch the output steps from sample to sample no more than the same render
// untoggled does, give or take what the fader's own slope adds.
TEST_F(RenderFaults, LeavingBypassOrSoloDoesNotClick) {
  const size_t n = size_t(kRate * 0.8);
  const double on = 0.2, off = 0.45, window = 0.08;
  const struct {
    const char* what;
    Planar audio;
  } materials[] = {{"two tones", TwoTone(n)}, {"program", Program(n)}};
  for (const auto& m : materials) {
    const std::string in = Write("in.wav", m.audio);
    for (const Edition& e : Editions()) {
      const Planar plain = Render(e, in, {"--block", "64"});
      for (const std::string& sw : e.switches) {
        SCOPED_TRACE(std::string(e.name) + ", " + sw + ", " + m.what);
        const Planar toggled = Render(e, in, {"--block", "64", "--at", std::to_string(on), sw + "=1", "--at",
                                              std::to_string(off), sw + "=0"});
        for (double t : {on, off}) {
          const size_t from = size_t(t * kRate), to = size_t((t + window) * kRate);
          const double was = LargestStep(plain, from, to), is = LargestStep(toggled, from, to);
          EXPECT_LE(is, was + 0.005) << "at " << t << " s: untoggled " << was;
        }
      }
    }
  }
}

// --at takes effect at the first block boundary at or after its time: the
// render first differs from the one without it there (the input gain acts
// before the delay, so the compensated output moves at that frame or within
// a control period or two after it). Names and values are checked first; a
// time beyond the input is reported and not applied.
TEST_F(RenderFaults, AtSetsAParameterAtTheFirstBlockBoundaryAtOrAfterItsTime) {
  const Edition& kz1 = Editions()[2];
  const std::string in = Write("in.wav", TwoTone(size_t(kRate * 0.25)));
  const struct {
    const char* block;
    const char* seconds;
    long boundary;
  } cases[] = {{"1000", "0.101", 5000}, {"64", "0.101", 4480}, {"1000", "0", 0}, {"1", "0.05", 2205}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("block ") + c.block + ", at " + c.seconds);
    const Planar plain = Render(kz1, in, {"--block", c.block});
    const Planar changed = Render(kz1, in, {"--block", c.block, "--at", c.seconds, "IN - Gain=-12"});
    long first = -1;
    for (size_t i = 0; i < plain[0].size() && first < 0; ++i)
      if (plain[0][i] != changed[0][i] || plain[1][i] != changed[1][i]) first = long(i);
    EXPECT_GE(first, c.boundary);
    EXPECT_LT(first, c.boundary + 100);
  }

  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } refusals[] = {
      {{"--at", "0.1", "No Such Knob=1"}, 5, "unknown parameter"},
      {{"--at", "0.1", "IN - Gain=99"}, 5, "out of range"},
      {{"--at", "0.1", "Bypass On/Off=0.5"}, 5, "steps"},
      {{"--at", "9", "IN - Gain=3"}, 0, "not applied"},
  };
  for (const auto& r : refusals) {
    std::vector<std::string> args{"render", Bundle(kz1), in, Path("refused.wav"), "--quiet"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const kztest::ProgramResult p = kztest::RunProgram(KZHOST_PROGRAM, args, dir.string());
    EXPECT_EQ(p.code, r.code) << p.err;
    EXPECT_NE(p.err.find(r.says), std::string::npos) << p.err;
    EXPECT_EQ(fs::exists(Path("refused.wav")), r.code == 0);
  }
}

// A state restored while audio runs switches in the fader's silence, and
// the switch clears the delay; the fader must not rise before the delay
// holds fresh audio again. Through the unit as a host drives it: rendering
// block by block, the host hands back the state it was given earlier.
TEST_F(RenderFaults, AStateRestoredWhileRenderingDoesNotClick) {
  // Audio counts as running for a block plus 50 ms of the tick clock after a
  // render: held still, so that a busy machine stopping this thread between
  // two renders cannot make the restore meet no audio running.
  const FakeTicks ticks;
  const size_t block = 64, n = block * 350, at = size_t(kRate * 0.2);
  const Planar audio = TwoTone(n);
  for (const Edition& e : Editions()) {
    SCOPED_TRACE(e.name);
    auto render = [&](bool restore) {
      Component c = nullptr;
      std::string error;
      Unit unit;
      EXPECT_TRUE(LoadBundle(Bundle(e), c, error) && unit.Open(c, error)) << error;
      Renderer r(unit);
      StreamLayout layout;
      layout.sampleRate = kRate;
      layout.maxFrames = int(block);
      EXPECT_TRUE(r.Configure(layout, error)) << error;
      CFTypeRef state = nullptr;
      EXPECT_EQ(unit.CopyClassInfo(state), noErr);
      Planar out(2, std::vector<float>(n));
      for (size_t pos = 0; pos < n; pos += block) {
        if (restore && pos == at / block * block) {
          EXPECT_EQ(unit.SetClassInfo(state), noErr);
        }
        const float* in[2] = {audio[0].data() + pos, audio[1].data() + pos};
        float* o[2] = {out[0].data() + pos, out[1].data() + pos};
        EXPECT_EQ(r.Render(in, nullptr, o, UInt32(block)), noErr);
      }
      if (state) CFRelease(state);
      return out;
    };
    const Planar plain = render(false), restored = render(true);
    const size_t from = at, to = at + size_t(kRate * 0.08);
    const double was = LargestStep(plain, from, to), is = LargestStep(restored, from, to);
    EXPECT_LE(is, was + 0.005) << "untouched " << was;
  }
}

// The limiter's type or release switched while it limits hot drums: from
// the switch on no sample passes the ceiling (-0.1 dBFS, give or take 0.01
// dB), and around the switch the output steps from sample to sample no more
// than the untoggled renders (either setting held throughout) do there.
TEST_F(RenderFaults, SwitchingTheLimiterWhileItLimitsHoldsTheCeiling) {
  Planar drums;
  ASSERT_TRUE(signals::Make("drums", kRate, 0.8, 2, drums));
  const std::string in = Write("drums.wav", drums);
  // 5 ms into the second hit: what the look-ahead delay holds at the
  // switch, raised 12 dB, is over the ceiling by 6 dB and more.
  const double at = 0.505;
  const size_t from = size_t(at * kRate) - 44, to = from + size_t(kRate * 0.02);
  const double ceiling = std::pow(10.0, -0.1 / 20), limit = std::pow(10.0, -0.09 / 20);
  float loudest = 0;
  for (size_t i = from; i < from + 44; ++i) loudest = std::max(loudest, std::abs(drums[0][i]));
  ASSERT_GT(loudest * std::pow(10.0, 12.0 / 20), 2 * ceiling);
  const struct {
    const char* param;
    const char* was;
    const char* is;
    const char* held;  // the other limiter setting, throughout
  } cases[] = {
      {"LIM - Type", "Peak", "RMS", "LIM - Release=0"},  {"LIM - Type", "RMS", "Peak", "LIM - Release=0"},
      {"LIM - Type", "Peak", "RMS", "LIM - Release=30"}, {"LIM - Type", "RMS", "Peak", "LIM - Release=30"},
      {"LIM - Release", "0", "60", "LIM - Type=RMS"},    {"LIM - Release", "60", "0", "LIM - Type=RMS"},
      {"LIM - Release", "0", "60", "LIM - Type=Peak"},   {"LIM - Release", "60", "0", "LIM - Type=Peak"},
  };
  for (const Edition& e : Editions())
    for (const auto& c : cases) {
      const std::string was = std::string(c.param) + "=" + c.was, is = std::string(c.param) + "=" + c.is;
      SCOPED_TRACE(std::string(e.name) + ", " + c.held + ", " + was + " -> " + c.is);
      const std::vector<std::string> base{"--block", "64", "--set", "CP - Gain=12", "--set", c.held, "--set", was};
      auto with = [&base](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
      };
      const Planar toggled = Render(e, in, with({"--at", std::to_string(at), is}));
      const Planar before = Render(e, in, base), after = Render(e, in, with({"--set", is}));
      double peak = 0;
      for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = from; i < toggled[ch].size(); ++i) peak = std::max(peak, double(std::abs(toggled[ch][i])));
      EXPECT_LE(peak, limit) << "peak after the switch " << 20 * std::log10(peak) << " dBFS";
      const double untoggled = std::max(LargestStep(before, from, to), LargestStep(after, from, to));
      EXPECT_LE(LargestStep(toggled, from, to), untoggled) << "untoggled " << untoggled;
    }
}
