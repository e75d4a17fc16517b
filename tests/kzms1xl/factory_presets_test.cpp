// The factory presets in the KZMS-1 XL bundle: factory preset files the
// plug-in reads, each doing what its name says to the demo mix.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IParam.h"
#include "KZMS1XL.h"
#include "VLFileDialog.h"
#include "kzhost/Signals.h"

namespace fs = std::filesystem;
using namespace kzms1xl;

namespace {

constexpr int kId = vlFourCC("vlD1");
constexpr double kRate = 44100;

fs::path FactoryFolder() {
  return fs::path(KZ_BUNDLE_DIR) / "KZMS1XL.component/Contents/Resources/Factory Presets - KZMS1XL";
}

// The plug-ins' Application Support folders for the whole program: no real
// home and no user's autoload preset. Removed when the program ends.
struct ScratchSupport {
  fs::path dir;
  ScratchSupport() {
    std::string tmpl = (fs::temp_directory_path() / "kz_factory_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    setenv("KZ_USER_DOMAIN_DIR", tmpl.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", tmpl.c_str(), 1);
  }
  ~ScratchSupport() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

std::unique_ptr<KZMS1XL> NewPlug() {
  static const ScratchSupport scratch;
  EXPECT_FALSE(scratch.dir.empty());
  return std::make_unique<KZMS1XL>(IPlugInstanceInfo{"com.veltrano.kz.tests.factory", "KZMS1XL_View"});
}

const kzhost::Planar& Demo() {
  static const kzhost::Planar demo = [] {
    kzhost::Planar p;
    EXPECT_TRUE(kzhost::signals::Make("demo", kRate, 8.0, 2, p));
    return p;
  }();
  return demo;
}

// Renders the demo mix through the plug-in in host-sized blocks.
kzhost::Planar Render(KZMS1XL& plug) {
  const kzhost::Planar& in = Demo();
  const size_t frames = in[0].size();
  kzhost::Planar out(2, std::vector<float>(frames));
  std::vector<float> silence(512, 0.0f);
  for (size_t pos = 0; pos < frames; pos += 512) {
    const int n = (int)std::min<size_t>(512, frames - pos);
    float* inputs[4] = {const_cast<float*>(in[0].data() + pos), const_cast<float*>(in[1].data() + pos),
                        silence.data(), silence.data()};
    float* outputs[2] = {out[0].data() + pos, out[1].data() + pos};
    plug.ProcessReplacing(inputs, outputs, n);
  }
  return out;
}

struct Figures {
  double peakDb, rmsDb, crestDb;
  double sideToMidDb;  // side energy against mid energy
  double highToLowDb;  // above about 5 kHz against below about 200 Hz
};

double Db(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

Figures Measure(const kzhost::Planar& a) {
  // Skip the first second: the detectors settle.
  const size_t from = (size_t)kRate;
  double peak = 0, sum = 0, mid = 0, side = 0, high = 0, low = 0;
  size_t n = 0;
  for (int c = 0; c < 2; ++c) {
    double hpState = 0, hpPrev = 0, lp = 0;
    const double hpA = std::exp(-2 * M_PI * 5000 / kRate), lpA = 1 - std::exp(-2 * M_PI * 200 / kRate);
    for (size_t i = 0; i < a[c].size(); ++i) {
      const double x = a[c][i];
      hpState = hpA * (hpState + x - hpPrev);  // one-pole high-pass
      hpPrev = x;
      lp += lpA * (x - lp);
      if (i < from) continue;
      peak = std::max(peak, std::fabs(x));
      sum += x * x;
      high += hpState * hpState;
      low += lp * lp;
      ++n;
    }
  }
  for (size_t i = from; i < a[0].size(); ++i) {
    const double m = 0.5 * (a[0][i] + a[1][i]), s = 0.5 * (a[0][i] - a[1][i]);
    mid += m * m;
    side += s * s;
  }
  Figures f;
  f.peakDb = 20 * std::log10(std::max(peak, 1e-15));
  f.rmsDb = Db(sum / (double)n);
  f.crestDb = f.peakDb - f.rmsDb;
  f.sideToMidDb = Db(side) - Db(mid);
  f.highToLowDb = Db(high) - Db(low);
  return f;
}

struct Result {
  Figures out;
  // The compressors' gain reduction: the wet path alone, against the same
  // settings with both ratios at 1:1.
  double gainReductionDb;
};

Result RenderPreset(const std::string& name) {
  const fs::path file = FactoryFolder() / (name + ".kzms1xl");
  auto plug = NewPlug();
  EXPECT_TRUE(plug->fileDialog->openFXP(kId, file.c_str())) << file;
  Result r;
  r.out = Measure(Render(*plug));
  double wetRms[2];
  for (int linear = 0; linear < 2; ++linear) {
    auto wet = NewPlug();
    EXPECT_TRUE(wet->fileDialog->openFXP(kId, file.c_str()));
    std::vector<std::pair<int, double>> changes = {{kDryWet, 100.0}};
    if (linear) changes.insert(changes.end(), {{kRatioM, 0.0}, {kRatioS, 0.0}});
    for (auto [p, v] : changes) {
      wet->GetParam(p)->SetValue(v);
      wet->OnParamChange(p);
    }
    wetRms[linear] = Measure(Render(*wet)).rmsDb;
  }
  r.gainReductionDb = wetRms[1] - wetRms[0];
  return r;
}

TEST(FactoryPresets, AreFactoryPresetFilesInSubfoldersThatThePlugInReads) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(FactoryFolder()))
    if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), FactoryFolder()).string());
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {
      "Drums/Smash (parallel, dry-wet).kzms1xl", "Mastering/Brickwall -0.3 dB.kzms1xl",
      "Mastering/M-S Width.kzms1xl",             "Mix Bus/Gentle Glue.kzms1xl",
      "Mix Bus/Punchy.kzms1xl",                  "Vocals/De-Ess (side-chain high-pass).kzms1xl"};
  EXPECT_EQ(found, expected);

  for (const std::string& f : found) {
    SCOPED_TRACE(f);
    const fs::path path = FactoryFolder() / f;
    auto plug = NewPlug();
    EXPECT_TRUE(plug->fileDialog->isFactoryPreset(kId, path.c_str()));
    // Not deletable, not overwritable without the factory flag.
    EXPECT_FALSE(plug->fileDialog->deleteFXP(kId, path.c_str()));
    EXPECT_FALSE(plug->fileDialog->saveFXP(kId, false, path.c_str()));
    ASSERT_TRUE(plug->fileDialog->openFXP(kId, path.c_str()));
    EXPECT_EQ(plug->statePresetName, path.stem().string());
    // Every parameter is stored: a host-state round trip of the loaded
    // preset changes nothing.
    ByteChunk state;
    ASSERT_TRUE(plug->SerializeState(&state));
    auto again = NewPlug();
    ASSERT_GT(again->UnserializeState(&state, 0), 0);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(again->GetParam(i)->Value(), plug->GetParam(i)->Value()) << i;
  }
}

TEST(FactoryPresets, EachDoesWhatItsNameSaysToTheDemoMix) {
  const Figures dry = Measure(Demo());
  std::map<std::string, Result> r;
  for (const char* name : {"Mix Bus/Gentle Glue", "Mix Bus/Punchy", "Mastering/Brickwall -0.3 dB",
                           "Mastering/M-S Width", "Vocals/De-Ess (side-chain high-pass)",
                           "Drums/Smash (parallel, dry-wet)"}) {
    r[name] = RenderPreset(name);
    const Figures& f = r[name].out;
    std::printf("%-40s peak %6.2f dBFS  rms %6.2f dBFS  crest %5.2f dB  S/M %6.2f dB  HF/LF %6.2f dB  GR %5.2f dB\n",
                name, f.peakDb, f.rmsDb, f.crestDb, f.sideToMidDb, f.highToLowDb, r[name].gainReductionDb);
  }
  std::printf("%-40s peak %6.2f dBFS  rms %6.2f dBFS  crest %5.2f dB  S/M %6.2f dB  HF/LF %6.2f dB\n", "(demo mix)",
              dry.peakDb, dry.rmsDb, dry.crestDb, dry.sideToMidDb, dry.highToLowDb);

  const Result& glue = r["Mix Bus/Gentle Glue"];
  const Result& punchy = r["Mix Bus/Punchy"];
  const Result& wall = r["Mastering/Brickwall -0.3 dB"];
  const Result& width = r["Mastering/M-S Width"];
  const Result& deess = r["Vocals/De-Ess (side-chain high-pass)"];
  const Result& smash = r["Drums/Smash (parallel, dry-wet)"];

  // Glue: a few dB of gain reduction, the level kept.
  EXPECT_GT(glue.gainReductionDb, 1.0);
  EXPECT_LT(glue.gainReductionDb, 6.0);
  EXPECT_NEAR(glue.out.rmsDb, dry.rmsDb, 3.0);
  // Punchy: compression that lets the hits through: the crest stays.
  EXPECT_GT(punchy.gainReductionDb, 1.5);
  EXPECT_GT(punchy.out.crestDb, dry.crestDb - 0.5);
  EXPECT_GT(punchy.out.crestDb, smash.out.crestDb + 1.0);
  // Brickwall: nothing above -0.3 dBFS, and louder than the mix.
  EXPECT_LE(wall.out.peakDb, -0.3);
  EXPECT_GT(wall.out.rmsDb, dry.rmsDb + 3.0);
  // Width: more side against mid than the mix has.
  EXPECT_GT(width.out.sideToMidDb, dry.sideToMidDb + 2.0);
  // De-ess: the highs come down against the lows.
  EXPECT_LT(deess.out.highToLowDb, dry.highToLowDb - 1.0);
  // Smash: far more gain reduction than the glue, a flatter crest.
  EXPECT_GT(smash.gainReductionDb, glue.gainReductionDb + 3.0);
  EXPECT_LT(smash.out.crestDb, glue.out.crestDb - 2.0);
}

}  // namespace
