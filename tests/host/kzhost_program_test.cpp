// The built kzhost as a new user runs it, with realistic and careless
// arguments: no file but the output may change, nothing is replaced that is
// not a regular file, and every doubtful result is said.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "RunProgram.h"
#include "kzhost/AudioFile.h"
#include "kzhost/Signals.h"

namespace fs = std::filesystem;
using namespace kzhost;
using kztest::ProgramResult;

namespace {

const std::string kStereo = std::string(KZ_BUNDLE_DIR) + "/TestPlug.component";
const std::string kEditor = std::string(KZ_BUNDLE_DIR) + "/TestEditor.component";

class KzhostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / (std::string("kzhost_program_") + info->name() + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  ProgramResult Kzhost(const std::vector<std::string>& args) { return kztest::RunProgram(KZHOST_PROGRAM, args, dir); }
  std::string Write(const std::string& name, const Planar& audio, double rate = 44100,
                    SampleFormat format = SampleFormat::Float32) {
    std::string error;
    EXPECT_TRUE(WriteWavFile(Path(name), audio, rate, format, error)) << error;
    return Path(name);
  }
  std::string Stereo(const std::string& name, size_t frames = 2000, double amplitude = 0.4) {
    return Write(name, {signals::Sine(440, amplitude, 44100, frames), signals::Sine(330, amplitude, 44100, frames)});
  }
  fs::path dir;
};

}  // namespace

TEST_F(KzhostProgram, PathsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
  const std::string in = Stereo("in.wav");
  const std::string sc = Stereo("sc.wav");
  const std::string out = Stereo("out.wav", 100);
  ASSERT_EQ(Kzhost({"render", kStereo, in, Path("x.wav"), "--save-state", Path("state.aupreset")}).code, 0);
  fs::create_symlink("in.wav", dir / "link.wav");
  fs::create_hard_link(in, dir / "hard.wav");
  const std::string before[3] = {kztest::Slurp(in), kztest::Slurp(sc), kztest::Slurp(out)};
  const std::vector<std::vector<std::string>> cases = {
      {in, "./in.wav"},
      {in, Path("sub/../in.wav")},
      {in, Path("link.wav")},
      {in, Path("hard.wav")},
      {in, out, "--save-state", in},
      {in, out, "--save-state", "out.wav"},
      {in, out, "--sidechain", sc, "--save-state", sc},
      {in, "sc.wav", "--sidechain", sc},
      {in, Path("state.aupreset"), "--state", Path("state.aupreset")},
  };
  fs::create_directories(dir / "sub");
  for (const auto& extra : cases) {
    std::vector<std::string> args{"render", kStereo};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProgramResult r = Kzhost(args);
    EXPECT_EQ(r.code, 2) << extra[1] << "\n" << r.err;
    EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
  }
  EXPECT_EQ(kztest::Slurp(in), before[0]);
  EXPECT_EQ(kztest::Slurp(sc), before[1]);
  EXPECT_EQ(kztest::Slurp(out), before[2]);
  // Restoring a state and saving the result over it is an update.
  const ProgramResult r =
      Kzhost({"render", kStereo, in, out, "--state", "state.aupreset", "--save-state", "state.aupreset"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(KzhostProgram, OnlyRegularFilesAreReplacedAndTheyKeepTheirLinksAndPermissions) {
  const std::string in = Stereo("in.wav");
  // Not regular files: refused, left as they were.
  ASSERT_EQ(mkfifo(Path("fifo.wav").c_str(), 0644), 0);
  fs::create_directories(dir / "folder.wav");
  for (const char* target : {"fifo.wav", "folder.wav"}) {
    const ProgramResult r = Kzhost({"render", kStereo, in, target});
    EXPECT_EQ(r.code, 3) << target << "\n" << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.wav"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.wav"));

  // Read-only: refused even for root, untouched.
  std::ofstream(Path("ro.wav")) << "keep";
  fs::permissions(dir / "ro.wav", fs::perms::owner_read | fs::perms::group_read);
  ProgramResult r = Kzhost({"render", kStereo, in, "ro.wav"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
  EXPECT_EQ(kztest::Slurp(Path("ro.wav")), "keep");

  // A symbolic link is written through; a hard link's other name sees the
  // new file; permissions stay.
  std::ofstream(Path("real.wav")) << "old";
  fs::permissions(dir / "real.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.wav", dir / "sym.wav");
  std::ofstream(Path("shared.wav")) << "old";
  fs::create_hard_link(dir / "shared.wav", dir / "other-name.wav");
  for (const char* target : {"sym.wav", "shared.wav"}) {
    r = Kzhost({"render", kStereo, in, target, "--quiet"});
    ASSERT_EQ(r.code, 0) << target << "\n" << r.err;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "sym.wav"));
  EXPECT_EQ(fs::status(dir / "real.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_GT(fs::file_size(dir / "real.wav"), 2000u);
  EXPECT_EQ(fs::hard_link_count(dir / "shared.wav"), 2u);
  EXPECT_EQ(kztest::Slurp(Path("other-name.wav")), kztest::Slurp(Path("real.wav")));
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();

  // A missing folder is named.
  r = Kzhost({"render", kStereo, in, "no/such/out.wav"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("the folder no/such does not exist"), std::string::npos) << r.err;
}

TEST_F(KzhostProgram, ShortInputAndClippedIntegerOutputAreSaid) {
  // A WAV cut short: the header promises more than the file holds.
  const std::string whole = Write("whole.wav", {signals::Sine(440, 0.4, 44100, 4000)}, 44100, SampleFormat::Pcm16);
  const std::string bytes = kztest::Slurp(whole);
  std::ofstream(Path("cut.wav"), std::ios::binary).write(bytes.data(), 44 + 2 * 1500);
  ProgramResult r = Kzhost({"render", kStereo, "cut.wav", "out.wav"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("promises 4000 frames, 1500 were read"), std::string::npos) << r.err;
  r = Kzhost({"render", kStereo, "whole.wav", "out.wav"});
  EXPECT_EQ(r.err, "");

  // Main + side-chain at 0.9 each peaks near 1.8: clipped in integers only.
  const std::string in = Stereo("loud.wav", 2000, 0.9);
  for (const char* format : {"16", "24", "float"}) {
    r = Kzhost({"render", kStereo, in, "out.wav", "--sidechain", in, "--format", format});
    ASSERT_EQ(r.code, 0) << r.err;
    if (std::string(format) == "float") {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("samples beyond full scale were clipped in out.wav (" + std::string(format) + "-bit)"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("--format float"), std::string::npos);
    }
  }
}

TEST_F(KzhostProgram, SettingsKeepToTheParametersGrid) {
  const std::string in = Stereo("in.wav", 500);
  struct Case {
    const char* setting;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"Mode=2.5", 5, "not one of its steps"},
      {"Bypass=0.5", 5, "not one of its steps"},
      {"Mode=2", 0, ""},
      {"Mode=2.0", 0, ""},
      {"Gain=0x10", 5, "not a decimal number"},
      {"Gain=-0X1", 5, "not a decimal number"},
      {"Gain=", 5, "no value given"},
      {"Gain=1e1", 0, ""},
      {"Gain=-inf", 5, "not a finite number"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Kzhost({"render", kStereo, in, "out.wav", "--set", c.setting, "--save-state", "s.aupreset"});
    EXPECT_EQ(r.code, c.code) << c.setting << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.setting << "\n" << r.err;
  }
}

TEST_F(KzhostProgram, DamagedLibraryIsReportedNeverCrashes) {
  fs::copy(kStereo, dir / "Cut.component", fs::copy_options::recursive);
  const fs::path lib = dir / "Cut.component/Contents/MacOS/TestPlug.so";
  const auto size = fs::file_size(lib);
  for (const double keep : {0.0, 0.01, 0.3, 0.6, 0.9, 0.999}) {
    fs::resize_file(lib, static_cast<uintmax_t>(static_cast<double>(size) * keep));
    for (const char* command : {"info", "validate"}) {
      const ProgramResult r = Kzhost({command, "Cut.component"});
      EXPECT_EQ(r.signal, 0) << command << " at " << keep;
      EXPECT_EQ(r.code, 4) << command << " at " << keep << "\n" << r.err;
      EXPECT_NE(r.err.find("the bundle's library is damaged"), std::string::npos) << r.err;
    }
  }
}

TEST_F(KzhostProgram, ValidateComparesTheBundlesIdentifiersWithItsInfoFile) {
  fs::copy(kEditor, dir / "Changed.component", fs::copy_options::recursive);
  const fs::path info = dir / "Changed.component/Contents/Info.txt";
  std::string text = kztest::Slurp(info.string());
  const auto at = text.find("ComponentSubType = tEdt");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 23, "ComponentSubType = tXYZ");
  std::ofstream(info, std::ios::trunc) << text;
  ProgramResult r = Kzhost({"validate", "Changed.component"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("FAIL  identifiers match Info.txt: the plug-in calls itself subtype 'tEdt'"), std::string::npos)
      << r.out;
  r = Kzhost({"validate", kEditor});
  EXPECT_NE(r.out.find("PASS  identifiers match Info.txt  (subtype and manufacturer, bundle identifier agree)"),
            std::string::npos)
      << r.out;
}

TEST_F(KzhostProgram, MessagesSayWhatIsWrongInPlainNumbers) {
  const std::string in = Stereo("in.wav", 500);
  fs::create_directories(dir / "states");
  // A WAV whose header claims an absurd rate.
  std::string bytes = kztest::Slurp(in);
  const uint32_t rate = 2000000000u;
  std::memcpy(&bytes[24], &rate, 4);
  std::ofstream(Path("fast.wav"), std::ios::binary) << bytes;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"render", kStereo, in, "o.wav", "--state", "states"}, 3, "states: is a folder, not a state file"},
      {{"render", kStereo, "fast.wav", "o.wav"}, 3, "the sample rate 2000000000 Hz is out of range"},
      {{"render", kStereo, in, "missing/o.wav"}, 3, "the folder missing does not exist"},
      {{"editor", kStereo, "--png", "e.png"}, 6, "the plug-in has no editor"},
      {{"info", kStereo}, 0, ""},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Kzhost(c.args);
    EXPECT_EQ(r.code, c.code) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  ProgramResult r = Kzhost({"info", kStereo});
  EXPECT_NE(r.out.find("Latency:       32 samples (0.73 ms) at 44100 Hz"), std::string::npos) << r.out;
  Write("r48.wav", {signals::Sine(440, 0.4, 48000, 48000 * 2 + 24)}, 48000);
  r = Kzhost({"render", kStereo, "r48.wav", "o.wav"});
  EXPECT_NE(r.out.find("(2.001 s) at 48000 Hz"), std::string::npos) << r.out;

  // gen_signals --help prints its usage and writes nothing.
  r = kztest::RunProgram(GEN_SIGNALS_PROGRAM, {"--help"}, dir.string());
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: gen_signals OUTDIR"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "--help"));
}
