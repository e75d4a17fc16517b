// The KZMS-1 XL bundle as a host loads it: the configuration file in the
// Application Support folder names the user preset folder, and the
// "autoload" preset there is restored when the plug-in opens. Checked with
// the built kzhost, which lists every parameter's value after opening.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "RunProgram.h"

namespace fs = std::filesystem;

namespace {

const std::string kBundle = std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component";

std::string Le32(int32_t v)
{
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = (char)((uint32_t)v >> (8 * i));
  return s;
}

std::string Preset(int32_t id, const std::string& json)
{
  const std::string name = "autoload";
  return Le32(10100) + Le32(id) + Le32(10019) + Le32(33) + Le32(0) + Le32((int32_t)name.size()) + name +
         Le32((int32_t)json.size()) + json;
}

constexpr int32_t kXL = ('v' << 24) | ('l' << 16) | ('D' << 8) | '1';
constexpr int32_t kKZ1 = ('v' << 24) | ('l' << 16) | ('D' << 8) | '2';
const std::string kWarm = R"({"version": 2, "presetName": "Warm", "numParams": 2, "IN - Gain": 6, "LIM - Type": 1})";

void Write(const fs::path& p, const std::string& bytes)
{
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class PresetsThroughHost : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string t = (fs::temp_directory_path() / "kzpresets_host.XXXXXX").string();
    dir = mkdtemp(t.data());
    fs::create_directories(dir / "local");
    setenv("KZ_LOCAL_DOMAIN_DIR", (dir / "local").c_str(), 1);
    setenv("KZ_USER_DOMAIN_DIR", (dir / "user").c_str(), 1);
  }
  void TearDown() override
  {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void SetUserFolder(const fs::path& folder)
  {
    Write(dir / "local/Veltrano/KZ Series/vlconfig.ini", "[KZMS1XL]\nUserPresetFolder=" + folder.string() + "\n");
  }
  // The value kzhost reports for a parameter after opening the bundle.
  std::string Value(const std::string& param)
  {
    kztest::ProgramResult r = kztest::RunProgram(KZHOST_PROGRAM, {"info", kBundle}, dir.string());
    EXPECT_EQ(r.code, 0) << r.err;
    std::smatch m;
    std::regex re("\"" + param + "\"[^\\n]* value ([-0-9.]+)");
    return std::regex_search(r.out, m, re) ? m[1].str() : "?";
  }
  fs::path dir;
};

TEST_F(PresetsThroughHost, AutoloadFromTheConfiguredUserFolder)
{
  SetUserFolder(dir / "presets");
  EXPECT_EQ(Value("IN - Gain"), "0");  // no autoload file yet: silent
  Write(dir / "presets/autoload.kzms1xl", Preset(kXL, kWarm));
  EXPECT_EQ(Value("IN - Gain"), "6");
  EXPECT_EQ(Value("LIM - Type"), "1");
}

TEST_F(PresetsThroughHost, NoUserFolderNoAutoloadFromTheWorkingFolder)
{
  Write(dir / "autoload.kzms1xl", Preset(kXL, kWarm));  // kzhost runs in dir
  EXPECT_EQ(Value("IN - Gain"), "0");
}

TEST_F(PresetsThroughHost, BrokenAutoloadChangesNothing)
{
  SetUserFolder(dir / "presets");
  const fs::path autoload = dir / "presets/autoload.kzms1xl";
  struct Case
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage state behind a good header", Preset(kXL, "{\"version\": 2, \"IN - Gain\": ")},
      {"another edition's preset", Preset(kKZ1, kWarm)},
      {"truncated", Preset(kXL, kWarm).substr(0, 60)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Write(autoload, c.bytes);
    EXPECT_EQ(Value("IN - Gain"), "0");
    // A refused file never stages the Peak limiter either.
    EXPECT_EQ(Value("LIM - Type"), "1");
  }
  fs::remove(autoload);
  ASSERT_EQ(mkfifo(autoload.c_str(), 0644), 0);  // opening must not wait for a writer
  EXPECT_EQ(Value("IN - Gain"), "0");
}

// The preset menu lists Refresh, Default settings and the factory presets,
// never the user preset folder, however large. A script's very first click
// opens it complete: kzhost waits for the editor's workers as a person waits
// for the menu.
TEST_F(PresetsThroughHost, PresetMenuListsTheFactoryPresetsOnly)
{
  SetUserFolder(dir / "presets");
  Write(dir / "presets/Vocals/Warm.kzms1xl", Preset(kXL, kWarm));
  Write(dir / "presets/Loud.KZMS1XL", Preset(kXL, kWarm));
  for (int folder = 0; folder < 40; ++folder)
    for (int file = 0; file < 100; ++file)
      Write(dir / ("presets/F" + std::to_string(folder) + "/P" + std::to_string(file) + ".kzms1xl"), "x");
  kztest::ProgramResult r = kztest::RunProgram(
      KZHOST_PROGRAM,
      {"editor", kBundle, "--png", (dir / "e.png").string(), "--frames", "1", "--click", "80,12", "--menu",
       "Factory Presets/Mix Bus/Gentle Glue"},
      dir.string());
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string& out = r.out;
  EXPECT_LT(out.find("  Refresh ["), out.find("  Default settings [")) << out;
  EXPECT_NE(out.find("  Factory Presets >"), std::string::npos) << out;
  EXPECT_NE(out.find("chose "), std::string::npos) << out;
  for (const char* user : {"User Presets", "Warm", "Loud", "P99"})
    EXPECT_EQ(out.find(user), std::string::npos) << user;
}

}  // namespace
