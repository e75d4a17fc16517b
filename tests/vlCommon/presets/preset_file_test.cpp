// Preset files: header bytes, save and open, broken files, failed saves,
// factory protection, dialogs and path splitting.

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>

#include "HeadlessGraphics.h"
#include "VLFileDialog.h"
#include "preset_rig.h"

using namespace presets_test;

namespace {

// These are the plug-in ids written into and checked against the header; kOtherId marks a preset
// of another plug-in.
constexpr int32_t kId = TestFourCC("vlD1");
constexpr int32_t kOtherId = TestFourCC("vlD2");

// Encodes v as four little-endian bytes. The cast to unsigned makes the shifts of negative values
// well defined, so -5 gives FB FF FF FF.
std::string Le32(int32_t v)
{
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = (char)((uint32_t)v >> (8 * i));
  return s;
}

// A header and a state as the writer lays them out, with every field given.
std::string PresetBytes(int32_t format, int32_t id, int32_t version, int32_t nParams, int32_t factory,
                        const std::string& name, const std::string& stateText)
{
  // The five header fields take 20 bytes. A name length and the name follow only from format 10001
  // on, and then the state length and the text. With the name "Good", the name length sits at
  // offset 20, the name at 24 and the state length at 28.
  std::string s = Le32(format) + Le32(id) + Le32(version) + Le32(nParams) + Le32(factory);
  if (format >= 10001) s += Le32((int32_t)name.size()) + name;
  return s + Le32((int32_t)stateText.size()) + stateText;
}

// Saves in a child process whose files may not grow past 8 KiB (standing in
// for a disk that fills up half-way through the write); true when the save
// failed while writing.
bool SaveFailsForWantOfSpace(PresetPlug& plug, const std::string& path)
{
  // The limit is set in a child process so that the test process keeps normal file sizes.
  pid_t pid = fork();
  if (pid == 0)
  {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &lim);
    VLFileDialog f(&plug);
    bool saved = f.saveFXP(kId, false, path.c_str());
    // _exit skips the exit handlers and stream flushing inherited from the test process. The exit
    // code is 0 only when the save returned false and its error names a write failure.
    _exit(!saved && f.lastError.find("cannot write") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that was killed by a signal or exited with 1 counts as no such failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PresetFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The GUI gets the scratch folder as its bundle path.
    gui = new HeadlessGraphics(&plug, 100, 100, 30, dir.path());
    plug.AttachGraphics(gui);
  }
  // Every value here differs from its default, so a restore can be told apart from a reset.
  void SetNonDefaults()
  {
    plug.GetParam(testplug::kBool)->SetValue(0);
    plug.GetParam(testplug::kInt)->SetValue(-4);
    plug.GetParam(testplug::kEnum)->SetValue(2);
    plug.GetParam(testplug::kGain)->SetValue(-12.5);
    plug.GetParam(testplug::kPower)->SetValue(33);
    plug.GetParam(testplug::kMidPoint)->SetValue(71);
    plug.GetParam(testplug::kFreq)->SetValue(1234.5);
    plug.GetParam(testplug::kFormatted)->SetValue(250);
  }
  void SetDefaults()
  {
    for (int i = 0; i < plug.NParams(); ++i) plug.GetParam(i)->SetValue(plug.GetParam(i)->mDefault);
  }

  ScratchDir dir;
  PresetPlug plug;
  HeadlessGraphics* gui = nullptr;
  // files is declared after plug, whose address it takes.
  VLFileDialog files{&plug};
};

TEST_F(PresetFileTest, HeaderBytesAreExact)
{
  std::string path = dir / "Bright.kzms1xl";
  ASSERT_TRUE(files.saveFXP(kId, false, path.c_str()));
  const char golden[] =
      "\x74\x27\x00\x00"   // format version 10100
      "\x31\x44\x6c\x76"   // 'vlD1'
      "\x23\x27\x00\x00"   // version 1.0.19 as 10019
      "\x08\x00\x00\x00"   // parameter count
      "\x00\x00\x00\x00"   // user preset
      "\x06\x00\x00\x00"   // name length
      "Bright";
  std::string bytes = ReadFile(path);
  // More than 34 bytes means the header, the 6-byte name, the state length and at least one byte
  // of state. Only the first 30 bytes are fixed.
  ASSERT_GT(bytes.size(), 34u);
  EXPECT_EQ(bytes.substr(0, 30), std::string(golden, 30));

  ASSERT_TRUE(files.saveFXP(kId, true, path.c_str()));
  // Saving with the factory flag turns the fifth field, at offset 16, into 1.
  EXPECT_EQ(ReadFile(path).substr(16, 4), Le32(1));
}

TEST_F(PresetFileTest, SaveThenOpenRestoresEveryParameter)
{
  SetNonDefaults();
  std::vector<double> saved = plug.Values();
  std::string path = dir / "Round Trip.kzms1xl";
  ASSERT_TRUE(files.saveFXP(kId, false, path.c_str()));
  SetDefaults();
  // The defaults must differ from the saved values, or the round trip would prove nothing.
  ASSERT_NE(plug.Values(), saved);

  ASSERT_TRUE(files.openFXP(kId, path.c_str()));
  EXPECT_EQ(plug.Values(), saved);
  // Told that the state comes from a preset file, past the 10-byte name.
  EXPECT_EQ(plug.lastStatePos, 1000000 + 24 + 10);
  std::string name;
  ByteChunk chunk;
  ASSERT_EQ(files.readPresetFile(path.c_str(), &chunk), 1);
  // checkFXPHeader returns the offset of the state length field: 20 header bytes, 4 for the name
  // length and 10 for "Round Trip".
  EXPECT_EQ(files.checkFXPHeader(&chunk, kId, &name, false), 34);
  EXPECT_EQ(name, "Round Trip");
}

TEST_F(PresetFileTest, OlderFilesAreRead)
{
  const std::string state = "Gain=6\n";
  // Each case changes one field from a current file. Every case must load and set Gain to 6.
  struct Case
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"format without a name field", PresetBytes(10000, kId, 10019, 8, 0, "", state)},
      {"older plug-in version", PresetBytes(10100, kId, 10001, 8, 0, "Old", state)},
      {"other parameter count", PresetBytes(10100, kId, 10019, 33, 0, "Count", state)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Gain is zeroed first, so a load that does nothing would fail the check.
    plug.GetParam(testplug::kGain)->SetValue(0);
    std::string path = dir / "old.kzms1xl";
    WriteFile(path, c.bytes);
    EXPECT_TRUE(files.openFXP(kId, path.c_str())) << files.lastError;
    EXPECT_EQ(plug.GetParam(testplug::kGain)->Value(), 6);
  }
}

TEST_F(PresetFileTest, BrokenFilesAreRefusedAndChangeNothing)
{
  SetNonDefaults();
  const std::vector<double> before = plug.Values();
  const std::string state = "Gain=6\n";
  // This is the well-formed file that the damaged cases are cut from.
  std::string good = PresetBytes(10100, kId, 10019, 8, 0, "Good", state);

  struct Case
  {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* error;  // part of lastError
  };
  auto bytes = [](std::string b) { return [b](const std::string& p) { WriteFile(p, b); }; };
  std::string hugeName = good;
  // The name length field gets the largest int32 value.
  hugeName.replace(20, 4, Le32(0x7fffffff));
  std::string negativeName = good;
  negativeName.replace(20, 4, Le32(-5));
  std::string truncated = PresetBytes(10100, kId, 10019, 8, 0, "T", "Gain=6\nInt=3\n");
  // Cutting 5 bytes off the end of the state text leaves the stated length longer than what
  // remains.
  truncated.resize(truncated.size() - 5);
  std::string lyingLength = PresetBytes(10100, kId, 10019, 8, 0, "L", state);
  // With the 1-byte name "L", the state length field starts at 24 + 1. A value of 1000 claims more
  // state than the file holds.
  lyingLength.replace(24 + 1, 4, Le32(1000));

  // Per these cases, plug-in version 10020 and format 10101 are too new, and a file padded past 1
  // MiB is too large.
  std::vector<Case> cases = {
      {"20 bytes", bytes(good.substr(0, 20)), "not a preset"},
      {"empty", bytes(""), "not a preset"},
      {"other plug-in", bytes(PresetBytes(10100, kOtherId, 10019, 8, 0, "X", state)), "not a preset"},
      {"newer plug-in", bytes(PresetBytes(10100, kId, 10020, 8, 0, "X", state)), "not a preset"},
      {"newer format", bytes(PresetBytes(10101, kId, 10019, 8, 0, "X", state)), "not a preset"},
      {"huge name length", bytes(hugeName), "not a preset"},
      {"negative name length", bytes(negativeName), "not a preset"},
      {"name past the end", bytes(good.substr(0, 26)), "not a preset"},
      {"truncated state", bytes(truncated), "truncated state"},
      {"state length past the end", bytes(lyingLength), "truncated state"},
      {"garbage state", bytes(PresetBytes(10100, kId, 10019, 8, 0, "G", "\xff\xfe garbage \x01")), "state refused"},
      {"half-good state", bytes(PresetBytes(10100, kId, 10019, 8, 0, "H", "Gain=6\nNoSuch=1\n")), "state refused"},
      {"directory", [](const std::string& p) { fs::create_directories(p); }, "not a regular file"},
      {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, "not a regular file"},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"larger than 1 MiB",
       [&](const std::string& p) { WriteFile(p, good + std::string((1 << 20), '#')); }, "too large"},
  };
  int n = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case gets its own file, so a directory or FIFO left by one case cannot block the next.
    std::string path = dir / ("broken" + std::to_string(n++) + ".kzms1xl");
    c.make(path);
    // Every refusal must report a reason that contains the case's error text, and must leave every
    // parameter as it was.
    EXPECT_FALSE(files.openFXP(kId, path.c_str()));
    EXPECT_NE(files.lastError.find(c.error), std::string::npos) << files.lastError;
    EXPECT_EQ(plug.Values(), before);
    EXPECT_FALSE(files.isFactoryPreset(kId, path.c_str()));
    // A damaged state behind a good header is still the user's own preset,
    // which can be deleted; anything else stays.
    bool ownPreset = std::string(c.error).find("state") != std::string::npos;
    // deleteFXP succeeds and removes the file only in the two state cases. symlink_status checks
    // the link itself, not /dev/zero.
    EXPECT_EQ(files.deleteFXP(kId, path.c_str()), ownPreset);
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !ownPreset);
  }

  // Unreadable: refused, not taken for a missing file.
  std::string locked = dir / "locked.kzms1xl";
  WriteFile(locked, good);
  // Mode 0 is paired with an unprivileged run, because root would read the file anyway.
  chmod(locked.c_str(), 0);
  EXPECT_TRUE(RunUnprivileged([&] {
    VLFileDialog f(&plug);
    return !f.openFXP(kId, locked.c_str()) && !f.deleteFXP(kId, locked.c_str()) &&
           f.lastError.find("cannot open") != std::string::npos;
  }));
  EXPECT_TRUE(fs::exists(locked));
}

TEST_F(PresetFileTest, MissingFileIsNothingToDo)
{
  SetNonDefaults();
  const std::vector<double> before = plug.Values();
  std::string path = dir / "nowhere.kzms1xl";
  // A missing file is no error for open or delete, and it changes nothing.
  EXPECT_TRUE(files.openFXP(kId, path.c_str()));
  EXPECT_TRUE(files.deleteFXP(kId, path.c_str()));
  EXPECT_FALSE(files.isFactoryPreset(kId, path.c_str()));
  EXPECT_EQ(plug.Values(), before);
  // The longest name a folder takes can be saved; a path that is too long
  // is an error, never a shorter path.
  std::string longest = dir / (std::string(255 - 8, 'n') + ".kzms1xl");
  // 247 letters plus the 8-character extension make a 255-byte file name, which must save and then
  // open.
  EXPECT_TRUE(files.saveFXP(kId, false, longest.c_str())) << files.lastError;
  EXPECT_TRUE(files.openFXP(kId, longest.c_str())) << files.lastError;
  // A name of 5000 characters must fail for both open and save rather than be cut short.
  std::string tooLong = dir.path() + "/" + std::string(5000, 'a') + ".kzms1xl";
  EXPECT_FALSE(files.openFXP(kId, tooLong.c_str()));
  EXPECT_FALSE(files.saveFXP(kId, false, tooLong.c_str()));
}

TEST_F(PresetFileTest, FactoryPresetsAreProtected)
{
  std::string path = dir / "Factory.kzms1xl";
  SetNonDefaults();
  ASSERT_TRUE(files.saveFXP(kId, true, path.c_str()));
  const std::string original = ReadFile(path);
  EXPECT_TRUE(files.isFactoryPreset(kId, path.c_str()));
  // The factory check also compares the id, so a factory file of another plug-in is not reported
  // as one.
  EXPECT_FALSE(files.isFactoryPreset(kOtherId, path.c_str()));

  SetDefaults();
  // A user save over a factory preset is refused and must leave the bytes as they were.
  EXPECT_FALSE(files.saveFXP(kId, false, path.c_str()));
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_FALSE(files.deleteFXP(kId, path.c_str()));
  EXPECT_TRUE(fs::exists(path));

  // In factory mode it is overwritten and stays a factory preset.
  ASSERT_TRUE(files.saveFXP(kId, true, path.c_str()));
  EXPECT_NE(ReadFile(path), original);
  EXPECT_TRUE(files.isFactoryPreset(kId, path.c_str()));

  std::string user = dir / "User.kzms1xl";
  ASSERT_TRUE(files.saveFXP(kId, false, user.c_str()));
  EXPECT_FALSE(files.isFactoryPreset(kId, user.c_str()));
  // A user preset is not a factory one, so it can be deleted.
  EXPECT_TRUE(files.deleteFXP(kId, user.c_str()));
  EXPECT_FALSE(fs::exists(user));
}

TEST_F(PresetFileTest, FailedSaveKeepsTheOldFile)
{
  std::string path = dir / "Keep.kzms1xl";
  ASSERT_TRUE(files.saveFXP(kId, false, path.c_str()));
  const std::string original = ReadFile(path);

  // No state: nothing is written.
  plug.mFailSerialize = true;
  // While serializing fails, neither an existing target nor a new one is touched.
  EXPECT_FALSE(files.saveFXP(kId, false, path.c_str()));
  EXPECT_FALSE(files.saveFXP(kId, false, (dir / "New.kzms1xl").c_str()));
  EXPECT_FALSE(fs::exists(dir / "New.kzms1xl"));
  plug.mFailSerialize = false;

  // The disk fills up half-way through the write (a file size limit in a
  // child process stands in for it).
  SetNonDefaults();
  // 64 KiB of padding makes the state larger than the child's 8 KiB limit, so the write fails part
  // way.
  plug.mPadding = 64 * 1024;
  EXPECT_TRUE(SaveFailsForWantOfSpace(plug, path));
  EXPECT_EQ(ReadFile(path), original);

  // A target that cannot be replaced (a folder) and a missing folder fail.
  fs::create_directories(dir / "Folder.kzms1xl");
  // A folder that carries the preset's name cannot be replaced by a file.
  EXPECT_FALSE(files.saveFXP(kId, false, (dir / "Folder.kzms1xl").c_str()));
  EXPECT_FALSE(files.saveFXP(kId, false, (dir / "no/such/folder/x.kzms1xl").c_str()));

  // Nothing is left behind.
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".kzsave-"), std::string::npos) << e.path();
}

// What a save may replace. Permission bits are judged by the save itself,
// so these hold when the tests run as root too; the cases that hinge on the
// system refusing a user are run once more without root's rights.
TEST_F(PresetFileTest, SavingOverAFileKeepsToWhatTheUserMayWrite)
{
  const std::string factoryFolder = dir / "Factory Presets/";
  // factoryFolder points at a local string that outlives every save in this test.
  files.factoryFolder = &factoryFolder;
  SetNonDefaults();
  struct Case
  {
    const char* what;
    std::string path;
    mode_t fileMode, folderMode;
    std::string bytes;  // what the file holds before; empty: a saved user preset
    bool saves;
  };
  const Case cases[] = {
      {"read-only preset", dir / "ro/Mine.kzms1xl", 0444, 0777, "", false},
      {"read-only preset in a read-only folder", dir / "rorof/Mine.kzms1xl", 0444, 0555, "", false},
      {"writable preset in a read-only folder", dir / "rof/Mine.kzms1xl", 0666, 0555, "", true},
      {"unreadable factory preset", factoryFolder + "Locked.kzms1xl", 0, 0777, "", false},
      {"damaged factory preset", factoryFolder + "Sub/Damaged.kzms1xl", 0666, 0777, "not a preset header", false},
      {"writable preset", dir / "rw/Mine.kzms1xl", 0666, 0777, "", true},
  };
  // Opens both modes first so the file can be rewritten when a case is prepared again for the
  // second loop. It then saves the defaults, as a factory preset when the path lies in the factory
  // folder, and switches to the non-defaults so that the checked save would change the bytes.
  auto prepare = [&](const Case& c) {
    const std::string folder = fs::path(c.path).parent_path().string();
    fs::create_directories(folder);
    chmod(folder.c_str(), 0777);
    chmod(c.path.c_str(), 0666);
    if (c.bytes.empty())
    {
      SetDefaults();
      EXPECT_TRUE(files.saveFXP(kId, c.path.find("Factory Presets") != std::string::npos, c.path.c_str()))
          << files.lastError;
      SetNonDefaults();
    }
    else
    {
      WriteFile(c.path, c.bytes);
    }
    // The case's modes are applied only after the file is in place.
    chmod(c.path.c_str(), c.fileMode);
    chmod(folder.c_str(), c.folderMode);
  };
  // Reads the bytes before and after the save with the file opened to 0644, and restores the
  // case's mode around the save itself.
  auto check = [&](const Case& c, VLFileDialog& f, std::string* why) {
    chmod(c.path.c_str(), 0644);  // to read it back (root reads anyway)
    const std::string before = ReadFile(c.path);
    chmod(c.path.c_str(), c.fileMode);
    const bool saved = f.saveFXP(kId, false, c.path.c_str());
    *why = f.lastError;
    chmod(c.path.c_str(), 0644);
    const std::string after = ReadFile(c.path);
    chmod(c.path.c_str(), c.fileMode);
    bool leftOver = false;
    for (auto& e : fs::directory_iterator(fs::path(c.path).parent_path()))
      leftOver |= e.path().filename().string().find(".kzsave-") != std::string::npos;
    // The result must match saves: a save must change the bytes and a refusal must not. No name
    // containing .kzsave- may be left in the folder.
    return saved == c.saves && (after == before) != c.saves && !leftOver;
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    prepare(c);
    std::string why;
    EXPECT_TRUE(check(c, files, &why)) << why;
  }
  for (const Case& c : cases)
  {
    // The same cases run again without root's rights, where the system's own permission checks
    // also apply.
    SCOPED_TRACE(std::string(c.what) + ", without root's rights");
    prepare(c);
    chmod(c.path.c_str(), c.fileMode);
    EXPECT_TRUE(RunUnprivileged([&] {
      VLFileDialog f(&plug);
      f.factoryFolder = &factoryFolder;
      std::string why;
      return check(c, f, &why);
    }));
  }
}

// Rewriting in place (no file can be made beside the target) that fails
// half-way puts the old bytes back.
TEST_F(PresetFileTest, AFailedSaveInPlaceKeepsTheOldFile)
{
  // A 0555 folder allows no new file beside the target, so the save must write in place.
  const std::string folder = dir / "rof";
  const std::string path = folder + "/Keep.kzms1xl";
  fs::create_directories(folder);
  ASSERT_TRUE(files.saveFXP(kId, false, path.c_str()));
  const std::string original = ReadFile(path);
  chmod(folder.c_str(), 0555);
  SetNonDefaults();
  plug.mPadding = 64 * 1024;
  // The in-place write runs out of space after 8 KiB, and the old bytes must be back afterwards.
  EXPECT_TRUE(SaveFailsForWantOfSpace(plug, path));
  EXPECT_EQ(ReadFile(path), original);
  // Room enough: the same save succeeds in place.
  EXPECT_TRUE(files.saveFXP(kId, false, path.c_str())) << files.lastError;
  // A size above 64 KiB shows the padded state went in whole.
  EXPECT_GT(ReadFile(path).size(), 64u * 1024);
}

// A preset reached through a symbolic or a hard link: the save writes the
// file it names, by the rules for that file, and every link stays; a save
// that fails half-way keeps the old file and the links too.
TEST_F(PresetFileTest, SavingThroughALinkWritesTheFileItNames)
{
  const std::string factoryFolder = dir / "Factory Presets/";
  files.factoryFolder = &factoryFolder;
  // Saves the defaults through p, so the later non-default save changes the bytes.
  auto save = [&](const std::string& p) {
    SetDefaults();
    EXPECT_TRUE(files.saveFXP(kId, false, p.c_str())) << files.lastError;
  };
  struct Case
  {
    const char* what;
    std::string real, through;
    std::function<void(const Case&)> make;
    bool saves;
  };
  const Case cases[] = {
      {"relative symbolic link", dir / "real/A.kzms1xl", dir / "user/A.kzms1xl",
       [&](const Case& c) {
         save(c.real);
         // The relative target resolves from the link's folder, user/, to real/A.
         fs::create_symlink("../real/A.kzms1xl", c.through);
       },
       true},
      {"link to a link", dir / "real/B.kzms1xl", dir / "user/B.kzms1xl",
       [&](const Case& c) {
         save(c.real);
         fs::create_symlink(c.real, dir / "user/B1.kzms1xl");
         // The chain is two links deep: user/B points at user/B1, which points at the real file.
         fs::create_symlink(dir / "user/B1.kzms1xl", c.through);
       },
       true},
      {"link to a file not there yet", dir / "real/C.kzms1xl", dir / "user/C.kzms1xl",
       [&](const Case& c) { fs::create_symlink(c.real, c.through); }, true},
      {"hard link", dir / "real/D.kzms1xl", dir / "user/D.kzms1xl",
       [&](const Case& c) {
         save(c.real);
         fs::create_hard_link(c.real, c.through);
       },
       true},
      {"link into the factory folder", factoryFolder + "E.kzms1xl", dir / "user/E.kzms1xl",
       [&](const Case& c) {
         save(c.real);
         fs::create_symlink(c.real, c.through);
       },
       false},
      {"link to a read-only preset", dir / "real/F.kzms1xl", dir / "user/F.kzms1xl",
       [&](const Case& c) {
         save(c.real);
         chmod(c.real.c_str(), 0444);
         fs::create_symlink(c.real, c.through);
       },
       false},
  };
  // A hard link must still share the real file with a count of 2. A symbolic link must remain a
  // link and not be replaced by a regular file.
  auto linksKept = [&](const Case& c) {
    if (c.what == std::string("hard link"))
      return fs::hard_link_count(c.real) == 2 && fs::equivalent(c.real, c.through);
    return fs::is_symlink(fs::symlink_status(c.through));
  };
  // Looks for names containing .kzsave- in the real file's folder, since a save through a link
  // writes there.
  auto leftOver = [&](const Case& c) {
    for (auto& e : fs::directory_iterator(fs::path(c.real).parent_path()))
      if (e.path().filename().string().find(".kzsave-") != std::string::npos) return true;
    return false;
  };
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "user");
  fs::create_directories(factoryFolder);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    c.make(c);
    const std::string before = ReadFile(c.real);
    SetNonDefaults();
    const std::vector<double> wanted = plug.Values();
    // The save goes through the link path, but its result must land in the real file.
    EXPECT_EQ(files.saveFXP(kId, false, c.through.c_str()), c.saves) << files.lastError;
    EXPECT_TRUE(linksKept(c));
    EXPECT_FALSE(leftOver(c));
    if (!c.saves)
    {
      EXPECT_EQ(ReadFile(c.real), before);
      continue;
    }
    EXPECT_NE(ReadFile(c.real), before);
    SetDefaults();
    // Opening the real file must give back the non-default values saved through the link.
    EXPECT_TRUE(files.openFXP(kId, c.real.c_str())) << files.lastError;
    EXPECT_EQ(plug.Values(), wanted);
  }

  // The disk fills up half-way through the write.
  plug.mPadding = 64 * 1024;
  // Only the relative symbolic link and the hard link are rerun; both real files exist from the
  // loop above.
  for (const Case& c : {cases[0], cases[3]})
  {
    SCOPED_TRACE(std::string(c.what) + ", no room");
    const std::string before = ReadFile(c.real);
    EXPECT_TRUE(SaveFailsForWantOfSpace(plug, c.through));
    EXPECT_EQ(ReadFile(c.real), before);
    EXPECT_TRUE(linksKept(c));
    EXPECT_FALSE(leftOver(c));
  }
}

TEST_F(PresetFileTest, FileDialogAppendsTheRequiredExtension)
{
  struct Case
  {
    const char* answer;
    const char* chosen;
  } cases[] = {
      {"/p/Bright.KZMS1XL", "/p/Bright.KZMS1XL"},
      {"/p/Bright", "/p/Bright.kzms1xl"},
      {"/p/Bright.txt", "/p/Bright.txt.kzms1xl"},
      {"/p/Bright.kzms1xl", "/p/Bright.kzms1xl"},
  };
  for (const Case& c : cases)
  {
    // Records are cleared so that each case sees only its own GUI change.
    plug.ClearRecords();
    gui->ScriptFileAnswer(c.answer);
    // An answer that already ends in the extension, in any case, is kept. Any other answer, even
    // one with another extension, gets .kzms1xl appended.
    EXPECT_TRUE(files.prompt(VLFileDialog::kPromptForFile, IGraphics::kFileSave, "", "", "kzms1xl", 1003, ".kzms1xl"));
    EXPECT_EQ(files.chosenFile, c.chosen);
    // The tag passed to prompt, 1003, must be the only GUI change sent.
    EXPECT_EQ(plug.GUIChanges(), std::vector<int>{1003});
  }
  // Cancelled: nothing sent, nothing chosen.
  plug.ClearRecords();
  // No answer is scripted for this prompt.
  files.prompt(VLFileDialog::kPromptForFile, IGraphics::kFileOpen, "", "", "kzms1xl", 1001, ".kzms1xl");
  EXPECT_TRUE(files.chosenFile.empty());
  EXPECT_TRUE(plug.GUIChanges().empty());

  gui->ScriptFileAnswer("/home/me/Presets");
  files.prompt(VLFileDialog::kPromptForFolder, IGraphics::kFileOpen, "Select User Preset Folder:", "", "", 1009,
               ".kzms1xl");
  // The folder prompt adds a trailing slash and reports tag 1009.
  EXPECT_EQ(files.chosenFolder, "/home/me/Presets/");
  EXPECT_EQ(plug.GUIChanges(), std::vector<int>{1009});
}

TEST(PresetFilePaths, SplitAndFileInfo)
{
  struct Case
  {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/a/b/My Preset.kzms1xl", "/a/b/", "My Preset", ".kzms1xl"},
      {"/name.ext", "", "name", ".ext"},
      {"rel/a.b.c", "rel/", "a.b", ".c"},
      {"/a/.hidden", "/a/", ".hidden", ""},
      {"/a.d/noext", "/a.d/", "noext", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    VLFileDialog::FileInfo info;
    // The directory keeps its trailing slash, and a file at the root gets an empty dir. A leading
    // dot starts the name rather than an extension, and a dot in a folder name is no extension.
    ASSERT_TRUE(info.set(c.path));
    EXPECT_EQ(info.dir, c.dir);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.ext, c.ext);
    // drive is empty for every path here.
    EXPECT_EQ(info.drive, "");
  }
  VLFileDialog::FileInfo info;
  ASSERT_TRUE(info.set("/x/y.kzms1xl"));
  // Every path the system opens fits; a longer one leaves the record as it was.
  std::string longest = "/" + std::string(PATH_MAX - 2 - 8, 'n') + ".kzms1xl";
  // 1 + (PATH_MAX - 10) + 8 = PATH_MAX - 1 characters, the longest path that fits with its
  // terminator.
  ASSERT_EQ(longest.size(), (std::size_t)PATH_MAX - 1);
  EXPECT_TRUE(info.set(longest.c_str()));
  EXPECT_EQ(info.name.size(), (std::size_t)PATH_MAX - 2 - 8);
  // One more character is refused, and the path from the last good set stays.
  EXPECT_FALSE(info.set((longest + "x").c_str()));
  EXPECT_EQ(info.path, longest);
  // empty() clears both the name and the path.
  info.empty();
  EXPECT_TRUE(info.name.empty() && info.path.empty());
}

TEST_F(PresetFileTest, AutoloadNeedsAUserFolder)
{
  SetNonDefaults();
  const std::vector<double> before = plug.Values();
  // A stray autoload file in the working folder is never read.
  WriteFile(dir / "autoload.kzms1xl", PresetBytes(10100, kId, 10019, 8, 0, "autoload", "Gain=6\n"));
  // The working folder is switched to the scratch folder, where a lookup relative to it would find
  // the stray file. It is restored before the checks so later tests are unaffected.
  std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  // An empty user folder loads nothing and still reports success.
  EXPECT_TRUE(files.openAutoload(kId, "", ".kzms1xl"));
  fs::current_path(cwd);
  EXPECT_EQ(plug.Values(), before);

  std::string user = dir / "user/";
  fs::create_directories(user);
  EXPECT_TRUE(files.openAutoload(kId, user.c_str(), ".kzms1xl"));  // missing: silent
  EXPECT_EQ(plug.Values(), before);
  fs::copy_file(dir / "autoload.kzms1xl", user + "autoload.kzms1xl");
  // Once the file is in the user folder, autoload sets Gain to 6.
  EXPECT_TRUE(files.openAutoload(kId, user.c_str(), ".kzms1xl"));
  EXPECT_EQ(plug.GetParam(testplug::kGain)->Value(), 6);
}

}  // namespace
