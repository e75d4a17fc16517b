// The KZMS-1 and KZ-1 bundles through the host: the KZ-1's six channel
// configurations rendered by `kzhost render --layout`, and two editions open
// in one host process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "TestFolder.h"
#include "../host/RunProgram.h"
#include "cocoa/AppKit.h"
#include "kzhost/AudioFile.h"
#include "kzhost/EditorCommand.h"
#include "kzhost/Renderer.h"
#include "kzhost/Signals.h"
#include "kzhost/Unit.h"
#include "kzhost/Validator.h"

namespace fs = std::filesystem;
using namespace kzhost;

namespace {

const std::string kKZ1 = std::string(KZ_BUNDLE_DIR) + "/KZ1.component";
const std::string kKZMS1 = std::string(KZ_BUNDLE_DIR) + "/KZMS1.component";
const std::string kKZMS1XL = std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component";

class EditionsHost : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::string Write(const std::string& name, const Planar& audio) {
    std::string error;
    EXPECT_TRUE(WriteWavFile(Path(name), audio, 44100, SampleFormat::Float32, error)) << error;
    return Path(name);
  }
  Planar Read(const std::string& name) {
    Planar p;
    double rate = 0;
    std::string error;
    EXPECT_TRUE(ReadWavFile(Path(name), p, rate, error)) << error;
    return p;
  }
  // Renders `in` through the KZ-1 in `layout`, compressing hard from an
  // external key, into 32-bit float.
  Planar Render(const std::string& layout, const std::string& in, const std::string& side) {
    const std::string out = "out_" + layout + "_" + fs::path(in).stem().string() + ".wav";
    std::vector<std::string> args{"render", kKZ1, in, Path(out), "--layout", layout, "--format", "float",
                                  "--quiet", "--set", "CP - Threshold=-30", "--set", "CP - Ratio=0.7",
                                  "--set", "IN - Gain=9", "--set", "CP - Dry/Wet=80"};
    if (!side.empty()) {
      args.insert(args.end(), {"--sidechain", side, "--set", "SC - Source=External"});
    }
    const kztest::ProgramResult r = kztest::RunProgram(KZHOST_PROGRAM, args, dir.string());
    EXPECT_EQ(r.code, 0) << layout << ": " << r.err;
    return Read(out);
  }
  kztest::TestFolder dir{"kz_editions_host_"};
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Index of the first sample where `got` differs from `want` bit for bit, -1
// when none does.
long FirstDifference(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (!SameBits(got[i], want[i])) return long(i);
  return -1;
}

std::vector<float> Mean(const Planar& stereo) {
  std::vector<float> m(stereo[0].size());
  for (size_t i = 0; i < m.size(); ++i) m[i] = (stereo[0][i] + stereo[1][i]) * 0.5f;
  return m;
}

}  // namespace

// What the chain's routing tests expect, from the command line: a single
// output carries the mean of the two results the stereo layout gives, a
// single main input feeds both channels, a single key input both keys.
TEST_F(EditionsHost, EveryKZ1LayoutRendersAsItsRoutingPrescribes) {
  const size_t n = 22050;
  Planar stereo{signals::Sine(220, 0.7, 44100, n), signals::Sine(330, 0.3, 44100, n)};
  for (size_t i = 0; i < n; i += 900) stereo[1][i] = 0.9f;  // clicks on the right only
  const std::string st = Write("stereo.wav", stereo);
  const std::string mono = Write("mono.wav", {stereo[0]});
  const std::string key = Write("key.wav", {signals::Sine(90, 0.8, 44100, n)});

  const Planar s22 = Render("2-2", st, "");
  const Planar s21 = Render("2-1", st, "");
  const Planar m11 = Render("1-1", mono, "");
  const Planar m12 = Render("1-2", mono, "");
  const Planar m22 = Render("2-2", mono, "");
  const Planar k42 = Render("4-2", st, key);
  const Planar k31 = Render("3-1", st, key);
  ASSERT_EQ(s22.size(), 2u);
  ASSERT_EQ(s21.size(), 1u);
  ASSERT_EQ(m11.size(), 1u);
  ASSERT_EQ(m12.size(), 2u);
  ASSERT_EQ(k42.size(), 2u);
  ASSERT_EQ(k31.size(), 1u);

  EXPECT_EQ(FirstDifference(s21[0], Mean(s22)), -1);
  EXPECT_EQ(FirstDifference(m12[0], m22[0]), -1);
  EXPECT_EQ(FirstDifference(m12[1], m22[0]), -1);
  EXPECT_EQ(FirstDifference(m11[0], m22[0]), -1);
  EXPECT_EQ(FirstDifference(k31[0], Mean(k42)), -1);
  // The left channel reaches a single output (it is not the right result).
  EXPECT_GT(FirstDifference(s21[0], s22[1]), -1);
  // The external key compresses: the keyed render differs from the plain one.
  EXPECT_GT(FirstDifference(k42[0], s22[0]), -1);
}

// A layout the bundle does not offer is a mistake on the command line (exit
// 2, the configurations `info` lists); files that do not fit an offered one
// are a file problem (exit 3).
TEST_F(EditionsHost, LayoutsTheBundleDoesNotListAreRefused) {
  const std::string st = Write("st.wav", {signals::Sine(220, 0.5, 44100, 1000), signals::Sine(220, 0.5, 44100, 1000)});
  auto offered = [this](const std::string& bundle) {
    const auto r = kztest::RunProgram(KZHOST_PROGRAM, {"info", bundle}, dir.string());
    const size_t at = r.out.find("Channels:");
    const size_t from = r.out.find_first_not_of(' ', at + 9), to = r.out.find(" (inputs-outputs)", at);
    return at == std::string::npos || to == std::string::npos ? std::string("?") : r.out.substr(from, to - from);
  };
  struct Case {
    std::string bundle, layout;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {kKZMS1, "1-1", 2, "layout 1-1 is not one of the plug-in's configurations (" + offered(kKZMS1) + ")"},
      {kKZ1, "2-3", 2, "layout 2-3 is not one of the plug-in's configurations (" + offered(kKZ1) + ")"},
      {kKZ1, "4-1", 2, "layout 4-1 is not one of the plug-in's configurations (" + offered(kKZ1) + ")"},
      {kKZ1, "two-one", 2, "--layout wants INPUTS-OUTPUTS"},
      {kKZ1, "1-1", 3, "input has 2 channels; layout 1-1 takes 1 main channel"},
      {kKZ1, "3-1", 3, "give them with --sidechain"},
  };
  EXPECT_EQ(offered(kKZ1), "1-1 1-2 2-1 3-1 2-2 4-2");
  for (const Case& c : cases) {
    const auto r = kztest::RunProgram(KZHOST_PROGRAM, {"render", c.bundle, st, Path("x.wav"), "--layout", c.layout},
                                      dir.string());
    EXPECT_EQ(r.code, c.code) << c.layout << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.layout << ": " << r.err;
    if (c.code == 2) {
      EXPECT_NE(r.err.find("\"kzhost --help\" shows the usage"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(Path("x.wav")));
  }
}

// A host restores a state the plug-in refuses while a 0.29-peak sine
// renders: every product sounds as without the restore (1 ms peaks within
// 0.1 dB), with no fade out and in. kzhost validate runs the same check.
TEST_F(EditionsHost, ARefusedStateDuringARenderLeavesTheSoundAsItWas) {
  for (const std::string& bundle : {kKZMS1XL, kKZMS1, kKZ1}) {
    Component c = nullptr;
    std::string error;
    ASSERT_TRUE(LoadBundle(bundle, c, error)) << error;
    std::string detail;
    EXPECT_TRUE(Validator(c).RefusedStateDuringRender(detail)) << bundle << ": " << detail;
    EXPECT_EQ(detail.find("nothing judged"), std::string::npos) << bundle << ": " << detail;
  }
}

// A state accepted while audio runs is applied at the fade's bottom; a
// refused one that arrives before then leaves it to be applied all the same.
TEST_F(EditionsHost, ARefusedStateKeepsTheSwitchOfAnEarlierOneThatIsStillToCome) {
  for (const std::string& bundle : {kKZMS1XL, kKZMS1, kKZ1}) {
    SCOPED_TRACE(bundle);
    Component c = nullptr;
    std::string error;
    ASSERT_TRUE(LoadBundle(bundle, c, error)) << error;
    Unit u;
    ASSERT_TRUE(u.Open(c, error)) << error;
    Renderer r(u);
    ASSERT_TRUE(r.Configure(StreamLayout{}, error)) << error;
    AudioUnitParameterID gain = 0;
    for (const ParamInfo& p : u.Parameters())
      if (p.name == "IN - Gain") gain = p.id;
    const std::vector<float> sine = signals::Sine(997, 0.29, 44100, 512);
    std::vector<float> outL(512), outR(512);
    const float* in[2] = {sine.data(), sine.data()};
    float* out[2] = {outL.data(), outR.data()};
    auto render = [&](int blocks) {
      for (int b = 0; b < blocks; ++b) ASSERT_EQ(r.Render(in, nullptr, out, 512), noErr);
    };

    ASSERT_EQ(u.SetParameter(gain, 6.0f), noErr);
    CFTypeRef saved = nullptr;
    ASSERT_EQ(u.CopyClassInfo(saved), noErr);
    const auto dict = static_cast<CFDictionaryRef>(saved);
    CFMutableDictionaryRef junk = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    std::vector<const void*> keys(size_t(CFDictionaryGetCount(dict))), values(keys.size());
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) CFDictionarySetValue(junk, keys[i], values[i]);
    const UInt8 bytes[] = {0x7B, 0x22, 0x00};
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, sizeof bytes);
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, "data", kCFStringEncodingUTF8);
    CFDictionarySetValue(junk, key, data);
    CFRelease(key);
    CFRelease(data);

    ASSERT_EQ(u.SetParameter(gain, 0.0f), noErr);
    render(20);
    EXPECT_EQ(u.SetClassInfo(saved), noErr);
    EXPECT_EQ(u.SetClassInfo(junk), kAudioUnitErr_InvalidPropertyValue);
    render(40);
    float v = -1;
    EXPECT_EQ(u.GetParameter(gain, v), noErr);
    EXPECT_EQ(v, 6.0f);
    CFRelease(junk);
    CFRelease(saved);
  }
}

// Both editions' editors open in one host process: each shows its own
// background and size, and each unit keeps its own parameters and state.
TEST_F(EditionsHost, TwoEditionsInOneProcessKeepTheirOwn) {
  NSClock::setManual(true);
  {
    EditorSession a, b;
    std::string error;
    ASSERT_TRUE(a.Open(kKZMS1, error)) << error;
    ASSERT_TRUE(b.Open(kKZ1, error)) << error;
    a.PumpFrames(2);
    b.PumpFrames(2);
    EXPECT_EQ(a.FactoryDescription(), "KZMS1 View");
    EXPECT_EQ(b.FactoryDescription(), "KZ1 View");
    EXPECT_EQ(a.ViewClassName(), "IGraphicsCocoa_VLKZMS1");
    EXPECT_EQ(b.ViewClassName(), "IGraphicsCocoa_VLKZ1");
    EXPECT_EQ(a.Width(), 905);
    EXPECT_EQ(a.Height(), 379);
    EXPECT_EQ(b.Width(), 905);
    EXPECT_EQ(b.Height(), 379);
    // The KZMS-1's mid/side knobs stand where the KZ-1 has bare panel.
    ASSERT_TRUE(a.WritePNG(Path("a.png")));
    ASSERT_TRUE(b.WritePNG(Path("b.png")));
    EXPECT_NE(kztest::Slurp(Path("a.png")), kztest::Slurp(Path("b.png")));

    // Parameter 7 is "SC - MS Mix" on one and "CP - Threshold" on the other.
    ASSERT_EQ(a.GetUnit().SetParameter(7, 40.0f), noErr);
    ASSERT_EQ(b.GetUnit().SetParameter(7, -25.0f), noErr);
    float va = 0, vb = 0;
    a.GetUnit().GetParameter(7, va);
    b.GetUnit().GetParameter(7, vb);
    EXPECT_EQ(va, 40.0f);
    EXPECT_EQ(vb, -25.0f);
    a.PumpFrames(2);
    b.PumpFrames(2);

    CFTypeRef sa = nullptr, sb = nullptr;
    ASSERT_EQ(a.GetUnit().CopyClassInfo(sa), noErr);
    ASSERT_EQ(b.GetUnit().CopyClassInfo(sb), noErr);
    // Each unit refuses the other edition's state and keeps its values;
    // its own state restores.
    EXPECT_EQ(b.GetUnit().SetClassInfo(sa), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(a.GetUnit().SetClassInfo(sb), kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(a.GetUnit().SetParameter(7, -10.0f), noErr);
    ASSERT_EQ(b.GetUnit().SetParameter(7, -60.0f), noErr);
    ASSERT_EQ(a.GetUnit().SetClassInfo(sa), noErr);
    ASSERT_EQ(b.GetUnit().SetClassInfo(sb), noErr);
    a.GetUnit().GetParameter(7, va);
    b.GetUnit().GetParameter(7, vb);
    EXPECT_EQ(va, 40.0f);
    EXPECT_EQ(vb, -25.0f);
    CFRelease(sa);
    CFRelease(sb);
    EXPECT_EQ(a.HangReport() + b.HangReport(), "");
  }
  NSClock::setManual(false);
}

// In every view of every editor the needles at rest stand clear of the row
// labels ("ctrl", "main", ...) left of the scale: no needle amber where a
// label's glyphs can be.
TEST_F(EditionsHost, NeedlesAtRestCoverNoLabel) {
  struct Edition {
    const std::string& bundle;
    int buttonsY;                // the view buttons' row
    std::vector<int> rowTop;     // each meter row's upper label
  };
  const Edition editions[] = {{kKZMS1XL, 495, {399, 430, 461}}, {kKZMS1, 349, {262, 303}}, {kKZ1, 349, {262, 303}}};
  // Label rectangles run from x 301 to 319; glyphs leave the last column of
  // each cell, so nothing of a label lies right of 317.
  const int labelL = 301, labelR = 318, labelsH = 27;
  NSClock::setManual(true);
  for (const Edition& e : editions) {
    EditorSession s;
    std::string error;
    ASSERT_TRUE(s.Open(e.bundle, error)) << error;
    for (const int buttonX : {335, 365, 395}) {  // in, gain reduction, out
      s.Click(buttonX, e.buttonsY);
      s.PumpFrames(3);
      int amber = 0;
      for (const int top : e.rowTop)
        for (int y = top; y < top + labelsH; ++y)
          for (int x = labelL; x < labelR; ++x) {
            const uint32_t p = s.Window()->pixel(x, y);
            const int r = int(p >> 16 & 0xff), b = int(p & 0xff);
            amber += r > 50 && r > b + 30;
          }
      EXPECT_EQ(amber, 0) << e.bundle << ", view button at x " << buttonX;
    }
    EXPECT_EQ(s.HangReport(), "") << e.bundle;
  }
  NSClock::setManual(false);
}

// The look-ahead delay holds 1024 samples and the limiter's shortest window
// 2: rates outside what they serve are refused (the latency reported would
// not be the delay heard); the rest, 768 kHz among them, are taken.
TEST(EditionsUnit, SampleRatesTheLookAheadCannotServeAreRefused) {
  const struct {
    double rate;
    bool taken;
    long latency;  // samples, when taken
  } cases[] = {
      {2000.0, false, 0},      {2739.0, false, 0},      {2740.0, true, 2},        {44100.0, true, 32},
      {768000.0, true, 560},   {1402739.0, true, 1023}, {1402740.0, false, 0},    {1500000.0, false, 0},
  };
  for (const char* name : {"KZMS1XL", "KZMS1", "KZ1"}) {
    Component c = nullptr;
    std::string error;
    ASSERT_TRUE(LoadBundle(std::string(KZ_BUNDLE_DIR) + "/" + name + ".component", c, error)) << error;
    for (const auto& k : cases) {
      for (bool viaFormat : {false, true}) {
        Unit u;
        ASSERT_TRUE(u.Open(c, error)) << error;
        ASSERT_EQ(u.SetSampleRate(48000.0), noErr);
        const std::string what = std::string(name) + ", " + std::to_string(k.rate) + " Hz" +
                                 (viaFormat ? " in a stream format" : "");
        const OSStatus rc = viaFormat ? u.SetStreamFormat(kAudioUnitScope_Input, 0, 2, k.rate) : u.SetSampleRate(k.rate);
        if (!k.taken) {
          EXPECT_NE(rc, noErr) << what;
          EXPECT_EQ(u.SampleRate(), 48000.0) << what << ": the rate stays";
          AudioStreamBasicDescription f{};
          ASSERT_EQ(u.GetStreamFormat(kAudioUnitScope_Input, 0, f), noErr);
          EXPECT_EQ(f.mChannelsPerFrame, 2u) << what << ": the bus stays";
          continue;
        }
        EXPECT_EQ(rc, noErr) << what;
        EXPECT_EQ(u.SampleRate(), k.rate) << what;
        EXPECT_EQ(std::lround(u.LatencySeconds() * k.rate), k.latency) << what;
      }
    }
  }
}
