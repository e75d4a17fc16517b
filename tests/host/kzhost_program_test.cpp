// The built kzhost as a new user runs it, with realistic and careless
// arguments: no file but the output may change, nothing is replaced that is
// not a regular file, and every doubtful result is said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TestFolder.h"
#include "RunProgram.h"
#include "kzhost/AudioFile.h"
#include "kzhost/Signals.h"

namespace fs = std::filesystem;
using namespace kzhost;
using kztest::ProgramResult;

namespace {

// Every bundle is found under KZ_BUNDLE_DIR. kEditor supplies the Info.txt that the validate test
// edits, and kXL and kKZ1 are used where output levels matter.
const std::string kStereo = std::string(KZ_BUNDLE_DIR) + "/TestPlug.component";
const std::string kEditor = std::string(KZ_BUNDLE_DIR) + "/TestEditor.component";
const std::string kXL = std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component";
const std::string kKZ1 = std::string(KZ_BUNDLE_DIR) + "/KZ1.component";

class KzhostProgram : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Runs the built program KZHOST_PROGRAM as its own process with dir as the working directory, so
  // relative names such as "out.wav" land in dir. The result carries the exit code, both output
  // streams and any signal that ended the process.
  ProgramResult Kzhost(const std::vector<std::string>& args) { return kztest::RunProgram(KZHOST_PROGRAM, args, dir); }
  std::string Write(const std::string& name, const Planar& audio, double rate = 44100,
                    SampleFormat format = SampleFormat::Float32) {
    std::string error;
    EXPECT_TRUE(WriteWavFile(Path(name), audio, rate, format, error)) << error;
    return Path(name);
  }
  // Writes a 440 Hz left and a 330 Hz right sine at 44100 Hz, with 2000 frames and amplitude 0.4
  // unless told otherwise.
  std::string Stereo(const std::string& name, size_t frames = 2000, double amplitude = 0.4) {
    return Write(name, {signals::Sine(440, amplitude, 44100, frames), signals::Sine(330, amplitude, 44100, frames)});
  }
  kztest::TestFolder dir{"kzhost_program_"};
};

}  // namespace

TEST_F(KzhostProgram, PathsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
  const std::string in = Stereo("in.wav");
  const std::string sc = Stereo("sc.wav");
  const std::string out = Stereo("out.wav", 100);
  // A state file made by a plain render, for the case that uses one file both as state and as
  // output.
  ASSERT_EQ(Kzhost({"render", kStereo, in, Path("x.wav"), "--save-state", Path("state.aupreset")}).code, 0);
  // The link's target is relative, so it resolves inside dir to in.wav.
  fs::create_symlink("in.wav", dir / "link.wav");
  fs::create_hard_link(in, dir / "hard.wav");
  // Every file a refused render could overwrite is read in full first and compared after all
  // cases.
  const std::string before[3] = {kztest::Slurp(in), kztest::Slurp(sc), kztest::Slurp(out)};
  // In each case, two arguments reach one file by different spellings: a name relative to dir, a
  // path through sub/.., a symbolic link, a hard link, or a relative against an absolute path. The
  // clash may be between input, side-chain, output and state files in any roles.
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
  // sub/../in.wav resolves only when sub exists, so the folder is made before the loop runs.
  fs::create_directories(dir / "sub");
  for (const auto& extra : cases) {
    std::vector<std::string> args{"render", kStereo};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProgramResult r = Kzhost(args);
    // Every clash is a usage error, code 2; extra[1] in the message shows which case failed.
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
  // The mode becomes r--r-----. Root could still open the file for writing, so passing as root
  // needs kzhost to refuse on the mode bits themselves.
  fs::permissions(dir / "ro.wav", fs::perms::owner_read | fs::perms::group_read);
  ProgramResult r = Kzhost({"render", kStereo, in, "ro.wav"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
  EXPECT_EQ(kztest::Slurp(Path("ro.wav")), "keep");

  // A symbolic link is written through; a hard link's other name sees the
  // new file; permissions stay.
  std::ofstream(Path("real.wav")) << "old";
  // real.wav gets rw-r-----, so a mode changed by the render would show in the check below.
  fs::permissions(dir / "real.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.wav", dir / "sym.wav");
  std::ofstream(Path("shared.wav")) << "old";
  fs::create_hard_link(dir / "shared.wav", dir / "other-name.wav");
  // Neither target is a plain file with one name: sym.wav points at real.wav, and shared.wav has a
  // second name.
  for (const char* target : {"sym.wav", "shared.wav"}) {
    r = Kzhost({"render", kStereo, in, target, "--quiet"});
    ASSERT_EQ(r.code, 0) << target << "\n" << r.err;
  }
  // The link must still be a link, and real.wav must keep its exact mode and now hold a render
  // rather than the three bytes "old". shared.wav must still have two names, and other-name.wav
  // must see the same rendered bytes, since both renders come from in.wav.
  EXPECT_TRUE(fs::is_symlink(dir / "sym.wav"));
  EXPECT_EQ(fs::status(dir / "real.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_GT(fs::file_size(dir / "real.wav"), 2000u);
  EXPECT_EQ(fs::hard_link_count(dir / "shared.wav"), 2u);
  EXPECT_EQ(kztest::Slurp(Path("other-name.wav")), kztest::Slurp(Path("real.wav")));
  // No .partial file survives a finished render.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();

  // A missing folder is named.
  r = Kzhost({"render", kStereo, in, "no/such/out.wav"});
  EXPECT_EQ(r.code, 3);
  // The message names the folder as the user wrote it, relative, not as an absolute path.
  EXPECT_NE(r.err.find("the folder no/such does not exist"), std::string::npos) << r.err;
}

TEST_F(KzhostProgram, ShortInputAndClippedIntegerOutputAreSaid) {
  // A WAV cut short: the header promises more than the file holds.
  const std::string whole = Write("whole.wav", {signals::Sine(440, 0.4, 44100, 4000)}, 44100, SampleFormat::Pcm16);
  const std::string bytes = kztest::Slurp(whole);
  // Keeps the header and 1500 frames: 44 + 2 × 1500 = 3044 bytes, while the header still promises
  // 4000.
  std::ofstream(Path("cut.wav"), std::ios::binary).write(bytes.data(), 44 + 2 * 1500);
  ProgramResult r = Kzhost({"render", kStereo, "cut.wav", "out.wav"});
  // A short file still renders with exit 0; only the warning says how many frames were read.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("promises 4000 frames, 1500 were read"), std::string::npos) << r.err;
  r = Kzhost({"render", kStereo, "whole.wav", "out.wav"});
  // The whole file renders with nothing on standard error, not even progress at this length.
  EXPECT_EQ(r.err, "");

  // Main + side-chain at 0.9 each peaks near 1.8: clipped in integers only.
  const std::string in = Stereo("loud.wav", 2000, 0.9);
  for (const char* format : {"16", "24", "float"}) {
    // 16- and 24-bit outputs must warn of clipping, naming the file and bit depth and pointing to
    // --format float. Float keeps the values and says nothing.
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
  // Mode and Bypass accept whole steps only, and "2.0" counts as 2. Hexadecimal is refused even
  // though strtod would read it. "1e1" is 10, inside Gain's [-40, 40]; an empty value and -inf are
  // refused. Accepted cases have an empty fragment, which find always matches, so only their code
  // is checked.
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
  // Works on a copy so the shared test bundle stays whole.
  fs::copy(kStereo, dir / "Cut.component", fs::copy_options::recursive);
  const fs::path lib = dir / "Cut.component/Contents/MacOS/TestPlug.so";
  const auto size = fs::file_size(lib);
  // The library is resized to fractions of its original size, from nothing to 99.9%. Both info and
  // validate must end with exit code 4, never by a signal, and with the same message.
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
  // Changes the subtype in Info.txt only. 23 is the length of "ComponentSubType = tEdt", so the
  // replacement covers exactly that text.
  const auto at = text.find("ComponentSubType = tEdt");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 23, "ComponentSubType = tXYZ");
  std::ofstream(info, std::ios::trunc) << text;
  ProgramResult r = Kzhost({"validate", "Changed.component"});
  // The mismatch gives exit 1 and a FAIL line naming the subtype the plug-in reports for itself;
  // the untouched bundle below gets the PASS line.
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
  // Puts 2000000000 into the 4-byte sample-rate field at offset 24 of the 44-byte header.
  const uint32_t rate = 2000000000u;
  std::memcpy(&bytes[24], &rate, 4);
  std::ofstream(Path("fast.wav"), std::ios::binary) << bytes;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Each case gives the whole command, its exit code and a fragment of standard error. Info's
  // empty fragment always matches, so only its exit code counts.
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
  // The latency line also gives milliseconds and the rate: 32 / 44100 s is 0.726 ms, printed as
  // 0.73.
  EXPECT_NE(r.out.find("Latency:       32 samples (0.73 ms) at 44100 Hz"), std::string::npos) << r.out;
  // 48000 × 2 + 24 = 96024 frames, or 2.0005 s, which the render summary on standard output shows
  // as 2.001 s.
  Write("r48.wav", {signals::Sine(440, 0.4, 48000, 48000 * 2 + 24)}, 48000);
  r = Kzhost({"render", kStereo, "r48.wav", "o.wav"});
  EXPECT_NE(r.out.find("(2.001 s) at 48000 Hz"), std::string::npos) << r.out;

  // gen_signals --help prints its usage and writes nothing.
  r = kztest::RunProgram(GEN_SIGNALS_PROGRAM, {"--help"}, dir.string());
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: gen_signals OUTDIR"), std::string::npos) << r.out;
  // No "--help" entry may appear in dir, so gen_signals must not take --help as its OUTDIR.
  EXPECT_FALSE(fs::exists(dir / "--help"));
}

// A float WAV's PEAK chunk carries the second it was written in; two
// renders a second apart differ only there.
static std::string WithoutPeakTime(std::string wav) {
  // The timestamp sits 12 bytes after the PEAK tag, past the chunk size and a 4-byte version. It
  // is zeroed only if all 4 of its bytes lie inside the string, and only at the first "PEAK"
  // found.
  const size_t peak = wav.find("PEAK");
  if (peak != std::string::npos && peak + 16 <= wav.size()) wav.replace(peak + 12, 4, 4, '\0');
  return wav;
}

TEST_F(KzhostProgram, PipesAndFifosRenderAsTheFileOnDiskDoes) {
  // Long enough that the pipe's buffer fills many times over.
  const std::string in = Write("in.wav", {signals::Sine(440, 0.4, 44100, 88200), signals::Sine(330, 0.4, 44100, 88200)});
  const std::string sc = Write("sc.wav", {signals::Sine(55, 0.3, 44100, 88200)});
  const std::string bytes = kztest::Slurp(in);
  // Keeps the 44-byte header plus 30000 frames of 8 bytes each (two float channels), while the
  // header still promises 88200.
  std::ofstream(Path("cut.wav"), std::ios::binary).write(bytes.data(), 44 + 8 * 30000);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  struct Case {
    const char* disk;    // the render from files on disk
    const char* piped;   // the same audio through a pipe or a FIFO
    const char* warns;   // what both say on standard error
  };
  // "<(cat ...)" is bash process substitution, which hands kzhost a path to a pipe. The FIFO case
  // carries its writer after " & ".
  const Case cases[] = {
      {"in.wav", "<(cat in.wav)", ""},
      {"in.wav", "fifo & cat in.wav > fifo", ""},
      {"in.wav --sidechain sc.wav", "in.wav --sidechain <(cat sc.wav)", ""},
      {"cut.wav", "<(cat cut.wav)", "is shorter than its header says: it promises 88200 frames"},
  };
  const std::string kzhost = std::string(KZHOST_PROGRAM) + " render " + kStereo + " ";
  for (const auto& c : cases) {
    std::string piped = c.piped;
    // The disk render runs first, and the piped one runs only if it succeeded. Both use float
    // output and --quiet, so standard error holds nothing but warnings.
    std::string script = kzhost + c.disk + " disk.wav --format float --quiet && ";
    const size_t feed = piped.find(" & ");
    // For the FIFO case the script gets "cat in.wav > fifo & " before the render, and piped is cut
    // back to "fifo".
    if (feed != std::string::npos) {  // the FIFO's writer runs beside the render
      script += piped.substr(feed + 3) + " & ";
      piped.erase(feed);
    }
    script += kzhost + piped + " piped.wav --format float --quiet";
    // bash runs the script, since process substitution is a bash feature.
    const ProgramResult r = kztest::RunProgram("/bin/bash", {"-c", script}, dir.string());
    ASSERT_EQ(r.code, 0) << script << "\n" << r.err;
    // The two outputs must match byte for byte, except for the PEAK timestamp.
    EXPECT_EQ(WithoutPeakTime(kztest::Slurp(Path("piped.wav"))), WithoutPeakTime(kztest::Slurp(Path("disk.wav"))))
        << c.piped;
    EXPECT_EQ(r.err.find("non-finite"), std::string::npos) << r.err;
    if (*c.warns) {
      // Said once for the file and once for the pipe.
      const size_t first = r.err.find(c.warns);
      ASSERT_NE(first, std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.warns, first + 1), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "") << c.piped;
    }
  }
}

TEST_F(KzhostProgram, StoppingSignalsRemoveThePartialOutputAndLeaveTheTarget) {
  // One second of stereo audio: 44100 frames.
  const std::string in = Stereo("in.wav", 44100);
  const std::string bytes = kztest::Slurp(in);
  const struct {
    int signal;
    int code;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    // Each case starts with a target holding "old" and a fresh FIFO.
    std::ofstream(Path("target.wav")) << "old";
    fs::remove(dir / "fifo");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    const kztest::RunningProgram p = kztest::StartProgram(KZHOST_PROGRAM, {"render", kStereo, "fifo", "target.wav"}, dir.string());
    // Opened for both ends: never waits for the reader, never sees it leave.
    const int fd = ::open(Path("fifo").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The header and a part of the audio, then the render waits for more.
    ASSERT_EQ(::write(fd, bytes.data(), 44 + 8 * 4000), static_cast<ssize_t>(44 + 8 * 4000));
    // Counts the entries in dir whose name contains ".partial".
    auto partials = [&] {
      int n = 0;
      for (const auto& e : fs::directory_iterator(dir)) n += e.path().string().find(".partial") != std::string::npos;
      return n;
    };
    // A .partial file shows the render has started writing, and there must be exactly one.
    ASSERT_TRUE(kztest::WaitUntil([&] { return partials() > 0; })) << "the render never began";
    ASSERT_EQ(partials(), 1);
    // Stopped while it waits for more: everything written has been read.
    ASSERT_TRUE(kztest::WaitUntil([&] {
      int unread = -1;
      return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
    })) << "the render stopped reading";
    ::kill(p.pid, c.signal);
    const ProgramResult r = kztest::WaitProgram(p);
    ::close(fd);
    // The exit code must be the 128 + N form, the partial file must be gone, and target.wav must
    // still hold "old".
    EXPECT_EQ(r.code, c.code) << strsignal(c.signal) << "\n" << r.err;
    EXPECT_EQ(partials(), 0) << strsignal(c.signal);
    EXPECT_EQ(kztest::Slurp(Path("target.wav")), "old") << strsignal(c.signal);
  }
}

TEST_F(KzhostProgram, UsageErrorsSayWhatIsWrongInOneLineWithAHint) {
  const std::string in = Stereo("in.wav", 500);
  // A 100000-character argument; quoted in full, it would break the 300-byte limit checked below.
  const std::string huge(100000, 'x');
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Fragments end after a few x's, so they check that the bad text is quoted from its start, while
  // the size check shows it is cut short. Errors in parameter names and values use code 5, not 2.
  const Case cases[] = {
      {{"render", kStereo, in, "o.wav", "--layout", "a-b"}, 2, "--layout wants INPUTS-OUTPUTS such as \"2-1\", got \"a-b\""},
      {{"render", kStereo, in, "o.wav", "--layout", "2"}, 2, "--layout wants INPUTS-OUTPUTS"},
      {{"render", kStereo, in, "o.wav", "--" + huge}, 2, "unknown option \"--xxxxx"},
      {{"editor", kEditor, "--png", "e.png", "--" + huge}, 2, "unknown option \"--xxxxx"},
      {{"render", kStereo, in, "o.wav", "--set", "=" + huge}, 2, "--set wants \"NAME=VALUE\", got \"=xxx"},
      {{"render", kStereo, in, "o.wav", "--set", huge + "=1"}, 5, "unknown parameter \"xxxx"},
      {{"render", kStereo, in, "o.wav", "--set", "Gain=" + huge}, 5, "value \"xxxx"},
      {{huge}, 2, "unknown command \"xxx"},
      {{}, 2, "no command given"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Kzhost(c.args);
    EXPECT_EQ(r.code, c.code) << c.says << "\n" << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 300u) << c.says;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << c.says;
    // Usage errors with code 2 are exactly two lines: the message and the hint to run --help.
    if (c.code == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
      EXPECT_NE(r.err.find("\"kzhost --help\" shows the usage"), std::string::npos) << r.err;
    }
  }
  // The layout is well formed but not the plug-in's.
  const ProgramResult notOffered = Kzhost({"render", kStereo, in, "o.wav", "--layout", "3-3"});
  EXPECT_EQ(notOffered.code, 2) << notOffered.err;
  EXPECT_NE(notOffered.err.find("\"kzhost --help\" shows the usage"), std::string::npos) << notOffered.err;
  // --help prints the usage to standard output and exits 0, including the list of exit codes.
  const ProgramResult help = Kzhost({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage:"), std::string::npos);
  EXPECT_NE(help.out.find("exit codes:"), std::string::npos);
}

TEST_F(KzhostProgram, LevelsAndHeadersAreSaidAsTheyAre) {
  // Silence through the KZMS-1 XL: its tiny offset is below a 24-bit step,
  // the file holds zeros; a float file keeps the offset.
  Write("silence.wav", {std::vector<float>(4410, 0.0f), std::vector<float>(4410, 0.0f)});
  // No --format is given, so the offset rounds to zero in the default output. The file holds zeros
  // and both levels print as -inf.
  ProgramResult r = Kzhost({"render", kXL, "silence.wav", "o.wav"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("levels: peak -inf dBFS, rms -inf dBFS"), std::string::npos) << r.out;
  Planar written;
  double rate = 0;
  std::string error;
  ASSERT_TRUE(ReadWavFile(Path("o.wav"), written, rate, error)) << error;
  for (const auto& ch : written)
    for (float v : ch) ASSERT_EQ(v, 0.0f);
  // The float render keeps the offset, so the printed peak is finite.
  r = Kzhost({"render", kXL, "silence.wav", "o.wav", "--format", "float"});
  EXPECT_EQ(r.out.find("peak -inf"), std::string::npos) << r.out;

  // A header with a sample rate or a channel count of 0.
  const std::string bytes = kztest::Slurp(Stereo("in.wav", 100));
  std::string rate0 = bytes, channels0 = bytes;
  // Zeroes the 4-byte sample rate at offset 24 in one copy and the 2-byte channel count at offset
  // 22 in the other. Both files are refused with code 3 and a message naming the file.
  std::memset(&rate0[24], 0, 4);
  std::memset(&channels0[22], 0, 2);
  std::ofstream(Path("rate0.wav"), std::ios::binary) << rate0;
  std::ofstream(Path("channels0.wav"), std::ios::binary) << channels0;
  r = Kzhost({"render", kStereo, "rate0.wav", "o.wav"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("rate0.wav: the file's sample rate is 0"), std::string::npos) << r.err;
  r = Kzhost({"render", kStereo, "channels0.wav", "o.wav"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("channels0.wav: the file has 0 channels"), std::string::npos) << r.err;
}

// A render that clips: the KZ-1 with its limiter off and 12 dB of make-up
// gain. The printed levels are those of the samples in the file (clipped at
// full scale, rounded to the format's steps); the warning says how many
// samples clipped and how far over full scale they went.
TEST_F(KzhostProgram, ClippedOutputsPrintTheLevelsTheFileHolds) {
  const std::string in = Stereo("in.wav", 8000, 0.7);
  // Parameter names may contain spaces and hyphens; the name is everything before the '=', and
  // "off" is a text value.
  const std::vector<std::string> hot = {"--set", "LIM - On/Off=off", "--set", "CP - Gain=12"};
  auto render = [&](const std::string& out, const char* format) {
    std::vector<std::string> args{"render", kKZ1, in, out, "--format", format};
    args.insert(args.end(), hot.begin(), hot.end());
    return Kzhost(args);
  };
  // Reads the number that follows "peak " or "rms " in standard output. A missing word gives NaN,
  // so any EXPECT_NEAR against it fails.
  auto printed = [](const std::string& out, const char* what) {
    const size_t at = out.find(std::string(what) + " ");
    return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + std::strlen(what) + 1, nullptr);
  };
  auto read = [this](const std::string& name) {
    Planar p;
    double rate = 0;
    std::string error;
    EXPECT_TRUE(ReadWavFile(Path(name), p, rate, error)) << error;
    return p;
  };
  // The float render keeps what went over: how many samples, how far.
  ProgramResult r = render("float.wav", "float");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
  int64_t over = 0;
  double floatPeak = 0;
  for (const auto& ch : read("float.wav"))
    for (float v : ch) {
      over += std::fabs(v) > 1.0f;
      floatPeak = std::max(floatPeak, std::fabs(static_cast<double>(v)));
    }
  // There must be more than 100 samples over full scale and a peak more than 3 dB above it, or
  // there is nothing to clip.
  ASSERT_GT(over, 100) << "the render does not clip";
  ASSERT_GT(20 * std::log10(floatPeak), 3.0);
  EXPECT_NEAR(printed(r.out, "peak"), 20 * std::log10(floatPeak), 0.006) << r.out;

  for (const char* format : {"24", "16"}) {
    SCOPED_TRACE(format);
    const std::string name = std::string("int") + format + ".wav";
    r = render(name, format);
    ASSERT_EQ(r.code, 0) << r.err;
    double peak = 0, squares = 0;
    size_t n = 0;
    for (const auto& ch : read(name))
      for (float v : ch) {
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
        squares += static_cast<double>(v) * v;
        ++n;
      }
    // The printed levels are those of the clipped file: the peak is at most 0 dBFS, and the rms is
    // 10·log10 of the mean square over both channels.
    EXPECT_LE(printed(r.out, "peak"), 0.0) << r.out;
    EXPECT_NEAR(printed(r.out, "peak"), 20 * std::log10(peak), 0.006) << r.out;
    EXPECT_NEAR(printed(r.out, "rms"), 10 * std::log10(squares / static_cast<double>(n)), 0.006) << r.out;
    char overText[64];
    // The over-level is the float peak in dB with two decimals: a peak of 1.5 gives 20·log10(1.5)
    // = 3.52, written "up to 3.52 dB over".
    std::snprintf(overText, sizeof overText, "up to %.2f dB over", 20 * std::log10(floatPeak));
    EXPECT_NE(r.err.find("warning: " + std::to_string(over) + " samples beyond full scale were clipped"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(overText), std::string::npos) << r.err;
  }
}

// The samples of 16- and 24-bit renders, pinned: rounded to the nearest step
// with ties to even, full scale stored as the highest step, anything beyond
// clipped. TestPlug passes its input through unchanged.
TEST_F(KzhostProgram, IntegerRendersStoreEachSampleOnItsNearestStep) {
  // One 16-bit step is 1/32768 of full scale and one 24-bit step is 1/8388608, so q16 equals 256 ×
  // q24.
  const double q16 = 1.0 / 32768, q24 = 1.0 / 8388608;
  struct Case {
    double in;
    int32_t step16, step24;
  };
  // Worked values: 0.5 × q16 is 128 24-bit steps. 100.75 × q16 rounds to 101 in 16 bits and is
  // exactly 25792 in 24 bits. -0.3 × 32768 = -9830.4 gives -9830. 1 - 0.5 × q16 is 32767.5, which
  // goes to the even 32768 and is stored as 32767, while in 24 bits it is exactly 8388480.
  const Case cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {1e-40, 0, 0},  // subnormal
      {q24, 0, 1},
      {0.49 * q24, 0, 0},
      {0.51 * q24, 0, 1},
      {0.5 * q24, 0, 0},  // ties go to the even step
      {1.5 * q24, 0, 2},
      {2.5 * q24, 0, 2},
      {-0.5 * q24, 0, 0},
      {-1.5 * q24, 0, -2},
      {0.5 * q16, 0, 128},
      {1.5 * q16, 2, 384},
      {2.5 * q16, 2, 640},
      {-2.5 * q16, -2, -640},
      {3 * q16, 3, 768},
      {100.75 * q16, 101, 25792},
      {-0.3, -9830, -2516582},
      {0.7, 22938, 5872026},
      {1.0, 32767, 8388607},  // full scale, not clipped
      {1 - 0.5 * q16, 32767, 8388480},
      {1 - 1.5 * q24, 32767, 8388606},
      {1 - 0.5 * q24, 32767, 8388607},
      {-1.0, -32768, -8388608},
      {-1 + 0.5 * q24, -32768, -8388608},
      {1.0000001, 32767, 8388607},  // clipped from here on
      {1.5, 32767, 8388607},
      {-2.0, -32768, -8388608},
      {1e30, 32767, 8388607},
      {-1e30, -32768, -8388608},
  };
  // 1.0000001 becomes the float just above 1.0, so it is clipped along with 1.5, -2.0 and ±1e30.
  // Full scale itself, 1.0 and -1.0, is not counted.
  const int clipped = 5 * 5 * 2;  // five values, five times each, in both channels
  // Each value four times in a row, then all once among the others; the
  // right channel has them in reverse order.
  std::vector<float> left;
  for (const Case& c : cases) left.insert(left.end(), 4, static_cast<float>(c.in));
  for (const Case& c : cases) left.push_back(static_cast<float>(c.in));
  const std::vector<float> right(left.rbegin(), left.rend());
  const std::string in = Write("in.wav", {left, right});
  for (const int bits : {16, 24}) {
    SCOPED_TRACE(bits);
    const std::string out = "out" + std::to_string(bits) + ".wav";
    const ProgramResult r =
        Kzhost({"render", kStereo, in, out, "--format", std::to_string(bits), "--no-compensation", "--block", "37"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + std::to_string(clipped) + " samples beyond full scale were clipped"),
              std::string::npos)
        << r.err;
    const std::string bytes = kztest::Slurp(Path(out));
    const size_t width = bits / 8, frames = left.size();
    // The integer file is exactly a 44-byte header followed by the samples; "data" at offset 36
    // shows that no chunk lies between them.
    ASSERT_EQ(bytes.size(), 44 + frames * 2 * width);
    ASSERT_EQ(bytes.compare(36, 4, "data"), 0);
    // Reads one little-endian sample of width bytes, then shifts it left and back right to
    // sign-extend from 16 or 24 bits, so the 24-bit bytes FF FF FF read as -1.
    auto stored = [&](size_t frame, int channel) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 44 + (frame * 2 + channel) * width;
      uint32_t u = 0;
      for (size_t b = 0; b < width; ++b) u |= static_cast<uint32_t>(p[b]) << (8 * b);
      return static_cast<int32_t>(u << (32 - bits)) >> (32 - bits);
    };
    const size_t n = std::size(cases);
    for (size_t f = 0; f < frames; ++f) {
      // The first 4n frames hold each case four times, so frame f is case f/4; after them, frame f
      // is case f - 4n. The right channel is the left reversed, so it is looked up from the
      // mirrored frame. With 30 cases and 150 frames, frame 121 is case 1 on the left and, through
      // frame 28, case 7 on the right.
      const Case& l = cases[f < 4 * n ? f / 4 : f - 4 * n];
      const size_t back = frames - 1 - f;
      const Case& rc = cases[back < 4 * n ? back / 4 : back - 4 * n];
      EXPECT_EQ(stored(f, 0), bits == 16 ? l.step16 : l.step24) << "frame " << f << ": " << l.in;
      EXPECT_EQ(stored(f, 1), bits == 16 ? rc.step16 : rc.step24) << "frame " << f << ": " << rc.in;
    }
  }
}
