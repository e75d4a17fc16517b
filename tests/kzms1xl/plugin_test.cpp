// The KZMS-1 XL plug-in object: construction, notices, meters, JSON state
// and preset switches, driven directly (the host-level checks run through
// kzhost in kzms1xl_bundle_test).

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cmath>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <string>
#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

#include "ByteChunk.h"
#include "IControl.h"
#include "IGraphics.h"
#include "KZMS1XL.h"
#include "VLConfig.h"
#include "VLControls.h"
#include "VLFileDialog.h"
#include "VLEditorCommands.h"
#include "VLStateCodec.h"
#include "vl_statedoc.h"
#include "../framework/FakeTicks.h"
#include "Waiting.h"

using namespace kzms1xl;

namespace fs = std::filesystem;

namespace {

// This program's own Application Support folders, so that the user preset
// folder it sets is seen by no other test running at the same time.
struct PrivateFolders {
  // A per-process folder under the temp directory, removed when the program exits.
  fs::path root;
  // Creates the local and user folders and points KZ_LOCAL_DOMAIN_DIR and KZ_USER_DOMAIN_DIR at
  // them, overwriting any earlier value.
  PrivateFolders() {
    // The process id in the name keeps test processes that run side by side apart.
    root = fs::temp_directory_path() / ("kz plugin test " + std::to_string(::getpid()));
    fs::create_directories(root / "local");
    fs::create_directories(root / "user");
    ::setenv("KZ_LOCAL_DOMAIN_DIR", (root / "local").c_str(), 1);
    ::setenv("KZ_USER_DOMAIN_DIR", (root / "user").c_str(), 1);
  }
  // The error_code overload of remove_all reports a failure instead of throwing out of a
  // destructor.
  ~PrivateFolders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
const PrivateFolders& Folders() {
  // A function-local static is built on the first call and torn down at program exit, after every
  // test.
  static PrivateFolders f;
  return f;
}
// This is initialised during static initialisation, so the environment already points at the
// private folders before any test constructs a plug.
const bool kFoldersReady = (Folders(), true);

// Lifts three protected VLPlug members into public view for the checks below.
struct Plug : KZMS1XL {
  Plug() : KZMS1XL(IPlugInstanceInfo{"com.veltrano.kz.tests.nowhere", "KZMS1XL_View"}) {}
  explicit Plug(IPlugInstanceInfo info) : KZMS1XL(std::move(info)) {}
  using VLPlug::meterMode;
  using VLPlug::paramsChanged;
  using VLPlug::presetSwitching;
};

// Host state layout: a 32-bit length, then the JSON text. The length is a parameter so that tests
// can write one that disagrees with the text.
ByteChunk StateChunk(const std::string& text, int32_t length) {
  ByteChunk c;
  c.Put(&length);
  c.PutBytes(text.data(), (int)text.size());
  return c;
}
ByteChunk StateChunk(const std::string& text) { return StateChunk(text, (int32_t)text.size()); }

std::string StateText(Plug& p) {
  ByteChunk c;
  EXPECT_TRUE(p.SerializeState(&c));
  int32_t n = 0;
  // Get returns the position after the read, which is 4 after the length prefix.
  EXPECT_EQ(c.Get(&n, 0), 4);
  // The text runs n bytes after the 4-byte prefix and is not zero-terminated in the chunk.
  return std::string(reinterpret_cast<const char*>(c.GetBytes()) + 4, (std::size_t)n);
}

double Value(Plug& p, int i) { return p.GetParam(i)->Value(); }
double Pending(Plug& p, int i) { return p.GetParam(i)->Pending(); }

// Six buffers serve four inputs and two outputs. Inputs 0 and 1 carry the constant level, inputs 2
// and 3 stay silent, and the outputs land in buffers 4 and 5.
void Render(Plug& p, int frames, float level = 0.0f) {
  std::vector<float> buf[6];
  float* in[4];
  float* out[2];
  for (int c = 0; c < 6; ++c) buf[c].assign((std::size_t)frames, c < 2 ? level : 0.0f);
  for (int c = 0; c < 4; ++c) in[c] = buf[c].data();
  for (int c = 0; c < 2; ++c) out[c] = buf[4 + c].data();
  p.ProcessReplacing(in, out, frames);
}

// Renders `frames` of a 441 Hz sine at 0.3 (from sample `pos` on) through
// the chain of precision T; the left output.
template <typename T>
std::vector<T> RenderSine(Plug& p, int frames, long& pos) {
  // Uses the same six-buffer layout as Render, with the sine on inputs 0 and 1 only.
  std::vector<T> buf[6];
  T* in[4];
  T* out[2];
  for (int c = 0; c < 6; ++c) buf[c].assign((std::size_t)frames, T(0));
  for (int i = 0; i < frames; ++i)
    buf[0][i] = buf[1][i] = T(0.3 * std::sin(2.0 * M_PI * 441.0 * double(pos + i) / 44100.0));
  for (int c = 0; c < 4; ++c) in[c] = buf[c].data();
  for (int c = 0; c < 2; ++c) out[c] = buf[4 + c].data();
  // if constexpr picks the float or double entry point at compile time, and the other branch is
  // not instantiated for this T.
  if constexpr (std::is_same_v<T, float>)
    p.ProcessReplacing(in, out, frames);
  else
    p.ProcessDoubleReplacing(in, out, frames);
  pos += frames;
  return buf[4];
}

template <typename T>
double PeakOf(const std::vector<T>& x) {
  double peak = 0;
  // Casting the magnitude to double keeps both std::max arguments the same type for either T.
  for (T v : x) peak = std::max(peak, (double)std::fabs(v));
  return peak;
}

}  // namespace

// ------------------------------------------------------------ construction

TEST(KZMS1XLPlug, ConstructionEndsInTheGainReductionViewWithNoPreset) {
  Plug p;
  EXPECT_EQ(p.NParams(), kNumParams);
  EXPECT_EQ(p.GetLatency(), 32);
  EXPECT_EQ(p.meterMode.load(), 1);
  EXPECT_TRUE(p.paramsChanged.load());
  EXPECT_EQ(p.presetSwitching.load(), 0);
  ASSERT_NE(p.presetNameDisplay, nullptr);
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "---");
  ASSERT_NE(p.GetGUI(), nullptr);
  EXPECT_EQ(p.GetGUI()->NControls(), 69);  // background and 68 controls
  IGraphics* g = p.GetGUI();
  const char* expected[3][3] = {{"L", "cmp", "R"}, {"M", "cmp", "S"}, {"L", "lim", "R"}};
  // Row by row, the labels must read L/cmp/R, M/cmp/S and L/lim/R.
  for (int row = 0; row < 3; ++row)
    for (int slot = 0; slot < 3; ++slot)
      EXPECT_STREQ(static_cast<ITextControl*>(g->GetControl(p.meterLabels[row][slot]))->GetText(),
                   expected[row][slot]);
  EXPECT_EQ(g->GetControl(p.meterSourceButtons[1])->GetValue(), 1.0);
  // With no preset loaded there is a single preset slot, named "-".
  EXPECT_EQ(p.NPresets(), 1);
  EXPECT_STREQ(p.GetPresetName(0), "-");
}

// Two constructions race on separate threads, and both must end with the full parameter set.
TEST(KZMS1XLPlug, ConstructionsFromTwoThreadsBothSucceed) {
  IPlugAU* a = nullptr;
  IPlugAU* b = nullptr;
  std::thread t1([&] { a = VLMakePlug<Plug>("x", "y"); });
  std::thread t2([&] { b = VLMakePlug<Plug>("x", "y"); });
  t1.join();
  t2.join();
  // a and b are read only after both joins, so the threads' writes are visible here.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->NParams(), kNumParams);
  delete a;
  delete b;
}

TEST(KZMS1XLPlug, AutoloadPresetIsLoadedButNeverBecomesCurrent) {
  // Referencing kFoldersReady keeps the static initialiser in the program and confirms the folders
  // are set up.
  ASSERT_TRUE(kFoldersReady);
  const fs::path user = Folders().root / "User Presets";
  fs::create_directories(user);
  {
    Plug a;
    // The folder is given with a trailing slash.
    ASSERT_TRUE(a.config->SetUserPresetFolder((user.string() + "/").c_str()));
    a.GetParam(kInGain)->SetValue(-6.5);
    a.GetParam(kLimType)->SetValue(1);
    // Saves the current values under the name autoload in the user preset folder; the next
    // construction picks that file up.
    ASSERT_TRUE(a.fileDialog->saveFXP(kEdition.uniqueID, false, (user / "autoload.kzms1xl").c_str()));
  }
  {
    // Plug b takes the saved values at construction, yet shows "---", has no current path and
    // keeps meter mode 1.
    Plug b;
    EXPECT_EQ(Value(b, kInGain), -6.5);
    EXPECT_EQ(Value(b, kLimType), 1);
    EXPECT_STREQ(b.presetNameDisplay->GetText(), "---");
    EXPECT_EQ(b.currentPresetPath(), "");
    EXPECT_EQ(b.meterMode.load(), 1);
  }
  // A damaged autoload file changes nothing and shows nothing.
  {
    // Overwrites the file with bytes that are no preset. The temporary ofstream flushes and closes
    // at the end of the statement.
    std::ofstream(user / "autoload.kzms1xl", std::ios::binary | std::ios::trunc) << "damaged";
    Plug c;
    // IN - Gain stays at its default of 0 dB.
    EXPECT_EQ(Value(c, kInGain), 0);
    EXPECT_STREQ(c.presetNameDisplay->GetText(), "---");
    // Empties the user preset folder setting again before the block ends.
    c.config->SetUserPresetFolder("");
  }
}

// ----------------------------------------------------------------- notices

TEST(KZMS1XLPlug, LinkCopiesCompressorSettingsOnlyWhenOnAndOnlyForSingleChanges) {
  Plug p;
  IGraphics* g = p.GetGUI();
  // Link off: nothing copied.
  p.GetParam(kAttackS)->SetValue(70);
  p.OnParamChange(kAttackS);
  EXPECT_EQ(Value(p, kAttackM), 40);

  // SetValueFromPlug turns the link switch on without sending a parameter notice.
  g->GetControl(p.linkSwitch)->SetValueFromPlug(1.0);
  p.GetParam(kAttackS)->SetValue(70);
  p.OnParamChange(kAttackS);
  EXPECT_DOUBLE_EQ(Value(p, kAttackM), 70);
  // The copy reaches both the value and the pending value.
  EXPECT_DOUBLE_EQ(Pending(p, kAttackM), 70);
  p.GetParam(kThresholdM)->SetValue(-20);
  p.OnParamChange(kThresholdM);
  // The link copies in both directions, from S to M here.
  EXPECT_NEAR(Value(p, kThresholdS), -20, 1e-9);

  // A sweep over every parameter (host initialisation) copies nothing.
  p.GetParam(kRatioS)->SetValue(0.8);
  // OnParamReset stands for a sweep over every parameter. No copy takes place, so RatioM keeps its
  // default 0 although RatioS is 0.8.
  p.OnParamReset();
  EXPECT_EQ(Value(p, kRatioM), 0.0);
}

TEST(KZMS1XLPlug, ModifiedMarkFollowsSingleChangesOfTheCurrentPreset) {
  Plug p;
  p.OnParamChange(kInGain);
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "---");
  // The display shows the file name without its folder and extension.
  p.MakeCurrent("/presets/Vocals.kzms1xl");
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "Vocals");
  // A reset sweep does not mark the preset as modified.
  p.OnParamReset();
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "Vocals");
  p.OnParamChange(kInGain);
  // A single change prefixes "*" to the name.
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "*Vocals");
  p.ClearCurrent();
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "---");
}

TEST(KZMS1XLPlug, NoticesWhilePresetSwitchingChangeNothing) {
  Plug p;
  p.MakeCurrent("/presets/Vocals.kzms1xl");
  p.GetGUI()->GetControl(p.linkSwitch)->SetValueFromPlug(1.0);
  p.paramsChanged = false;
  // presetSwitching is a counter. While it is nonzero, a notice neither raises paramsChanged, nor
  // copies linked settings, nor marks the preset.
  ++p.presetSwitching;
  p.GetParam(kAttackS)->SetValue(70);
  p.OnParamChange(kAttackS);
  --p.presetSwitching;
  EXPECT_FALSE(p.paramsChanged.load());
  EXPECT_EQ(Value(p, kAttackM), 40);
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "Vocals");
}

TEST(KZMS1XLPlug, SampleRateAndBlockSizeNotices) {
  Plug p;
  p.paramsChanged = false;
  // A block-size change raises paramsChanged but leaves the latency at 32.
  p.SetBlockSize(256);
  EXPECT_TRUE(p.paramsChanged.load());
  EXPECT_EQ(p.GetLatency(), 32);
  p.SetSampleRate(48000);
  // The latencies fit a fixed time: 32 samples at 44.1 kHz is about 0.726 ms, which is 34.8
  // samples at 48 kHz and 69.7 at 96 kHz, rounded to 35 and 70.
  EXPECT_EQ(p.GetLatency(), 35);
  p.SetSampleRate(96000);
  EXPECT_EQ(p.GetLatency(), 70);
}

// A fade-out notice silences the output until the fade-in notice, whatever
// parameter changes come in between; in either chain.
template <typename T>
void FadeNoticesHoldUntilUndone() {
  Plug p;
  p.SetSampleRate(44100);
  p.SetBlockSize(441);
  long pos = 0;
  // Twenty 10 ms blocks (0.2 s) let the output settle before its peak is taken.
  for (int i = 0; i < 20; ++i) RenderSine<T>(p, 441, pos);
  const double level = PeakOf(RenderSine<T>(p, 441, pos));
  ASSERT_GT(level, 0.2);
  // Fade requests arrive as notices for their own parameter indexes.
  p.OnParamChange(kFadeOutRequest);
  // Allows five blocks (50 ms) for the fade to reach silence.
  for (int i = 0; i < 5; ++i) RenderSine<T>(p, 441, pos);
  EXPECT_LT(PeakOf(RenderSine<T>(p, 441, pos)), 1e-6);
  // A change by the host or the editor meanwhile does not end the fade.
  p.GetParam(kInGain)->SetValue(-6);
  p.OnParamChange(kInGain);
  // Every one of the five blocks after the gain change must stay silent.
  for (int i = 0; i < 5; ++i) EXPECT_LT(PeakOf(RenderSine<T>(p, 441, pos)), 1e-6) << "block " << i;
  p.OnParamChange(kFadeInRequest);
  // Allows fifty blocks (half a second) to fade back; only 30% of the earlier level is required.
  for (int i = 0; i < 50; ++i) RenderSine<T>(p, 441, pos);
  EXPECT_GT(PeakOf(RenderSine<T>(p, 441, pos)), level * 0.3);
}

TEST(KZMS1XLPlug, FadeNoticesHoldUntilUndone) {
  {
    SCOPED_TRACE("float chain");
    FadeNoticesHoldUntilUndone<float>();
  }
  {
    SCOPED_TRACE("double chain");
    FadeNoticesHoldUntilUndone<double>();
  }
}

// A host that runs both chains: each takes every change. The double chain of
// an instance that also runs its float chain renders exactly as that of an
// instance that runs the double chain alone.
TEST(KZMS1XLPlug, BothChainsTakeEveryParameterChange) {
  // Two instances get the same settings and gain changes; only 'both' also runs its float chain.
  Plug both, alone;
  long posBoth = 0, posFloat = 0, posAlone = 0;
  for (Plug* p : {&both, &alone}) {
    p->SetSampleRate(44100);
    p->SetBlockSize(441);
  }
  std::vector<double> a, b;
  for (int block = 0; block < 60; ++block) {
    if (block == 20 || block == 40) {
      for (Plug* p : {&both, &alone}) {
        p->GetParam(kInGain)->SetValue(block == 20 ? 9.0 : -12.0);
        p->OnParamChange(kInGain);
      }
    }
    // The float chain runs first on the same instance, so taking a change there must not use it up
    // before the double chain reads it.
    RenderSine<float>(both, 441, posFloat);
    const auto x = RenderSine<double>(both, 441, posBoth);
    const auto y = RenderSine<double>(alone, 441, posAlone);
    a.insert(a.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
  }
  ASSERT_EQ(a.size(), b.size());
  // ASSERT stops at the first differing sample instead of reporting thousands.
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
}

TEST(KZMS1XLPlug, LedsFollowTheirSwitches) {
  Plug p;
  IGraphics* g = p.GetGUI();
  // The LED is the non-switch control bound to kLimOn, because the limiter switch shares that
  // index.
  const int led = [&] {
    for (int i = 0; i < g->NControls(); ++i)
      if (g->GetControl(i)->ParamIdx() == kLimOn && dynamic_cast<ISwitchControl*>(g->GetControl(i)) == nullptr)
        return i;
    return -1;
  }();
  ASSERT_GE(led, 0);
  // The limiter is on by default, so its LED starts lit.
  EXPECT_EQ(g->GetControl(led)->GetValue(), 1.0);
  p.GetParam(kLimOn)->SetValue(0);
  p.OnParamChange(kLimOn);
  EXPECT_EQ(g->GetControl(led)->GetValue(), 0.0);
}

TEST(KZMS1XLPlug, MeterSourceNoticesSetTheViewAndLabels) {
  Plug p;
  IGraphics* g = p.GetGUI();
  auto label = [&](int row, int slot) {
    return std::string(static_cast<ITextControl*>(g->GetControl(p.meterLabels[row][slot]))->GetText());
  };
  // Not pressed: only the mode.
  p.OnParamChange(34);
  // With no source button pressed, the notice only sets meterMode to 0 and leaves the labels as
  // they were.
  EXPECT_EQ(p.meterMode.load(), 0);
  EXPECT_EQ(label(2, 2), "R");
  EXPECT_EQ(label(2, 1), "lim");
  // Once the first button is pressed, the same notice also relabels: "ctrl" in the middle of row 2
  // and "in" in the middle of row 0.
  g->GetControl(p.meterSourceButtons[0])->SetValueFromPlug(1.0);
  p.OnParamChange(34);
  EXPECT_EQ(label(2, 1), "ctrl");
  EXPECT_EQ(label(0, 1), "in");
  g->GetControl(p.meterSourceButtons[2])->SetValueFromPlug(1.0);
  // With the third button pressed, notice 36 sets mode 2 and puts "main" in the middle of row 2.
  p.OnParamChange(36);
  EXPECT_EQ(p.meterMode.load(), 2);
  EXPECT_EQ(label(2, 1), "main");
}

TEST(KZMS1XLPlug, MetersReachTheControlsOncePerEditorFrameWithTheFramesExtremes) {
  Plug p;
  IGraphics* g = p.GetGUI();
  const int tick = 44;  // 1 ms at 44.1 kHz; a frame is 1470 samples
  VLMeterArray levels{}, maxima{}, minima{};
  // For each 44-sample tick, every meter in the 3×3×2 arrays gets the same level, peak and gain.
  auto feed = [&](double level, double peak, double gain, int ticks) {
    for (int t = 0; t < ticks; ++t) {
      for (int v = 0; v < 3; ++v)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 2; ++c) {
            levels[v][r][c] = level;
            maxima[v][r][c] = peak;
            minima[v][r][c] = gain;
          }
      p.updateMeters(levels, maxima, minima, tick);
    }
  };
  const double rest = g->GetControl(p.needles[0][0])->GetValue();
  feed(0.5, 0.6, 0.5, 10);  // less than a frame: nothing handed over yet
  EXPECT_EQ(g->GetControl(p.needles[0][0])->GetValue(), rest);
  // Within one frame: one tick clips the input, one tick reduces the gain
  // deeply; the frame shows both although later ticks do not.
  feed(0.5, 1.2, 0.1, 1);
  // By now 41 ticks (1804 samples) have passed, more than one 1470-sample frame, so a handover has
  // taken place.
  feed(0.4, 0.6, 0.8, 30);
  EXPECT_EQ(g->GetControl(p.clipLed)->GetValue(), 1.0);
  // The needles show the level, not the peak.
  EXPECT_DOUBLE_EQ(g->GetControl(p.needles[2][1])->GetValue(), 0.4);
  // Gain-reduction view: readouts get the frame's deepest gain.
  EXPECT_DOUBLE_EQ(static_cast<IMeterBitmapTextControl*>(g->GetControl(p.readouts[1][0]))->GetValue(), 0.1);
  // The next frame without a clip turns the LED off.
  feed(0.4, 0.6, 0.8, 34);
  EXPECT_EQ(g->GetControl(p.clipLed)->GetValue(), 0.0);
}

// ------------------------------------------------------------------ state

TEST(KZMS1XLState, WriterListsVersionNameCountAndEveryParameterInOrder) {
  Plug p;
  // StateText strips the length prefix and returns the bare JSON.
  const std::string text = StateText(p);
  auto doc = vlParseStateDoc(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->version, 2);
  EXPECT_EQ(doc->numParams, kNumParams);
  ASSERT_EQ(doc->afterNumParams.size(), (std::size_t)kNumParams);
  for (int i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(doc->afterNumParams[i].name, kParamSpecs[i].name);
    // A fresh plug saves every parameter at its default.
    EXPECT_EQ(*doc->afterNumParams[i].value, kParamSpecs[i].defaultValue);
  }
  // Members must be written in the order version, presetName, numParams.
  EXPECT_LT(text.find("\"version\""), text.find("\"presetName\""));
  EXPECT_LT(text.find("\"presetName\""), text.find("\"numParams\""));
}

TEST(KZMS1XLState, SavedRestoredIntoAFreshInstanceAndSavedAgainGivesTheSameBytes) {
  ByteChunk first;
  {
    Plug a;
    // Values like 1/3 and 22049.25 check that numbers are written with enough digits to read back
    // exactly.
    const double odd[] = {0.1, -13.7, 1.0 / 3.0, 4999.5, 22049.25};
    const int idx[] = {kInGain, kThresholdS, kRatioM, kHPCutoffS, kLPCutoffM};
    for (int i = 0; i < 5; ++i) a.GetParam(idx[i])->SetValue(odd[i]);
    ASSERT_TRUE(a.SerializeState(&first));
  }
  Plug b;
  EXPECT_EQ(b.UnserializeState(&first, 0), first.Size() - 4);
  ByteChunk second;
  ASSERT_TRUE(b.SerializeState(&second));
  // Byte equality after the round trip shows that reading and writing again loses nothing.
  EXPECT_TRUE(first.IsEqual(second));
  EXPECT_DOUBLE_EQ(Value(b, kRatioM), 1.0 / 3.0);
}

TEST(KZMS1XLState, FractionalSwitchesInADocumentSaveBackAsWholeSteps) {
  // A list parameter and a switch parameter carry fractional values here.
  const std::string text = R"({"version":2,"numParams":2,"LIM - Type":0.5,"SC - Solo - M":0.25})";
  for (const bool presetFile : {false, true}) {
    SCOPED_TRACE(presetFile ? "preset file" : "host state");
    Plug p;
    ByteChunk chunk;
    chunk.PutStr("header");
    const int at = chunk.Size();
    const int32_t n = (int32_t)text.size();
    chunk.Put(&n);
    chunk.PutBytes(text.data(), n);
    // The read starts after a header. For the preset-file case, kPresetFileOffset is added to the
    // start, and the position returned is the same in both cases.
    ASSERT_EQ(p.UnserializeState(&chunk, at + (presetFile ? VLPlug::kPresetFileOffset : 0)), at + n);
    auto doc = vlParseStateDoc(StateText(p));
    ASSERT_TRUE(doc);
    // 0.5 saves back as 1 and 0.25 as 0: the nearest step, with halves going up.
    EXPECT_EQ(*doc->afterNumParams[kLimType].value, 1);
    EXPECT_EQ(*doc->afterNumParams[kSoloM].value, 0);
  }
}

struct ReaderCase {
  const char* what;
  std::string text;
  bool parses;
  // Null means the "before" sentinel set by the test must survive.
  const char* name;  // expected statePresetName, null = unchanged
  std::vector<std::pair<int, double>> values;  // expected after the restore
};

class KZMS1XLReader : public ::testing::TestWithParam<const char*> {
protected:
  // SetUp skips when the locale is not installed. TearDown puts LC_ALL back to "C" so that later
  // tests read numbers under the default locale.
  void SetUp() override {
    const char* loc = GetParam();
    if (!std::setlocale(LC_ALL, loc)) GTEST_SKIP() << "locale " << loc << " is not installed";
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(KZMS1XLReader, Cases) {
  // numParams counts the members after it, unknown and duplicate names included, and members
  // before it are not applied. Numbers given as strings are read. A document without a version
  // parses but applies nothing. Version 1 still applies its values, with the name "unsupported".
  // The first version and presetName win.
  const std::vector<ReaderCase> cases = {
    {"version 1", R"({"version":1,"presetName":"A","numParams":1,"IN - Gain":3.5})", true, "unsupported",
     {{kInGain, 3.5}}},
    {"missing presetName", R"({"version":2,"numParams":1,"IN - Gain":-2.25})", true, "not set", {{kInGain, -2.25}}},
    {"numParams larger than the members", R"({"version":2,"presetName":"B","numParams":40,"IN - Gain":1,"CP - Gain":2})",
     true, "B", {{kInGain, 1}, {kOutGain, 2}}},
    {"numParams smaller", R"({"version":2,"presetName":"C","numParams":1,"IN - Gain":1,"CP - Gain":2})", true, "C",
     {{kInGain, 1}, {kOutGain, 0}}},
    {"members before numParams", R"({"version":2,"IN - Gain":5,"presetName":"D","numParams":1,"CP - Gain":2})", true,
     "D", {{kInGain, 0}, {kOutGain, 2}}},
    {"wrong case", R"({"version":2,"numParams":2,"cp - ratio m":1,"CP - Ratio M":7})", true, "not set",
     {{kRatioM, 1}}},
    {"numbers as strings", R"({"version":"2","presetName":"E","numParams":"2","IN - Gain":"-3.5","CP - Gain":"x"})",
     true, "E", {{kInGain, -3.5}, {kOutGain, 0}}},
    {"duplicates: counted, the later wins", R"({"version":2,"numParams":2,"IN - Gain":4,"IN - Gain":6,"CP - Gain":9})",
     true, "not set", {{kInGain, 6}, {kOutGain, 0}}},
    {"unknown names count", R"({"version":2,"numParams":2,"Nonsense":1,"IN - Gain":2.5})", true, "not set",
     {{kInGain, 2.5}}},
    {"values of other types are skipped", R"({"version":2,"numParams":3,"IN - Gain":null,"CP - Gain":[1],"LIM - Release":{"a":1}})",
     true, "not set", {{kInGain, 0}, {kOutGain, 0}, {kLimRelease, 0}}},
    {"no version", R"({"presetName":"F","numParams":1,"IN - Gain":3})", true, nullptr, {{kInGain, 0}}},
    {"not an object", R"([{"version":2}])", false, nullptr, {}},
    {"bare number", "2", false, nullptr, {}},
    {"empty", "", false, nullptr, {}},
    {"version after numParams, counted", R"({"numParams":2,"version":2,"IN - Gain":5})", true, "not set",
     {{kInGain, 5}}},
    {"version and presetName last", R"({"numParams":2,"IN - Gain":5,"presetName":"G","version":2})", true, "G",
     {{kInGain, 5}}},
    {"first version and presetName win", R"({"version":1,"presetName":"H","numParams":3,"version":2,"presetName":"I","IN - Gain":5})",
     true, "unsupported", {{kInGain, 5}}},
    {"switches and lists to their nearest step",
     R"({"version":2,"numParams":6,"LIM - Type":0.4,"MS Mode On/Off":0.3,"Bypass On/Off":0.5,"SC - Source - M":1.6,"SC - Source - S":-0.2,"IN - Gain":0.25})",
     true, "not set",
     {{kLimType, 0}, {kMSMode, 0}, {kBypass, 1}, {kSourceM, 1}, {kSourceS, 0}, {kInGain, 0.25}}},
    {"truncated", R"({"version":2,"numParams":1,"IN - Gain":3)", false, nullptr, {{kInGain, 0}}},
    {"trailing garbage", R"({"version":2,"numParams":1,"IN - Gain":3} x)", false, nullptr, {{kInGain, 0}}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Plug p;
    // This sentinel shows which cases leave the name alone.
    p.statePresetName = "before";
    ByteChunk chunk = StateChunk(c.text);
    const int start = 0;
    // A document that fails to parse returns the start position.
    EXPECT_EQ(p.UnserializeState(&chunk, start), c.parses ? start + (int)c.text.size() : start);
    EXPECT_EQ(p.statePresetName, c.name ? c.name : "before");
    for (const auto& [i, v] : c.values) EXPECT_DOUBLE_EQ(Value(p, i), v) << kParamSpecs[i].name;
  }
}

// Runs every case under "C" and, where installed, under a decimal-comma locale.
INSTANTIATE_TEST_SUITE_P(Locales, KZMS1XLReader, ::testing::Values("C", "de_DE.UTF-8"));

TEST(KZMS1XLState, LengthPastTheChunkReadsNothing) {
  Plug p;
  const std::string text = R"({"version":2,"numParams":1,"IN - Gain":3})";
  // A length one byte longer than the text points past the end of the chunk.
  ByteChunk chunk = StateChunk(text, (int32_t)text.size() + 1);
  EXPECT_EQ(p.UnserializeState(&chunk, 0), 0);
  EXPECT_EQ(Value(p, kInGain), 0);
  ByteChunk negative = StateChunk(text, -5);
  // A negative length reads nothing either.
  EXPECT_EQ(p.UnserializeState(&negative, 0), 0);
}

TEST(KZMS1XLState, StateAtAnOffsetAndSingleValueReader) {
  ByteChunk chunk;
  chunk.PutStr("header");
  const int start = chunk.Size();
  const std::string text = R"({"version":2,"numParams":3,"IN - Gain":1,"IN - Gain":2,"CP - Gain":7})";
  const int32_t n = (int32_t)text.size();
  chunk.Put(&n);
  chunk.PutBytes(text.data(), n);
  // UnserializeParamVL reads a single named value at the given offset, and the later duplicate
  // wins.
  EXPECT_EQ(UnserializeParamVL(&chunk, start, "IN - Gain"), 2);
  EXPECT_EQ(UnserializeParamVL(&chunk, start, "CP - Gain"), 7);
  // A name absent from the document gives 0.
  EXPECT_EQ(UnserializeParamVL(&chunk, start, "OUT - Attenuation"), 0);
  Plug p;
  EXPECT_EQ(p.UnserializeState(&chunk, start), start + n);
  // "CP - Gain" lands on kOutGain.
  EXPECT_EQ(Value(p, kOutGain), 7);
}

TEST(KZMS1XLState, PresetFilesStageThePeakLimiterHostStateKeepsIt) {
  const std::string text = R"({"version":2,"numParams":1,"IN - Gain":1})";
  Plug p;
  ASSERT_EQ(Value(p, kLimType), 1);
  ByteChunk host = StateChunk(text);
  // Host state leaves LimType at 1 when the document omits it.
  p.UnserializeState(&host, 0);
  EXPECT_EQ(Value(p, kLimType), 1);
  // A preset file's state follows its header.
  ByteChunk file;
  file.PutStr("header");
  const int at = file.Size();
  const int32_t n = (int32_t)text.size();
  file.Put(&n);
  file.PutBytes(text.data(), n);
  // Read as a preset file after its header, the same document sets LimType to 0.
  EXPECT_EQ(p.UnserializeState(&file, VLPlug::kPresetFileOffset + at), at + n);
  EXPECT_EQ(Value(p, kLimType), 0);
}

TEST(KZMS1XLState, APresetFileThatDoesNotParseFailsAndChangesNothing) {
  Plug p;
  p.GetParam(kInGain)->SetValue(5);
  // The three texts are not JSON, a JSON array, and an object without a version.
  for (const std::string text : {"not json", "[1,2]", R"({"presetName":"x"})"}) {
    ByteChunk file;
    file.PutStr("header");
    const int at = file.Size();
    const int32_t n = (int32_t)text.size();
    file.Put(&n);
    file.PutBytes(text.data(), n);
    // A failing preset-file read returns a negative value and leaves LimType, IN - Gain and
    // presetSwitching as they were.
    EXPECT_LT(p.UnserializeState(&file, VLPlug::kPresetFileOffset + at), 0) << text;
    EXPECT_EQ(Value(p, kLimType), 1);
    EXPECT_EQ(Value(p, kInGain), 5);
    EXPECT_EQ(p.presetSwitching.load(), 0);
  }
}

TEST(KZMS1XLState, PlainReaderRunningPastTheEndChangesNothing) {
  Plug p;
  ByteChunk chunk;
  for (int i = 0; i < kNumParams - 1; ++i) {
    // kSPan gets -1 so that a partial apply would show.
    double v = i == kSPan ? -1.0 : kParamSpecs[i].defaultValue;
    chunk.Put(&v);
  }
  // One double short: the read fails, SPan keeps its 0, and nothing from the partial chunk is
  // applied.
  EXPECT_LT(p.UnserializeParams(&chunk, 0), 0);
  EXPECT_EQ(Value(p, kSPan), 0);
  double last = kParamSpecs[kNumParams - 1].defaultValue;
  chunk.Put(&last);
  // Once complete, the read returns the end of the chunk and applies SPan.
  EXPECT_EQ(p.UnserializeParams(&chunk, 0), chunk.Size());
  EXPECT_EQ(Value(p, kSPan), -1);
}

TEST(KZMS1XLState, PlainReaderSweepNeitherCopiesLinkedSettingsNorMarksThePreset) {
  Plug p;
  p.GetGUI()->GetControl(p.linkSwitch)->SetValueFromPlug(1.0);
  p.MakeCurrent("/p/Drums.kzms1xl");
  ByteChunk chunk;
  for (int i = 0; i < kNumParams; ++i) {
    double v = kParamSpecs[i].defaultValue;
    if (i == kAttackS) v = 90;
    chunk.Put(&v);
  }
  // A full plain read acts as a sweep: AttackS changes, but AttackM keeps 40 despite the link, and
  // "Drums" gets no mark.
  ASSERT_GT(p.UnserializeParams(&chunk, 0), 0);
  EXPECT_EQ(Value(p, kAttackS), 90);
  EXPECT_EQ(Value(p, kAttackM), 40);
  EXPECT_STREQ(p.presetNameDisplay->GetText(), "Drums");
}

TEST(KZMS1XLState, RestoreWhileIdleAppliesAtOnce) {
  Plug p;
  ByteChunk chunk = StateChunk(R"({"version":2,"numParams":1,"CP - Attack M":77})");
  p.paramsChanged = false;
  p.UnserializeState(&chunk, 0);
  EXPECT_EQ(Value(p, kAttackM), 77);
  // A restore while idle raises paramsChanged.
  EXPECT_TRUE(p.paramsChanged.load());
  IGraphics* g = p.GetGUI();
  for (int i = 0; i < g->NControls(); ++i)
    if (g->GetControl(i)->ParamIdx() == kAttackM) {
      // The knob shows the normalised value: 77 of the 0–100 range is 0.77.
      EXPECT_DOUBLE_EQ(g->GetControl(i)->GetValue(), 0.77);
    }
}

// A state restore and "Default settings" while audio runs: staged only (the
// parameter and its knob keep their value), applied at the fade's bottom,
// then faded back in.
TEST(KZMS1XLState, RestoreWhileAudioRunsAppliesBetweenFadeOutAndFadeIn) {
  // The clock stands still: audio counts as running from the first block on,
  // however long a busy machine takes between two calls.
  FakeTicks ticks;
  struct Case {
    const char* what;
    double before, after;
    // Starts the change; the checks after it expect the value unchanged and the pending value set.
    std::function<void(Plug&)> stage;
  };
  const Case cases[] = {
      {"state restore", 40, 77,
       [](Plug& p) {
         ByteChunk chunk = StateChunk(R"({"version":2,"numParams":1,"CP - Attack M":77})");
         p.UnserializeState(&chunk, 0);
       }},
      {"Default settings", 77, 40, [](Plug& p) { p.OnGUIParamChange(kCmdDefaultSettings); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plug p;
    p.GetParam(kAttackM)->SetValue(c.before);
    p.OnParamChange(kAttackM);
    // Redrawing first makes knobBefore reflect c.before.
    p.RedrawParamControls();
    p.SetSampleRate(44100);
    p.SetBlockSize(64);
    // Renders 4410 frames (0.1 s) at level 0.25.
    Render(p, 4410, 0.25f);  // running, fader at unity
    ASSERT_TRUE(p.GetIsPlaying());
    IControl* knob = nullptr;
    for (int i = 0; i < p.GetGUI()->NControls(); ++i)
      if (p.GetGUI()->GetControl(i)->ParamIdx() == kAttackM) knob = p.GetGUI()->GetControl(i);
    ASSERT_NE(knob, nullptr);
    const double knobBefore = knob->GetValue();
    c.stage(p);
    EXPECT_EQ(Value(p, kAttackM), c.before);  // staged only
    EXPECT_EQ(Pending(p, kAttackM), c.after);
    EXPECT_EQ(knob->GetValue(), knobBefore);
    double lowest = 1.0;
    bool switchedAtTheBottom = false;
    // Renders up to 200 blocks of 64, stopping once the value arrives, while lowest records the
    // fader's minimum on the way.
    for (int block = 0; block < 200 && Value(p, kAttackM) != c.after; ++block) {
      Render(p, 64, 0.25f);
      lowest = std::min(lowest, (double)p.floatCore->faderGain());
      if (Value(p, kAttackM) != c.after) {
        EXPECT_EQ(knob->GetValue(), knobBefore);
      } else {
        // Reached in the block where the value switched: the fader must have dipped below 0.01 by
        // then.
        switchedAtTheBottom = lowest < 0.01;
      }
    }
    EXPECT_EQ(Value(p, kAttackM), c.after);
    EXPECT_NE(knob->GetValue(), knobBefore);
    EXPECT_TRUE(switchedAtTheBottom);
    // 200 more blocks (12800 samples) for the fade-in to finish.
    for (int block = 0; block < 200; ++block) Render(p, 64, 0.25f);
    EXPECT_GT(p.floatCore->faderGain(), 0.99f);
    EXPECT_EQ(p.presetSwitching.load(), 0);
  }
}

// Audio that stopped half a 32-bit tick wrap (24.9 days) ago or longer is
// not running: a state restored then applies at once.
TEST(KZMS1XLState, RestoreLongAfterTheLastBlockAppliesAtOnce) {
  FakeTicks ticks;
  // 0x80000100 is just over half the 32-bit range. 0x100000000 is a whole wrap, where a 32-bit
  // difference would be zero.
  for (const uint64_t later : {0x80000100ull, 0x100000000ull}) {
    SCOPED_TRACE(later);
    ticks.Set(5000);
    Plug p;
    p.SetSampleRate(44100);
    p.SetBlockSize(64);
    Render(p, 64, 0.25f);
    ASSERT_TRUE(p.GetIsPlaying());
    // Moving the fake clock on makes GetIsPlaying false without rendering anything.
    ticks.Set(5000 + later);
    EXPECT_FALSE(p.GetIsPlaying());
    ByteChunk chunk = StateChunk(R"({"version":2,"numParams":1,"CP - Attack M":77})");
    p.UnserializeState(&chunk, 0);
    EXPECT_EQ(Value(p, kAttackM), 77);
  }
}

TEST(KZMS1XLState, DefaultSettingsWhileIdle) {
  Plug p;
  p.GetParam(kInGain)->SetValue(12);
  p.OnGUIParamChange(kCmdDefaultSettings);
  // While idle, the defaults apply at once and presetSwitching is back to 0.
  EXPECT_EQ(Value(p, kInGain), 0);
  EXPECT_EQ(p.presetSwitching.load(), 0);
}

// The audio thread renders (meters, preset switches at the fades' bottom,
// controls redrawn from there) while the editor's thread restores states,
// changes parameters and draws frames: for the thread sanitizer.
TEST(KZMS1XLState, RestoresAndDrawingWhileAnotherThreadRenders) {
  // Audio counts as running throughout, so every restore is staged and
  // carried out by the audio thread.
  FakeTicks ticks;
  Plug p;
  p.SetSampleRate(48000);
  p.SetBlockSize(128);
  IGraphics* g = p.GetGUI();
  // The two states alternate via i & 1, so each restore changes both IN - Gain and LIM - On/Off.
  ByteChunk states[2] = {StateChunk(R"({"version":2,"numParams":2,"IN - Gain":-6,"LIM - On/Off":0})"),
                         StateChunk(R"({"version":2,"numParams":2,"IN - Gain":3,"LIM - On/Off":1})")};
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    while (!stop.load()) {
      // The audio thread renders until stop is set, counting each block.
      Render(p, 128, 0.8f);
      ++blocks;
    }
  });
  // Waits until n more blocks than now have been rendered; WaitUntil's result reports whether that
  // happened.
  auto rendered = [&](long n) {
    const long until = blocks.load() + n;
    return kztest::WaitUntil([&] { return blocks.load() >= until; });
  };
  EXPECT_TRUE(rendered(10)) << "the audio thread renders nothing";
  // The loop stops at the first failure instead of piling up follow-on errors.
  for (int i = 0; i < 40 && !HasFailure(); ++i) {
    p.UnserializeState(&states[i & 1], 0);
    // A GUI change between restores, cycling through 0.0 to 0.9.
    p.SetParameterFromGUI(kAttackM, (i % 10) / 10.0);
    IRECT r;
    // Draws the dirty area on this thread, as an editor frame would.
    if (g->IsDirty(&r)) g->Draw(&r);
    // A few blocks under way before the next restore: some arrive while
    // the last one is still fading, some after it was switched.
    EXPECT_TRUE(rendered(1 + i % 4)) << "the audio thread stopped at restore " << i;
  }
  // A last restore is carried out on the audio thread at its fade's bottom,
  // and faded back in within as many samples as a restore takes alone.
  ByteChunk last = StateChunk(R"({"version":2,"numParams":2,"IN - Gain":-1.5,"LIM - On/Off":0})");
  p.UnserializeState(&last, 0);
  // Polls until the audio thread has applied the last state.
  EXPECT_TRUE(kztest::WaitUntil([&] { return Value(p, kInGain) == -1.5 && Value(p, kLimOn) == 0; }))
      << "the last restore never arrived";
  EXPECT_TRUE(rendered(200));
  // stop must be set before the join, or the audio loop never ends.
  stop = true;
  audio.join();
  // After 200 more blocks, the fader is back near unity and no preset switch is left counted.
  EXPECT_GT(p.floatCore->faderGain(), 0.99f);
  EXPECT_EQ(p.presetSwitching.load(), 0);
}
