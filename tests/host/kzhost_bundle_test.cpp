// kzhost driving the test plug-in bundles: renders that must give exact
// samples (the test plug-in outputs main + side-chain and reports
// int(0.73 ms x rate) samples of latency), validation, and every refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFolder.h"
#include "kzhost/AudioFile.h"
#include "kzhost/ClassInfo.h"
#include "kzhost/Cli.h"
#include "kzhost/Signals.h"
#include "kzhost/Unit.h"

namespace fs = std::filesystem;
using namespace kzhost;

namespace {

// Both bundles sit under KZ_BUNDLE_DIR: kStereo offers the layouts 2-2 and 4-2 (the info test
// below checks this), and kMono is the one with a mono 2-1 layout.
const std::string kStereo = std::string(KZ_BUNDLE_DIR) + "/TestPlug.component";
const std::string kMono = std::string(KZ_BUNDLE_DIR) + "/TestPlugMono.component";

// Holds one command's exit code and everything it wrote to standard output and standard error,
// kept as strings so the checks can search the messages.
struct CmdResult {
  int code;
  std::string out, err;
};

// Calls RunKzhost inside this process rather than the built program, with string streams in place
// of standard output and error, so each call captures only its own messages.
CmdResult Kzhost(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunKzhost(args, out, err);
  return {code, out.str(), err.str()};
}

class KzhostBundle : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Writes 32-bit float unless another format is given, and returns the full path so a call can
  // sit directly in an argument list. A failed write is only an EXPECT, so the test goes on and
  // fails at the render that needs the file.
  std::string Write(const std::string& name, const Planar& audio, double rate,
                    SampleFormat format = SampleFormat::Float32) {
    std::string error;
    EXPECT_TRUE(WriteWavFile(Path(name), audio, rate, format, error)) << error;
    return Path(name);
  }
  // When rate is non-null it receives the file's sample rate. On a failed read the EXPECT fails
  // and whatever p holds is returned.
  Planar Read(const std::string& name, double* rate = nullptr) {
    Planar p;
    double r = 0;
    std::string error;
    EXPECT_TRUE(ReadWavFile(Path(name), p, r, error)) << error;
    if (rate) *rate = r;
    return p;
  }
  kztest::TestFolder dir{"kzhost_"};
};

// Takes both sample vectors by value and moves them in; their lengths are not checked against each
// other.
Planar Stereo(std::vector<float> a, std::vector<float> b) { return {std::move(a), std::move(b)}; }

}  // namespace

TEST_F(KzhostBundle, RenderGivesMainPlusSidechainLinedUpWithTheInput) {
  struct Case {
    double rate;
    int block;
    size_t frames;
    bool slow;
    bool compensate;
    long latency;  // what the plug-in reports at this rate
  };
  // The latency column follows int(0.73 ms × rate): 44100 gives 32.19, so 32; 48000 gives 35.04,
  // so 35; 96000 gives 70.08, so 70; 22050 gives 16.10, so 16. Most frame counts are not multiples
  // of the block, so the last block is short, as in 3001 = 17 × 176 + 9.
  const Case cases[] = {
      {44100, 512, 5000, false, true, 32},   {48000, 17, 3001, false, true, 35},
      {96000, 137, 4099, true, true, 70},    {44100, 1, 700, false, true, 32},
      {44100, 4096, 10000, false, false, 32}, {22050, 2027, 6000, true, true, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
    // Main and side-chain carry unrelated signals in each channel, so a side-chain that is
    // dropped, swapped between channels or shifted changes nearly every sample of the sum.
    const Planar main = Stereo(signals::Sine(440, 0.4, c.rate, c.frames), signals::Noise(0.3, c.frames, 11));
    const Planar side = Stereo(signals::NoiseBursts(0.25, c.rate, c.frames, 0.01, 0.02, 5),
                               signals::DrumHits(0.3, c.rate, c.frames, 0.03, 9));
    // Float output keeps the plug-in's sums unrounded, which lets the check below use exact
    // equality instead of a tolerance.
    std::vector<std::string> args = {"render", kStereo, Write("in.wav", main, c.rate), Path("out.wav"),
                                     "--sidechain", Write("sc.wav", side, c.rate), "--block",
                                     std::to_string(c.block), "--format", "float"};
    if (c.slow) args.push_back("--slow");
    if (!c.compensate) args.push_back("--no-compensation");
    const CmdResult r = Kzhost(args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    double rate = 0;
    const Planar out = Read("out.wav", &rate);
    EXPECT_EQ(rate, c.rate);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), c.frames);  // the output is as long as the input
    // Compensation drops exactly the reported latency from the front.
    const size_t shift = c.compensate ? static_cast<size_t>(c.latency) : 0;
    for (size_t ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < c.frames; ++i) {
        // With compensation at 44100 Hz the shift is 32, so out[ch][0] must equal main[ch][32] +
        // side[ch][32]. The last 32 frames have no input behind them and must be exactly 0. With
        // --no-compensation the shift is 0 and each frame is the plain sum at the same index.
        const float want = i + shift < c.frames ? main[ch][i + shift] + side[ch][i + shift] : 0.0f;
        ASSERT_EQ(out[ch][i], want) << "channel " << ch << " frame " << i;
      }
    // Standard output states the latency actually removed: the plug-in's figure when compensating,
    // and "latency 0 samples" with --no-compensation.
    EXPECT_NE(r.out.find("latency " + std::to_string(c.compensate ? c.latency : 0) + " samples"), std::string::npos)
        << r.out;
  }
}

TEST_F(KzhostBundle, MonoFilesAndTwentyFourBitOutput) {
  const double rate = 44100;
  const size_t n = 3000;
  const Planar main = {signals::Sine(1000, 0.5, rate, n)};
  const Planar side = {signals::Noise(0.25, n, 3)};
  // TestPlugMono has a 2-1 layout: mono main + mono side-chain into one output.
  CmdResult r = Kzhost({"render", kMono, Write("m.wav", main, rate), Path("o.wav"), "--sidechain",
                  Write("s.wav", side, rate)});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  Planar out = Read("o.wav");
  ASSERT_EQ(out.size(), 1u);
  // No --format is given, so the default output is checked to within 1/8388608, one 24-bit step.
  // The shift of 32 is the latency at 44100 Hz, and only frames that still have input 32 frames
  // later are compared.
  for (size_t i = 0; i + 32 < n; ++i) ASSERT_NEAR(out[0][i], main[0][i + 32] + side[0][i + 32], 1.0 / 8388608.0) << i;
  // Stereo main with a mono side-chain: the side-chain feeds both of its
  // channels, so the output stays stereo (4-2 rather than 3-1).
  const Planar stereo = Stereo(signals::Sine(300, 0.3, rate, n), signals::Sine(500, 0.3, rate, n));
  // The side-chain here is s.wav from the render above, passed by its path again.
  r = Kzhost({"render", kMono, Write("st.wav", stereo, rate), Path("o3.wav"), "--sidechain", Path("s.wav"), "--format",
              "float"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  out = Read("o3.wav");
  ASSERT_EQ(out.size(), 2u);
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t i = 0; i + 32 < n; ++i) ASSERT_EQ(out[ch][i], stereo[ch][i + 32] + side[0][i + 32]) << i;
  // The stereo-only plug-in gets a mono file on both main channels.
  r = Kzhost({"render", kStereo, Path("m.wav"), Path("o2.wav"), "--format", "float"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  out = Read("o2.wav");
  ASSERT_EQ(out.size(), 2u);
  for (size_t i = 0; i + 32 < n; ++i) {
    ASSERT_EQ(out[0][i], main[0][i + 32]) << i;
    ASSERT_EQ(out[1][i], main[0][i + 32]) << i;
  }
}

TEST_F(KzhostBundle, SettingsAndStateSurviveASaveAndRestore) {
  const Planar main = Stereo(signals::Sine(440, 0.4, 44100, 2000), signals::Sine(660, 0.4, 44100, 2000));
  const std::string in = Write("in.wav", main, 44100);
  // The parameter is set as "mode" here and read back as "Mode" below, and it is given by its text
  // rather than a number.
  CmdResult r = Kzhost({"render", kStereo, in, Path("a.wav"), "--set", "Gain=-6.5", "--set", "mode=Auto", "--set",
                  "Freq=440", "--save-state", Path("a.aupreset")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // The saved state restores into a fresh instance, read back through the unit.
  Component c = nullptr;
  std::string error;
  ASSERT_TRUE(LoadBundle(kStereo, c, error)) << error;
  Unit u;
  ASSERT_TRUE(u.Open(c, error)) << error;
  // The returned CF object is released by this code after SetClassInfo, so the caller owns it; on
  // failure it is nullptr and error is filled.
  CFTypeRef info = LoadClassInfoFile(Path("a.aupreset"), error);
  ASSERT_NE(info, nullptr) << error;
  EXPECT_EQ(u.SetClassInfo(info), noErr);
  CFRelease(info);
  const auto params = u.Parameters();
  // Finds a parameter by exact name in the list taken once above and returns its current value. A
  // missing name records a failure and yields 0, and v also stays 0 if GetParameter does not set
  // it.
  auto value = [&](const char* name) {
    for (const auto& p : params)
      if (p.name == name) {
        float v = 0;
        u.GetParameter(p.id, v);
        return v;
      }
    ADD_FAILURE() << "no parameter " << name;
    return 0.0f;
  };
  EXPECT_EQ(value("Gain"), -6.5f);
  EXPECT_EQ(value("Mode"), 3.0f);  // "Auto" is the fourth text
  EXPECT_EQ(value("Freq"), 440.0f);
  // Restored, then saved again without changes: the same file.
  r = Kzhost({"render", kStereo, in, Path("b.wav"), "--state", Path("a.aupreset"), "--save-state", Path("b.aupreset")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  std::ifstream fa(Path("a.aupreset")), fb(Path("b.aupreset"));
  std::stringstream sa, sb;
  sa << fa.rdbuf();
  sb << fb.rdbuf();
  EXPECT_EQ(sa.str(), sb.str());
  EXPECT_NE(sa.str().find("<key>data</key>"), std::string::npos);
}

TEST_F(KzhostBundle, BadInputsExitNonZeroWithAClearMessage) {
  const Planar stereo = Stereo(signals::Sine(440, 0.4, 44100, 1000), signals::Sine(440, 0.4, 44100, 1000));
  const std::string in = Write("in.wav", stereo, 44100);
  // The same audio at 48000 Hz, for a side-chain whose rate differs from the 44100 Hz input.
  Write("sc48k.wav", stereo, 48000);
  Write("three.wav", {stereo[0], stereo[0], stereo[0]}, 44100);
  // Starts with the RIFF tag, but nothing after it forms a valid WAV header.
  std::ofstream(Path("text.wav")) << "RIFF but not really a wave file";
  // A plist with a data key whose contents are not valid base64.
  std::ofstream(Path("garbage.aupreset")) << "<plist><dict><key>data</key><data>!!</data></dict></plist>";
  // A state of the other test plug-in: a different component.
  ASSERT_EQ(Kzhost({"render", kMono, in, Path("x.wav"), "--save-state", Path("mono.aupreset")}).code, kExitOk);
  struct Case {
    std::vector<std::string> extra;  // after "render BUNDLE"
    int code;
    const char* mentions;
  };
  // An output from an earlier render, which no refused render may touch.
  const std::string out = Write("out.wav", {stereo[1]}, 44100);
  const auto outBefore = fs::last_write_time(out);
  // Each case lists the arguments after the bundle, the exit code, and a fragment that must appear
  // in standard error. The Mode list shows its third text as empty between the commas.
  const Case cases[] = {
      {{Path("missing.wav"), out}, kExitBadFile, "missing.wav: no such file"},
      {{Path("text.wav"), out}, kExitBadFile, "text.wav: not a readable WAV file"},
      {{in, out, "--sidechain", Path("nosc.wav")}, kExitBadFile, "nosc.wav: no such file"},
      {{in, out, "--sidechain", Path("sc48k.wav")}, kExitBadFile, "does not match"},
      {{Path("three.wav"), out}, kExitBadFile, "3 channels"},
      {{in, out, "--sidechain", Path("three.wav")}, kExitBadFile, "3 channels"},
      {{in, out, "--set", "Volume=3"}, kExitBadParameter, "unknown parameter \"Volume\""},
      {{in, out, "--set", "Gain=40.5"}, kExitBadParameter, "out of range [-40, 40]"},
      {{in, out, "--set", "Gain=-1e9"}, kExitBadParameter, "out of range"},
      {{in, out, "--set", "Gain=nan"}, kExitBadParameter, "not a finite number"},
      {{in, out, "--set", "Gain=loud"}, kExitBadParameter, "neither a number nor one of its texts"},
      {{in, out, "--set", "Mode=Medium"}, kExitBadParameter, "Peak, RMS, , Auto"},
      {{in, out, "--state", Path("nostate.aupreset")}, kExitBadFile, "no such state file"},
      {{in, out, "--state", Path("garbage.aupreset")}, kExitBadFile, "not a state file"},
      {{in, out, "--state", Path("mono.aupreset")}, kExitBadFile, "refuses this state"},
      {{in, Path("no/such/folder/out.wav")}, kExitBadFile, "folder/out.wav: the folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", kStereo};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CmdResult r = Kzhost(args);
    EXPECT_EQ(r.code, c.code) << c.mentions << "\n" << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
  // A folder that is not a bundle.
  fs::create_directories(dir / "Fake.component");
  const CmdResult r = Kzhost({"render", Path("Fake.component"), in, out});
  EXPECT_EQ(r.code, kExitBadBundle) << r.err;
  // After every refusal out.wav still has its old write time and one channel, and no .partial file
  // is left in the folder.
  EXPECT_EQ(fs::last_write_time(out), outBefore);
  EXPECT_EQ(Read("out.wav").size(), 1u);
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".partial") << e.path();
}

TEST_F(KzhostBundle, LongRendersShowProgress) {
  // 21 s at a low rate: long enough to report progress, cheap to render.
  const double rate = 8000;
  const Planar main = Stereo(signals::Noise(0.1, 168000, 1), signals::Noise(0.1, 168000, 2));
  CmdResult r = Kzhost({"render", kStereo, Write("long.wav", main, rate), Path("o.wav")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // Progress goes to standard error; with --quiet that stream stays completely empty.
  EXPECT_NE(r.err.find("rendering 50%"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rendering 100%"), std::string::npos) << r.err;
  r = Kzhost({"render", kStereo, Path("long.wav"), Path("o.wav"), "--quiet"});
  EXPECT_EQ(r.err, "");
}

TEST_F(KzhostBundle, ValidatePassesOnBothTestPlugins) {
  // A bundle passes only with exit 0, no FAIL anywhere in the report, and the class info round
  // trip listed as passed.
  for (const auto& bundle : {kStereo, kMono}) {
    const CmdResult r = Kzhost({"validate", bundle});
    EXPECT_EQ(r.code, kExitOk) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PASS  class info round trip"), std::string::npos) << r.out;
  }
}

TEST_F(KzhostBundle, InfoListsLayoutLatencyAndParameters) {
  const CmdResult r = Kzhost({"info", kStereo});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // Each string must appear exactly as shown, column spacing included. The version is printed with
  // its packed form 0x10013, whose low byte 0x13 is the 19. "2 in" counts the main and side-chain
  // buses.
  for (const char* want : {"Version:       1.0.19 (0x10013)", "Channels:      2-2 4-2", "Latency:       32 samples",
                           "Buses:         2 in, 1 out", "\"Gain\"  [-40 .. 40]  default 0", "1=\"RMS\""})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

namespace {
// A component whose open fails with a result that needs all 32 bits.
ComponentResult RefusingEntry(ComponentParameters* params, void*) {
  // Fails only the open selector, with badComponentSelector; a null params pointer or any other
  // selector returns noErr.
  return params && params->what == kComponentOpenSelect ? badComponentSelector : noErr;
}
}  // namespace

TEST(KzhostUnit, AFailedOpenReportsTheComponentsWholeResult) {
  const ComponentDescription desc{kAudioUnitType_Effect, KZ_FOURCC('r', 'F', 'u', 's'), KZ_FOURCC('V', 'L', 'Q', 'N'), 0, 0};
  // Registers RefusingEntry under that description, giving a Component that Unit::Open can be
  // pointed at like one loaded from a bundle.
  Component c = RegisterComponentEntry(&desc, &RefusingEntry, "refusing", nullptr);
  ASSERT_NE(c, nullptr);
  Unit u;
  std::string error;
  // Open must fail and leave the unit closed. The error must also contain the ResultText of the
  // whole result, so a result cut short would not match.
  EXPECT_FALSE(u.Open(c, error));
  EXPECT_FALSE(u.IsOpen());
  EXPECT_NE(error.find(ResultText(badComponentSelector)), std::string::npos) << error;
}
