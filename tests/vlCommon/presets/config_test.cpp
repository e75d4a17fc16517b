// The configuration: where its file lives, the user preset folder, factory
// mode and the folder tests.

#include <gtest/gtest.h>

#include "HeadlessGraphics.h"
#include "VLConfig.h"
#include "preset_rig.h"
#include "swell/swell_profile.h"

using namespace presets_test;

namespace {

class ConfigTest : public ::testing::Test
{
protected:
  // Points both domain variables at scratch subfolders and builds a headless GUI whose bundle path
  // the factory preset folder is derived from.
  ConfigTest()
    : local("KZ_LOCAL_DOMAIN_DIR", dir / "local"), user("KZ_USER_DOMAIN_DIR", dir / "user"),
      gui(&plug, 10, 10, 30, dir / "bundles/KZMS1XL.component")
  {
  }
  // Builds the expected product line folder under a domain, ending in a slash as the config's own
  // folder paths do.
  std::string productFolder(const char* domain) { return dir / (std::string(domain) + "/Veltrano/KZ Series/"); }

  // dir is declared first because members are initialized in declaration order, and local, user
  // and gui all build their paths from it. plug comes before gui because gui takes its address.
  ScratchDir dir;
  ScopedEnv local, user;
  PresetPlug plug;
  HeadlessGraphics gui;
};

TEST_F(ConfigTest, LocalDomainFirstWhenWritable)
{
  // Only the local domain folder is made beforehand; the product line folders beneath it must be
  // created by the config.
  fs::create_directories(dir / "local");
  VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
  EXPECT_EQ(config.appSupportFolder, dir / "local/");
  EXPECT_EQ(config.productLineFolder, productFolder("local"));
  EXPECT_EQ(config.iniPath, productFolder("local") + "vlconfig.ini");
  struct stat st;
  ASSERT_EQ(stat(productFolder("local").c_str(), &st), 0);
  // The product line folder must be created with mode 0755; the mask keeps just the permission
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(config.section, "KZMS1XL");
  EXPECT_EQ(config.tag, "SKZS");
  // The factory folder hangs off the bundle path given to the GUI, and its folder name repeats the
  // section.
  EXPECT_EQ(config.factoryPresetFolder,
            dir / "bundles/KZMS1XL.component/plugin/Contents/Resources/Factory Presets - KZMS1XL/");
}

TEST_F(ConfigTest, UserDomainWhenTheLocalOneCannotBeWritten)
{
  // The local folder exists but belongs to someone else; so does a product
  // line folder made there earlier.
  fs::create_directories(dir / "local/Veltrano/KZ Series");
  fs::create_directories(dir / "local2");
  // Both folders become read-only. In local the product line folder already exists but cannot take
  // the ini, and in local2 no folder can be made beneath it.
  chmod((dir / "local/Veltrano/KZ Series").c_str(), 0555);
  chmod((dir / "local2").c_str(), 0555);
  // This runs without root's rights, because root would write through mode 0555.
  EXPECT_TRUE(RunUnprivileged([&] {
    bool ok = true;
    for (const char* localDir : {"local", "local2"})
    {
      // Each round points the local domain at one read-only folder and the user domain at a fresh
      // path. Both rounds must fall back to the user domain, where the ini and the preset folder
      // can be written.
      setenv("KZ_LOCAL_DOMAIN_DIR", (dir / localDir).c_str(), 1);
      setenv("KZ_USER_DOMAIN_DIR", (dir / "user/share").c_str(), 1);
      // No GUI is passed, so only the ini path and the folder setting are checked.
      VLConfig config(nullptr, "KZ Series", "KZMS1XL", "SKZS");
      ok = ok && config.iniPath == dir / "user/share/Veltrano/KZ Series/vlconfig.ini" &&
           config.SetUserPresetFolder("/presets/") && std::string(config.GetUserPresetFolder()) == "/presets/";
    }
    return ok;
  }));
  // The refused local attempt must leave no product folders behind in local2.
  EXPECT_FALSE(fs::exists(dir / "local2/Veltrano"));
}

TEST_F(ConfigTest, BareFileNameWhenNeitherDomainWorks)
{
  // A regular file named blocker makes every folder path beneath it impossible to create.
  WriteFile(dir / "blocker", "x");
  ScopedEnv l("KZ_LOCAL_DOMAIN_DIR", dir / "blocker/local");
  ScopedEnv u("KZ_USER_DOMAIN_DIR", dir / "blocker/user");
  VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
  // With neither domain usable, the ini is a bare file name, which resolves against the working
  // folder, and both folder fields stay empty.
  EXPECT_EQ(config.iniPath, "vlconfig.ini");
  EXPECT_TRUE(config.appSupportFolder.empty());
  EXPECT_TRUE(config.productLineFolder.empty());
}

TEST_F(ConfigTest, UserPresetFolderIsReadAtEveryCall)
{
  VLConfig a(&gui, "KZ Series", "KZMS1XL", "SKZS");
  VLConfig b(&gui, "KZ Series", "KZMS1XL", "SKZS");
  // a and b share a section and other uses a different one; all three use the same ini in the same
  // product line folder.
  VLConfig other(&gui, "KZ Series", "KZ1", "SKZS");

  EXPECT_STREQ(a.GetUserPresetFolder(), "");
  // With no folder set, every path counts as inside the user folder.
  EXPECT_TRUE(a.isInUserPresetFolder("/anything/at/all.kzms1xl"));

  ASSERT_TRUE(a.SetUserPresetFolder("/Users/me/Presets"));
  // b reads what a wrote, so the value comes from the ini at each call, with a trailing slash
  // added.
  EXPECT_STREQ(b.GetUserPresetFolder(), "/Users/me/Presets/");
  EXPECT_STREQ(other.GetUserPresetFolder(), "");
  // Matching ignores case and stops at folder boundaries, so PresetsOld does not match Presets and
  // neither does the parent folder.
  EXPECT_TRUE(b.isInUserPresetFolder("/USERS/me/presets/Warm.kzms1xl"));
  EXPECT_FALSE(b.isInUserPresetFolder("/Users/me/PresetsOld/Warm.kzms1xl"));
  EXPECT_FALSE(b.isInUserPresetFolder("/Users/me/Warm.kzms1xl"));

  ASSERT_TRUE(other.SetUserPresetFolder("/kz1/"));
  // Setting the other section's folder leaves a's value untouched.
  EXPECT_STREQ(a.GetUserPresetFolder(), "/Users/me/Presets/");
  EXPECT_STREQ(other.GetUserPresetFolder(), "/kz1/");

  // A file in a subfolder of the factory folder counts as inside it.
  EXPECT_TRUE(a.isInFactoryPresetFolder((a.factoryPresetFolder + "Mastering/Loud.kzms1xl").c_str()));
  EXPECT_FALSE(a.isInFactoryPresetFolder("/Users/me/Presets/Loud.kzms1xl"));
}

TEST_F(ConfigTest, FolderNamesThatWouldBreakTheFileAreRefused)
{
  VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
  ASSERT_TRUE(config.SetUserPresetFolder("/good/"));
  const std::string before = ReadFile(config.iniPath);
  // Each bad value holds a line feed or a carriage return that would break the value's line in the
  // ini. Each must be refused with the file left byte for byte.
  for (const char* bad : {"/evil\n[KZMS1XL]\nFactoryMode=1\n", "/evil\r/", "/x\nFactoryMode=1"})
  {
    EXPECT_FALSE(config.SetUserPresetFolder(bad));
    EXPECT_EQ(ReadFile(config.iniPath), before);
  }
  // A 1102-character folder is refused as well, and the earlier value stays.
  EXPECT_FALSE(config.SetUserPresetFolder(("/" + std::string(1100, 'x') + "/").c_str()));
  EXPECT_STREQ(config.GetUserPresetFolder(), "/good/");
  VLConfig again(&gui, "KZ Series", "KZMS1XL", "SKZS");
  // A fresh config confirms that the injected FactoryMode line never reached the file.
  EXPECT_FALSE(again.factoryMode);

  // A value too long to read whole (edited by hand) is no folder, never a
  // shorter one.
  std::string longFolder = "/" + std::string(1030, 'x') + "/";
  // The ini is overwritten by hand with a 1032-character value, which must read back as empty.
  WriteFile(config.iniPath, "[KZMS1XL]\nUserPresetFolder=" + longFolder + "\n");
  EXPECT_STREQ(config.GetUserPresetFolder(), "");
}

TEST_F(ConfigTest, FactoryModeOnlyForOneAndOnlyAtConstruction)
{
  std::string ini;
  {
    // This first config only creates the ini and yields its path; it is destroyed before the loop
    // writes the file.
    VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
    ini = config.iniPath;
    EXPECT_FALSE(config.factoryMode);
  }
  // Only values that read as the number 1 turn factory mode on. "01" does; "2", "-1", "on" and an
  // empty value do not.
  for (auto [value, on] : std::vector<std::pair<const char*, bool>>{{"1", true}, {"2", false}, {"on", false},
                                                                     {"", false}, {"01", true}, {"-1", false}})
  {
    SCOPED_TRACE(value);
    WriteFile(ini, std::string("[KZMS1XL]\nFactoryMode=") + value + "\n");
    VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
    EXPECT_EQ(config.factoryMode, on);
    // Flipping the value after construction must not change the flag, which is read only when the
    // config is built.
    WriteFile(ini, std::string("[KZMS1XL]\nFactoryMode=") + (on ? "0" : "1") + "\n");
    EXPECT_EQ(config.factoryMode, on);
  }
}

}  // namespace
