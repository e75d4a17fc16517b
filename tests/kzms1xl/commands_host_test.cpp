// The editor commands as a host drives them: KZMS1XL.component's editor in a
// window, menu choices, panel paths and question answers scripted, the
// parameters read back through the AudioUnit.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../host/RunProgram.h"
#include "cocoa/AppKit.h"
#include "kzhost/EditorCommand.h"
#include "swell/swell_menu.h"

namespace fs = std::filesystem;

namespace {

enum { kThresholdM = 17, kMSMix = 26, kOutAttenuation = 32 };

class HostCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kz_host_commands_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root / "support");
    fs::create_directories(root / "user");
    setenv("KZ_USER_DOMAIN_DIR", (root / "support").c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", (root / "support").c_str(), 1);
    NSClock::setManual(true);
    NSApplication::setResponder(nullptr);
    R().reset();
    SWELL_ClearMenuChoices();
    std::string error;
    ASSERT_TRUE(s.Open(std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component", error)) << error;
    s.PumpFrames(2);
    s.SettleWorkers();  // the menus are built when the editor opens
  }
  void TearDown() override {
    EXPECT_EQ(s.HangReport(), "");
    s.CloseUnit();
    R().reset();
    SWELL_ClearMenuChoices();
    NSClock::setManual(false);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static ScriptedResponder& R() { return NSApplication::scriptedResponder(); }

  // A choice in the file menu (button at 6,4) or the preset menu (56,4).
  void FileMenu(const std::string& item) {
    SWELL_QueueMenuChoice(item);
    s.Click(20, 14);
    s.SettleWorkers();
  }
  void PresetMenu(const std::string& item) {
    SWELL_QueueMenuChoice(item);
    s.Click(80, 14);
    s.SettleWorkers();
  }
  float Get(int id) {
    float v = 0;
    EXPECT_EQ(s.GetUnit().GetParameter(id, v), 0);
    return v;
  }
  void Set(int id, float v) { EXPECT_EQ(s.GetUnit().SetParameter(id, v), 0); }
  // Saves the current settings as a user preset, then keeps it at `file`
  // (outside the user folder, root/user).
  void SaveAs(const fs::path& file) {
    R().pushPanelPath((root / "user").string());
    FileMenu("Select User Preset Folder...");
    R().pushPanelPath((root / "user" / file.stem()).string());
    FileMenu("Save Preset As...");
    fs::create_directories(file.parent_path());
    fs::rename(root / "user" / file.filename(), file);
  }
  // Opens `file`, sets the mid threshold and overwrites it (answering yes).
  void OverwriteThrough(const fs::path& file, float threshold) {
    R().pushPanelPath(file.string());
    FileMenu("Open...");
    Set(kThresholdM, threshold);
    R().pushAlertButton(0);
    FileMenu("Overwrite Preset");
  }
  // The mid threshold that opening `file` gives.
  float OpenedThreshold(const fs::path& file) {
    Set(kThresholdM, 0);
    R().pushPanelPath(file.string());
    FileMenu("Open...");
    return Get(kThresholdM);
  }
  std::vector<std::string> Alerts() {
    std::vector<std::string> out;
    for (const ModalRequest& q : R().requests())
      if (q.kind == ModalRequest::kAlert) out.push_back(q.message);
    return out;
  }

  fs::path root;
  kzhost::EditorSession s;
};

TEST_F(HostCommands, UserPresetsSavedAndOpenedThroughTheMenus) {
  R().pushPanelPath((root / "user").string());
  FileMenu("Select User Preset Folder...");

  Set(kThresholdM, -20);
  R().pushPanelPath((root / "user/Live Vocal").string());
  FileMenu("Save Preset As...");
  const fs::path file = root / "user/Live Vocal.kzms1xl";
  ASSERT_TRUE(fs::exists(file));

  Set(kThresholdM, -50);
  R().pushPanelPath(file.string());
  FileMenu("Open...");
  EXPECT_FLOAT_EQ(Get(kThresholdM), -20);

  // Deleting asks first; after a yes the file is gone.
  R().pushAlertButton(0);
  FileMenu("Delete Preset");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Do you really want to delete the current preset?"});
}

TEST_F(HostCommands, FactoryPresetsFromThePresetMenuAndTheArrows) {
  PresetMenu("Factory Presets/Mastering/Brickwall -0.3 dB");
  EXPECT_FLOAT_EQ(Get(kThresholdM), -14);
  EXPECT_FLOAT_EQ(Get(kOutAttenuation), -0.25f);

  s.Click(560, 14);  // next: the following preset of the menu
  s.SettleWorkers();
  EXPECT_FLOAT_EQ(Get(kMSMix), 15);
  s.Click(140, 14);  // previous: back again
  s.SettleWorkers();
  EXPECT_FLOAT_EQ(Get(kThresholdM), -14);
  EXPECT_FLOAT_EQ(Get(kMSMix), 0);

  // A factory preset is neither deleted nor overwritten.
  R().pushAlertButton(0);
  FileMenu("Delete Preset");
  R().pushAlertButton(0);
  FileMenu("Overwrite Preset");
  EXPECT_EQ(Alerts(), (std::vector<std::string>{
                          "Do you really want to delete the current preset?",
                          "An error occurred while deleting the preset.\nYou have been trying to delete a factory preset.",
                          "Do you really want to overwrite the current preset?",
                          "An error occurred while saving the preset.\nYou have been trying to overwrite a factory preset."}));
  EXPECT_TRUE(fs::exists(fs::path(KZ_BUNDLE_DIR) /
                         "KZMS1XL.component/Contents/Resources/Factory Presets - KZMS1XL/Mastering/Brickwall -0.3 dB.kzms1xl"));
}

// A person answers the save question on the terminal with a bare name: it
// is saved in the folder the question shows, the user preset folder.
TEST_F(HostCommands, ABareNameTypedAtTheSaveQuestionSavesInTheFolderShown) {
  R().pushPanelPath((root / "user").string());
  FileMenu("Select User Preset Folder...");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char typed[] = "UserA\nLive/UserB\n";
  ASSERT_EQ(write(fds[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
  close(fds[1]);  // nothing more: any further question takes its default
  fs::create_directories(root / "user/Live");
  TerminalResponder terminal(fds[0]);
  NSApplication::setResponder(&terminal);
  Set(kThresholdM, -20);
  FileMenu("Save Preset As...");
  FileMenu("Save Preset As...");
  NSApplication::setResponder(nullptr);
  close(fds[0]);
  EXPECT_TRUE(fs::exists(root / "user/UserA.kzms1xl"));
  EXPECT_TRUE(fs::exists(root / "user/Live/UserB.kzms1xl"));
  EXPECT_TRUE(Alerts().empty());
}

// Each step changes the shown preset name ("*" marks a change); after each,
// the header must look as a fresh view showing the same name draws it: no
// pixels of an earlier name are left around the name field.
TEST_F(HostCommands, ANewPresetNameLeavesNothingOfTheOldOne) {
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"menu: Smash", [&] { PresetMenu("Factory Presets/Drums/Smash (parallel, dry-wet)"); }},
      {"knob turned: *Smash", [&] { Set(kThresholdM, -31); }},
      {"next arrow", [&] { s.Click(560, 14); s.SettleWorkers(); }},
      {"previous arrow", [&] { s.Click(140, 14); s.SettleWorkers(); }},
      {"knob turned again", [&] { Set(kThresholdM, -12); }},
  };
  // The header band: the name field with room above and below it.
  const int x0 = 120, x1 = 600, y0 = 0, y1 = 40;
  auto header = [&] {
    std::vector<uint32_t> px;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) px.push_back(s.Window()->pixel(x, y));
    return px;
  };
  for (const Step& st : steps) {
    st.act();
    s.PumpFrames(3);
    const std::vector<uint32_t> shown = header();
    s.RemoveView();
    std::string error;
    ASSERT_TRUE(s.OpenView(error)) << error;
    s.PumpFrames(3);
    s.SettleWorkers();
    const std::vector<uint32_t> fresh = header();
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < fresh.size(); ++i)
      if (shown[i] != fresh[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << st.what << ": first at x " << x0 + int(first % size_t(x1 - x0)) << ", y "
                          << y0 + int(first / size_t(x1 - x0));
  }
}

// A preset saved at a 300-character path becomes the current preset, and
// "Overwrite Preset" writes that file, not the one current before.
TEST_F(HostCommands, OverwriteWritesThePresetSavedAtALongPath) {
  R().pushPanelPath((root / "user").string());
  FileMenu("Select User Preset Folder...");
  Set(kThresholdM, -10);
  R().pushPanelPath((root / "user/A").string());
  FileMenu("Save Preset As...");
  fs::path deep = root / "user";
  const size_t folderLength = 300 - std::string("/Long.kzms1xl").size();
  // Folders of at most 100 characters; never one character short, which no
  // folder (a separator and a name) can fill, whatever the length of root.
  while (deep.string().size() < folderLength) {
    const size_t need = folderLength - deep.string().size();
    size_t name = std::min<size_t>(100, need - 1);
    if (need - 1 - name == 1) --name;
    deep /= std::string(name, 'd');
  }
  fs::create_directories(deep);
  const fs::path longFile = deep / "Long.kzms1xl";
  ASSERT_EQ(longFile.string().size(), 300u);

  Set(kThresholdM, -20);
  R().pushPanelPath((deep / "Long").string());
  FileMenu("Save Preset As...");
  Set(kThresholdM, -50);
  R().pushAlertButton(0);
  FileMenu("Overwrite Preset");

  R().pushPanelPath((root / "user/A.kzms1xl").string());
  FileMenu("Open...");
  EXPECT_FLOAT_EQ(Get(kThresholdM), -10);
  R().pushPanelPath(longFile.string());
  FileMenu("Open...");
  EXPECT_FLOAT_EQ(Get(kThresholdM), -50);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Do you really want to overwrite the current preset?"});
}

// A preset kept in one folder and linked into the user folder: "Open..."
// through the link, then "Overwrite Preset" with new settings, writes the
// file the link names, and the link stays.
TEST_F(HostCommands, OverwritingAPresetBehindASymbolicLinkWritesTheFileItNames) {
  const fs::path real = root / "real/Real.kzms1xl", link = root / "user/Link.kzms1xl";
  Set(kThresholdM, -20);
  SaveAs(real);
  fs::create_symlink("../real/Real.kzms1xl", link);

  OverwriteThrough(link, -40);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::read_symlink(link), "../real/Real.kzms1xl");
  EXPECT_FLOAT_EQ(OpenedThreshold(real), -40);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Do you really want to overwrite the current preset?"});

  // A link to a factory preset still never writes it.
  const fs::path factory =
      fs::path(KZ_BUNDLE_DIR) /
      "KZMS1XL.component/Contents/Resources/Factory Presets - KZMS1XL/Mastering/Brickwall -0.3 dB.kzms1xl";
  const std::string before = kztest::Slurp(factory.string());
  R().reset();
  fs::create_symlink(factory, root / "user/Brickwall.kzms1xl");
  OverwriteThrough(root / "user/Brickwall.kzms1xl", -40);
  EXPECT_EQ(kztest::Slurp(factory.string()), before);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root / "user/Brickwall.kzms1xl")));
  EXPECT_EQ(Alerts(),
            (std::vector<std::string>{
                "Do you really want to overwrite the current preset?",
                "An error occurred while saving the preset.\nYou have been trying to overwrite a factory preset."}));
}

// A preset with a second name (a hard link): overwriting it through one name
// writes the one file, which both names still share.
TEST_F(HostCommands, OverwritingAPresetWithHardLinksKeepsThem) {
  const fs::path real = root / "real/Real.kzms1xl", other = root / "user/Other.kzms1xl";
  Set(kThresholdM, -20);
  SaveAs(real);
  fs::create_hard_link(real, other);

  OverwriteThrough(other, -40);
  EXPECT_EQ(fs::hard_link_count(real), 2u);
  EXPECT_TRUE(fs::equivalent(real, other));
  EXPECT_FLOAT_EQ(OpenedThreshold(real), -40);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Do you really want to overwrite the current preset?"});
}

// A question that takes its time (a person reading it): the host waits for
// the answer's command before it goes on, however long the worker takes,
// here for as many passes of its main loop as the question keeps it.
TEST_F(HostCommands, TheHostWaitsForTheEditorsWorkers) {
  R().pushPanelPath((root / "user").string());
  FileMenu("Select User Preset Folder...");
  R().pushPanelPath((root / "user/Slow").string());
  FileMenu("Save Preset As...");
  const fs::path file = root / "user/Slow.kzms1xl";
  ASSERT_TRUE(fs::exists(file));

  // Passes of the main loop, counted from the question on: many more than
  // a click's frames.
  constexpr int kPasses = 200;
  std::mutex m;
  std::condition_variable cv;
  int passes = -1;
  const int observer = NSRunLoop::mainRunLoop()->addObserver([&] {
    std::lock_guard<std::mutex> g(m);
    if (passes >= 0) ++passes;
    cv.notify_all();
  });
  bool held = false;
  R().setHandler([&](const ModalRequest& q) -> std::optional<ModalAnswer> {
    if (q.kind == ModalRequest::kAlert) {
      std::unique_lock<std::mutex> lock(m);
      passes = 0;
      held = cv.wait_for(lock, std::chrono::seconds(120), [&] { return passes >= kPasses; });
    }
    return std::nullopt;  // then the queued answer
  });
  R().pushAlertButton(0);
  FileMenu("Delete Preset");
  NSRunLoop::mainRunLoop()->removeObserver(observer);
  R().setHandler(nullptr);
  EXPECT_TRUE(held) << "the main loop stopped while the question waited";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Do you really want to delete the current preset?"});
}

// The preset menu opened again at once after "Refresh", while its rebuild
// may still run: the previous entries, whole, until the new list is done.
TEST_F(HostCommands, APresetMenuOpenedDuringARebuildShowsItsPreviousContents) {
  SWELL_ClearShownMenus();
  SWELL_QueueMenuChoice("Refresh");
  s.Click(80, 14);
  SWELL_QueueMenuChoice("Factory Presets/Mix Bus/Gentle Glue");
  s.Click(80, 14);
  const auto shown = SWELL_ShownMenus();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].description, shown[0].description);
  for (const char* label : {"Refresh", "Default settings", "Factory Presets", "Gentle Glue"})
    EXPECT_NE(shown[1].description.find(label), std::string::npos) << shown[1].description;
  EXPECT_NE(shown[1].result, 0u);
  SWELL_ClearShownMenus();
}

}  // namespace

TEST(EditorArgs, PanelPathsAndAnswersInOrder) {
  kzhost::EditorOptions opt;
  std::string error;
  ASSERT_TRUE(kzhost::ParseEditorArgs({"X.component", "--png", "o.png", "--menu", "Open...", "--panel", "/a/b c.kzms1xl",
                                       "--panel", "", "--answer", "yes", "--answer", "no"},
                                      opt, error))
      << error;
  EXPECT_EQ(opt.panels, (std::vector<std::string>{"/a/b c.kzms1xl", ""}));
  EXPECT_EQ(opt.answers, (std::vector<bool>{true, false}));
  kzhost::EditorOptions bad;
  EXPECT_FALSE(kzhost::ParseEditorArgs({"X.component", "--png", "o.png", "--answer", "maybe"}, bad, error));
  EXPECT_FALSE(kzhost::ParseEditorArgs({"X.component", "--png", "o.png", "--panel"}, bad, error));
}

// The command line: a menu choice, the save panel's answer, and the list of
// what the editor showed.
TEST(KzhostEditorProgram, SavesAPresetThroughTheFileMenu) {
  std::string tmpl = (fs::temp_directory_path() / "kz_editor_cli_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
  setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
  const auto r = kztest::RunProgram(
      KZHOST_PROGRAM,
      {"editor", std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component", "--png", dir + "/e.png", "--frames", "2",
       "--menu", "Save Preset As...", "--panel", dir + "/Mine", "--click", "20,14", "--menu", "About...", "--click",
       "20,14"},
      dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/Mine.kzms1xl"));
  EXPECT_NE(r.out.find("chose 1004 (Save Preset As...)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("save panel in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("message: Veltrano KZMS-1 XL\n  Optoelectronic Dual Mid/Side Compressor-Limiter"),
            std::string::npos)
      << r.out;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The README's example of saving a preset and opening it again, run as it
// stands there (its paths moved into a scratch folder) on a fresh
// configuration; and a save the plug-in refuses, which is a message, not a
// failure of the editor.
TEST(KzhostEditorProgram, ReadmeSaveAndReopenRunsOnAFreshConfiguration) {
  std::ifstream f(std::string(KZ_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(f)), {});
  const size_t intro = readme.find("A preset saved and opened again");
  ASSERT_NE(intro, std::string::npos);
  // The indented block after the introduction, continuation lines joined.
  std::vector<std::string> commands;
  std::istringstream lines(readme.substr(readme.find("\n\n", intro) + 2));
  for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;) {
    line.erase(0, 4);
    if (!commands.empty() && !commands.back().empty() && commands.back().back() == '\\')
      commands.back().back() = ' ', commands.back() += line.substr(line.find_first_not_of(' '));
    else
      commands.push_back(line);
  }
  ASSERT_EQ(commands.size(), 2u) << readme.substr(intro, 600);

  std::string tmpl = (fs::temp_directory_path() / "kz_readme_preset_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  fs::create_directories(dir + "/config");
  fs::create_directories(dir + "/out");
  setenv("KZ_USER_DOMAIN_DIR", (dir + "/config").c_str(), 1);
  setenv("KZ_LOCAL_DOMAIN_DIR", (dir + "/config").c_str(), 1);
  auto localise = [&](std::string c, const std::string& mine) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"build/host/kzhost", KZHOST_PROGRAM}, {"build/bundles", KZ_BUNDLE_DIR}, {"/tmp/Mine", mine}})
      for (size_t at = 0; (at = c.find(from, at)) != std::string::npos; at += to.size()) c.replace(at, from.size(), to);
    return c;
  };
  struct Case {
    std::string command;
    const char* shows;
  };
  const Case cases[] = {
      {localise(commands[0], dir + "/Mine"), "chose 1004 (Save Preset As...)\n"},
      {localise(commands[1], dir + "/Mine"), "chose 1000 (Open...)\nopen panel"},
      {localise(commands[0], dir + "/nowhere/Mine"), "message: An error occurred while saving the preset.\n"},
  };
  for (const Case& c : cases) {
    const auto r = kztest::RunProgram("/bin/bash", {"-c", c.command}, dir);
    EXPECT_EQ(r.code, 0) << c.command << "\n" << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.command << "\n" << r.out;
    if (&c != &cases[2]) {
      EXPECT_EQ(r.out.find("message:"), std::string::npos) << c.command << "\n" << r.out;
    }
  }
  EXPECT_TRUE(fs::exists(dir + "/Mine.kzms1xl"));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
