// Saved states of the three products as a user meets them through the
// built kzhost: a state saved with --save-state restores with --state, and
// the same state damaged in any of the usual ways is refused with a message
// that says so, a failing exit status and no output file (it used to be read
// as raw values: +40 dB of input gain and a file peaking far above 0 dBFS).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "../host/RunProgram.h"
#include "damaged_states.h"
#include "kzhost/AudioFile.h"
#include "kzhost/Plist.h"
#include "kzhost/Signals.h"

namespace fs = std::filesystem;
using namespace kzhost;

namespace {

class StateProgram : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kz_state_program_" + std::string(GetParam()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::string Bundle() const { return std::string(KZ_BUNDLE_DIR) + "/" + GetParam() + ".component"; }
  kztest::ProgramResult Kzhost(const std::vector<std::string>& args) {
    return kztest::RunProgram(KZHOST_PROGRAM, args, dir.string());
  }
  PlistValue ReadPlist(const std::string& name) {
    PlistValue root;
    std::string error;
    EXPECT_TRUE(ParsePlistXml(kztest::Slurp(Path(name)), root, error)) << error;
    return root;
  }
  void WriteStateWithData(const PlistValue& good, const std::vector<uint8_t>& data, const std::string& name) {
    PlistValue v = good;
    for (auto& [key, value] : v.dict)
      if (key == "data") value = PlistValue::Bytes(data);
    std::ofstream(Path(name), std::ios::binary) << WritePlistXml(v);
  }
  double Peak(const std::string& name) {
    Planar p;
    double rate = 0;
    std::string error;
    EXPECT_TRUE(ReadWavFile(Path(name), p, rate, error)) << error;
    double peak = 0;
    for (const auto& ch : p)
      for (float x : ch) peak = std::max(peak, (double)std::fabs(x));
    return peak;
  }
  fs::path dir;
};

TEST_P(StateProgram, DamagedStatesAreRefusedAndNothingIsWritten) {
  std::string error;
  const size_t frames = 4410;
  ASSERT_TRUE(WriteWavFile(Path("in.wav"),
                           {signals::Sine(440, 0.5, 44100, frames), signals::Sine(330, 0.5, 44100, frames)}, 44100,
                           SampleFormat::Float32, error))
      << error;
  const auto saved = Kzhost({"render", Bundle(), "in.wav", "first.wav", "--quiet", "--format", "float", "--set",
                             "IN - Gain=3", "--save-state", "good.aupreset"});
  ASSERT_EQ(saved.code, 0) << saved.err;
  const PlistValue good = ReadPlist("good.aupreset");
  ASSERT_TRUE(good.Find("data"));

  // The good state restores and sounds as it did.
  const auto restored = Kzhost({"render", Bundle(), "in.wav", "again.wav", "--quiet", "--format", "float", "--state",
                                "good.aupreset"});
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_EQ(Peak("again.wav"), Peak("first.wav"));
  ASSERT_LT(Peak("first.wav"), 1.0);

  for (const kztest::DamagedState& c : kztest::DamagedStates(good.Find("data")->data)) {
    SCOPED_TRACE(c.what);
    WriteStateWithData(good, c.data, "bad.aupreset");
    const auto r = Kzhost({"render", Bundle(), "in.wav", "bad.wav", "--quiet", "--state", "bad.aupreset"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("bad.wav")));
    fs::remove(Path("bad.wav"));
  }
}

INSTANTIATE_TEST_SUITE_P(Products, StateProgram, ::testing::Values("KZMS1XL", "KZMS1", "KZ1"));

}  // namespace
