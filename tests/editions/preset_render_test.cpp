// `kzhost render --preset`: the plug-in opens each of its factory presets
// through its own "Open...", and the render is the same as one with the
// preset's stored values given as --set arguments; a file the plug-in
// refuses gives the plug-in's message and no output.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../host/RunProgram.h"

namespace fs = std::filesystem;

namespace {

// The stored values of a preset file: "NAME=VALUE" for each parameter
// member of its state document.
std::vector<std::string> StoredSettings(const std::string& bytes) {
  // A preset holds an int32 name length at byte 20, the name from byte 24, an int32 state length
  // after it and then the state document; with a 5-byte name the state length sits at 29 and the
  // document starts at 33. memcpy reads both lengths in the machine's byte order.
  int32_t nameLength = 0, stateLength = 0;
  std::memcpy(&nameLength, bytes.data() + 20, 4);
  std::memcpy(&stateLength, bytes.data() + 24 + nameLength, 4);
  const std::string doc = bytes.substr(28 + nameLength, stateLength);
  std::vector<std::string> out;
  // Matches `"name": number` pairs only; quoted or non-numeric values are passed over. version and
  // numParams are skipped because they describe the document rather than set a parameter.
  const std::regex member("\"([^\"]+)\": (-?[0-9][-+.eE0-9]*)");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), member); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    if (name != "version" && name != "numParams") out.push_back(name + "=" + (*it)[2].str());
  }
  return out;
}

class PresetRender : public ::testing::Test {
 protected:
  // mkdtemp gives each run its own folder, and both preset domains point at its empty support
  // folder. The generator writes demo.wav, one second long, which every render here reads.
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "kz_preset_render.XXXXXX").string();
    dir = mkdtemp(t.data());
    setenv("KZ_USER_DOMAIN_DIR", (dir / "support").c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", (dir / "support").c_str(), 1);
    fs::create_directories(dir / "support");
    const auto r = kztest::RunProgram(GEN_SIGNALS_PROGRAM, {dir.string(), "--seconds", "1"}, dir.string());
    ASSERT_EQ(r.code, 0) << r.err;
    input = (dir / "demo.wav").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The fixed arguments come first and `extra` is appended, so --preset or the --set pairs follow
  // the output path.
  kztest::ProgramResult Render(const std::string& bundle, const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args{"render", bundle, input, out, "--format", "float", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return kztest::RunProgram(KZHOST_PROGRAM, args, dir.string());
  }
  fs::path dir;
  std::string input;
};

TEST_F(PresetRender, EachFactoryPresetRendersAsItsStoredSettings) {
  struct Edition {
    const char* name;
    const char* extension;
  };
  for (const Edition& e : {Edition{"KZMS1XL", ".kzms1xl"}, Edition{"KZMS1", ".kzms1"}, Edition{"KZ1", ".kz1"}}) {
    const std::string bundle = std::string(KZ_BUNDLE_DIR) + "/" + e.name + ".component";
    const fs::path factory = fs::path(bundle) / "Contents/Resources" / (std::string("Factory Presets - ") + e.name);
    int presets = 0;
    // Walks subfolders too; only files with the edition's own extension count as presets.
    for (const auto& f : fs::recursive_directory_iterator(factory)) {
      if (f.path().extension() != e.extension) continue;
      SCOPED_TRACE(f.path().string());
      ++presets;
      const auto opened = Render(bundle, (dir / "preset.wav").string(), {"--preset", f.path().string()});
      ASSERT_EQ(opened.code, 0) << opened.err;
      std::vector<std::string> sets;
      for (const std::string& s : StoredSettings(kztest::Slurp(f.path().string()))) {
        sets.push_back("--set");
        sets.push_back(s);
      }
      ASSERT_FALSE(sets.empty());
      const auto set = Render(bundle, (dir / "set.wav").string(), sets);
      ASSERT_EQ(set.code, 0) << set.err;
      // The samples (the header's peak chunk carries the time of writing).
      auto samples = [](const std::string& wav) { return wav.substr(std::min(wav.find("data"), wav.size())); };
      const std::string a = samples(kztest::Slurp((dir / "preset.wav").string()));
      const std::string b = samples(kztest::Slurp((dir / "set.wav").string()));
      // 352800 bytes, which is 44100 frames of two 4-byte float channels.
      EXPECT_GT(a.size(), 44100u * 2 * 4);
      EXPECT_TRUE(a == b) << "the preset's render differs from its settings'";
    }
    // Fails an edition whose factory folder yields no preset, which would otherwise pass without
    // checking anything.
    EXPECT_GT(presets, 0) << e.name;
  }
}

TEST_F(PresetRender, ARefusedFileGivesThePluginsMessage) {
  const std::string bundle = std::string(KZ_BUNDLE_DIR) + "/KZ1.component";
  const fs::path other = fs::path(KZ_BUNDLE_DIR) / "KZMS1XL.component/Contents/Resources/Factory Presets - KZMS1XL";
  fs::path foreign;
  // Keeps the last matching file found; any XL preset will do.
  for (const auto& f : fs::recursive_directory_iterator(other))
    if (f.path().extension() == ".kzms1xl") foreign = f.path();
  ASSERT_FALSE(foreign.empty());
  // Another edition's preset under this edition's extension.
  fs::copy_file(foreign, dir / "Foreign.kz1");
  struct Case {
    std::string file, message;
  };
  // Three refusals: foreign content under the right extension, a path that does not exist, and
  // valid content under the wrong extension, which the open panel filters out.
  const Case cases[] = {
      {(dir / "Foreign.kz1").string(), "An error occurred while opening the preset."},
      {(dir / "missing.kz1").string(), "An error occurred while opening the preset."},
      {foreign.string(), "the plug-in's open panel offers only files of the types kz1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = Render(bundle, (dir / "out.wav").string(), {"--preset", c.file});
    // Each refusal must exit with code 3, name the file before the plug-in's message, and write no
    // output file.
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(c.file + ": " + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

}  // namespace
