// The editor commands of the KZMS-1 XL plug-in object with its editor open in
// a window: panels, questions and messages go to the window layer's scripted
// responder, questions and messages run on the workers, and their answers
// come back through the main run loop, as in a host.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ByteChunk.h"
#include "IControl.h"
#include "IGraphics.h"
#include "IGraphicsCocoa.h"
#include "IPopupControl.h"
#include "KZMS1XL.h"
#include "VLConfig.h"
#include "VLControls.h"
#include "VLEditorCommands.h"
#include "VLFileDialog.h"
#include "VLThreadedUI.h"
#include "cocoa/AppKit.h"
#include "swell/swell_menu.h"

namespace fs = std::filesystem;
using namespace kzms1xl;

namespace {

constexpr int kId = vlFourCC("vlD1");

using Plug = KZMS1XL;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), (std::streamsize)bytes.size());
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kz_commands_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root / "support/user");
    fs::create_directories(root / "support/local");
    fs::create_directories(root / "user");
    fs::create_directories(root / "elsewhere");
    fs::create_directories(root / "factory/Mix Bus");
    // The configuration file goes to scratch folders, never a real home.
    setenv("KZ_USER_DOMAIN_DIR", (root / "support/user").c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", (root / "support/local").c_str(), 1);
    NSClock::setManual(true);
    NSApplication::setResponder(nullptr);
    responder().reset();

    plug = new Plug(IPlugInstanceInfo{"com.veltrano.kz.tests.commands", "KZMS1XL_View"});
    ASSERT_TRUE(plug->config && plug->fileDialog);
    ASSERT_TRUE(plug->config->SetUserPresetFolder(userFolder().c_str()));
    plug->config->factoryPresetFolder = (root / "factory").string() + "/";
    view = static_cast<IGraphicsCocoa*>(plug->GetGUI()->OpenWindow(nullptr));
    ASSERT_NE(view, nullptr);
    view->retain();
    window = new NSWindow(NSMakeRect(0, 0, 905, 525), "KZMS-1 XL");
    window->setContentView(view);
    window->makeKeyAndOrderFront();
    Pump();
    responder().reset();
  }
  void TearDown() override {
    delete plug;
    delete window;
    if (view) view->release();
    responder().reset();
    NSClock::setManual(false);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static ScriptedResponder& responder() { return NSApplication::scriptedResponder(); }
  std::string userFolder() const { return (root / "user").string() + "/"; }

  // Runs the main run loop until the workers are idle and their follow-ups
  // have run.
  void Pump() {
    // A follow-up may start another worker (an answer that shows a message):
    // done when the workers are idle both before and after a run-loop pass.
    auto idle = [this] {
      return plug->messageUI->isIdle() && plug->questionUI->isIdle() && plug->presetMenuUI->isIdle() &&
             plug->fileMenuUI->isIdle();
    };
    // One frame per pass (the clock is manual); the guard only stops a hang.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < guard) {
      const bool before = idle();
      NSRunLoop::mainRunLoop()->runForSeconds(1.0 / 30);
      if (before && idle()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "workers still busy after 120 s (hung?)";
  }
  void Command(int code) {
    plug->OnGUIParamChange(code);
    Pump();
  }
  // The texts of the alerts shown so far, in order.
  std::vector<std::string> Alerts() const {
    std::vector<std::string> out;
    for (const ModalRequest& r : responder().requests())
      if (r.kind == ModalRequest::kAlert) out.push_back(r.message);
    return out;
  }
  void SetParam(int i, double v) {
    plug->GetParam(i)->SetValue(v);
    plug->OnParamChange(i);
  }
  double Param(int i) { return plug->GetParam(i)->Value(); }
  std::string Shown() { return plug->presetNameDisplay->GetText(); }

  // Saves the current settings through "Save Preset As..." to `path`.
  void SaveAs(const fs::path& path) {
    responder().pushPanelPath(path.string());
    Command(kCmdSaveAs);
  }
  void Open(const fs::path& path) {
    responder().pushPanelPath(path.string());
    Command(kCmdOpen);
  }

  fs::path root;
  Plug* plug = nullptr;
  IGraphicsCocoa* view = nullptr;
  NSWindow* window = nullptr;
};

TEST_F(Commands, SaveAsThenOpenRestoresTheSettingsAndMakesTheFileCurrent) {
  SetParam(kThresholdM, -20);
  SetParam(kLimType, 1);
  SaveAs(root / "user/Vocal Lead");  // the extension is added
  const fs::path file = root / "user/Vocal Lead.kzms1xl";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(plug->currentPresetPath(), file.string());
  EXPECT_EQ(Shown(), "Vocal Lead");
  // The save panel starts in the user preset folder.
  ASSERT_FALSE(responder().requests().empty());
  EXPECT_EQ(responder().requests()[0].kind, ModalRequest::kSavePanel);

  SetParam(kThresholdM, -50);
  SetParam(kLimType, 0);
  EXPECT_EQ(Shown(), "*Vocal Lead");
  plug->ClearCurrent();
  Open(file);
  EXPECT_TRUE(Alerts().empty());
  EXPECT_DOUBLE_EQ(Param(kThresholdM), -20);
  EXPECT_DOUBLE_EQ(Param(kLimType), 1);
  EXPECT_EQ(plug->currentPresetPath(), file.string());
  EXPECT_EQ(Shown(), "Vocal Lead");

  // Save (any folder) writes a user preset and makes it current too.
  responder().pushPanelPath((root / "elsewhere/Copy.KZMS1XL").string());
  Command(kCmdSave);
  EXPECT_TRUE(fs::exists(root / "elsewhere/Copy.KZMS1XL"));
  EXPECT_EQ(plug->currentPresetPath(), (root / "elsewhere/Copy.KZMS1XL").string());
}

TEST_F(Commands, AFailedOpenShowsTheErrorAndChangesNothing) {
  SetParam(kThresholdM, -12);
  SaveAs(root / "user/Good");
  const std::string good = (root / "user/Good.kzms1xl").string();
  ASSERT_TRUE(fs::exists(good));
  const std::string valid = ReadFile(good);

  // A preset file whose state text is no JSON document.
  ByteChunk broken;
  plug->fileDialog->addFXPHeader(&broken, kId, "Broken", false);
  const std::string junk = "{\"version\": 2, \"CP - Threshold M\": ";
  int32_t n = (int32_t)junk.size();
  broken.Put(&n);
  broken.PutBytes(junk.data(), n);
  WriteFile(root / "user/Broken.kzms1xl", std::string((const char*)broken.GetBytes(), broken.Size()));
  // A preset of another plug-in of the line.
  std::string foreign = valid;
  foreign[4] = '3';  // identifier 'vlD3' is stored with its first character last
  WriteFile(root / "user/Foreign.kzms1xl", foreign);
  WriteFile(root / "user/Text.kzms1xl", "just some text that is long enough to be read");
  WriteFile(root / "user/Truncated.kzms1xl", valid.substr(0, valid.size() - 10));

  struct Case {
    const char* name;
    fs::path path;
  };
  const Case cases[] = {{"missing", root / "user/Missing.kzms1xl"},
                        {"no state document", root / "user/Broken.kzms1xl"},
                        {"other plug-in", root / "user/Foreign.kzms1xl"},
                        {"not a preset", root / "user/Text.kzms1xl"},
                        {"truncated", root / "user/Truncated.kzms1xl"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(kThresholdM, -33);
    SetParam(kLimType, 1);
    responder().reset();
    Open(c.path);
    EXPECT_EQ(Alerts(), std::vector<std::string>{"An error occurred while opening the preset."});
    EXPECT_DOUBLE_EQ(Param(kThresholdM), -33);
    EXPECT_DOUBLE_EQ(Param(kLimType), 1);
    EXPECT_EQ(plug->currentPresetPath(), good);
  }
  EXPECT_EQ(ReadFile(good), valid);
}

TEST_F(Commands, CommandsWithoutACurrentPreset) {
  plug->ClearCurrent();
  SetParam(kThresholdM, -10);
  Command(kCmdNew);  // nothing: no question, no change
  Command(kCmdOverwrite);
  Command(kCmdDelete);
  Command(kCmdOverwriteConfirmed);
  Command(kCmdDeleteConfirmed);
  EXPECT_EQ(Alerts(), (std::vector<std::string>{
                          "An error occurred while saving the preset.\nNo preset was previously selected.",
                          "An error occurred while deleting the preset.\nNo preset was previously selected.",
                          "An error occurred while saving the preset.\nNo preset was previously selected.",
                          "An error occurred while deleting the preset.\nNo preset was previously selected."}));
  EXPECT_DOUBLE_EQ(Param(kThresholdM), -10);
  EXPECT_EQ(Shown(), "---");
}

TEST_F(Commands, OverwriteNewAndDeleteAskFirst) {
  SetParam(kThresholdM, -20);
  SaveAs(root / "user/Drums");
  const fs::path file = root / "user/Drums.kzms1xl";
  const std::string before = ReadFile(file);

  // Overwrite: Cancel keeps the file, OK writes the new settings.
  SetParam(kThresholdM, -40);
  EXPECT_EQ(Shown(), "*Drums");
  Command(kCmdOverwrite);
  EXPECT_EQ(ReadFile(file), before);
  responder().pushAlertButton(0);
  Command(kCmdOverwrite);
  EXPECT_NE(ReadFile(file), before);
  EXPECT_EQ(Shown(), "Drums");
  EXPECT_EQ(Alerts(), (std::vector<std::string>{"Do you really want to overwrite the current preset?",
                                                "Do you really want to overwrite the current preset?"}));

  // New: defaults and no current preset, after a yes.
  responder().reset();
  responder().pushAlertButton(0);
  Command(kCmdNew);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Do you really want to create a new preset?"});
  EXPECT_DOUBLE_EQ(Param(kThresholdM), 0);
  EXPECT_EQ(Shown(), "---");
  EXPECT_TRUE(fs::exists(file));

  // Delete: the file goes and is never current again.
  Open(file);
  EXPECT_DOUBLE_EQ(Param(kThresholdM), -40);
  responder().reset();
  responder().pushAlertButton(0);
  Command(kCmdDelete);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Do you really want to delete the current preset?"});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(plug->currentPresetPath(), "");
  EXPECT_EQ(Shown(), "---");
  responder().reset();
  Open(file);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"An error occurred while opening the preset."});
  EXPECT_EQ(plug->currentPresetPath(), "");
}

TEST_F(Commands, AYesGivenAboutAnotherPresetDoesNothing) {
  SaveAs(root / "user/A");
  SaveAs(root / "user/B");
  const fs::path a = root / "user/A.kzms1xl", b = root / "user/B.kzms1xl";
  Open(a);
  // The question about A stays open on its worker while B becomes current.
  responder().setWaitForAnswers(true);
  plug->OnGUIParamChange(kCmdDelete);
  ASSERT_TRUE(responder().waitForRequests(3, 120.0));
  responder().setWaitForAnswers(false);
  plug->fileDialog->chosenFile = b.string();
  plug->OnGUIParamChange(kCmdOpenChosen);
  ASSERT_EQ(plug->currentPresetPath(), b.string());
  responder().pushAlertButton(0);
  Pump();
  EXPECT_EQ(responder().waitsTimedOut(), 0u) << "the question took its default, not the yes";
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(plug->currentPresetPath(), b.string());
}

TEST_F(Commands, SaveAsKeepsToTheUserFolderAndFactoryPresetsAreProtected) {
  SaveAs(root / "elsewhere/Stray");
  EXPECT_FALSE(fs::exists(root / "elsewhere/Stray.kzms1xl"));
  EXPECT_EQ(Alerts(), std::vector<std::string>{
                          "An error occurred while saving the preset.\nPreset must be saved in the user preset path."});

  // Factory mode on: saving into the factory folder writes a factory preset.
  plug->config->factoryMode = true;
  const fs::path factory = root / "factory/Mix Bus/Glue.kzms1xl";
  SetParam(kThresholdM, -18);
  SaveAs(factory);
  ASSERT_TRUE(fs::exists(factory));
  EXPECT_TRUE(plug->fileDialog->isFactoryPreset(kId, factory.c_str()));
  const std::string stored = ReadFile(factory);

  // Factory mode off: neither overwritten nor deleted.
  plug->config->factoryMode = false;
  responder().reset();
  SetParam(kThresholdM, -30);
  responder().pushAlertButton(0);
  Command(kCmdOverwrite);
  responder().pushAlertButton(0);
  Command(kCmdDelete);
  SaveAs(factory);
  EXPECT_EQ(Alerts(), (std::vector<std::string>{
                          "Do you really want to overwrite the current preset?",
                          "An error occurred while saving the preset.\nYou have been trying to overwrite a factory preset.",
                          "Do you really want to delete the current preset?",
                          "An error occurred while deleting the preset.\nYou have been trying to delete a factory preset.",
                          "An error occurred while saving the preset.\nPreset must be saved in the user preset path."}));
  EXPECT_EQ(ReadFile(factory), stored);
  EXPECT_EQ(plug->currentPresetPath(), factory.string());
}

TEST_F(Commands, UserFolderChoiceDefaultSettingsAndAbout) {
  SetParam(kThresholdM, -20);
  SaveAs(root / "user/X");
  responder().pushPanelPath((root / "elsewhere").string());
  Command(kCmdSelectUserFolder);
  EXPECT_STREQ(plug->config->GetUserPresetFolder(), ((root / "elsewhere").string() + "/").c_str());
  EXPECT_EQ(Shown(), "---");

  SetParam(kThresholdM, -20);
  SetParam(kOutAttenuation, -6);
  Command(kCmdDefaultSettings);
  EXPECT_DOUBLE_EQ(Param(kThresholdM), 0);
  EXPECT_DOUBLE_EQ(Param(kOutAttenuation), 0);

  responder().reset();
  Command(kCmdAbout);
  ASSERT_EQ(Alerts().size(), 1u);
  const std::string about = Alerts()[0];
  EXPECT_EQ(about.rfind("Veltrano KZMS-1 XL\nOptoelectronic Dual Mid/Side Compressor-Limiter\n\nVersion: 1.0.19", 0),
            0u)
      << about;
  EXPECT_NE(about.find(plug->edition().aboutLastLine), std::string::npos);

  // Unknown codes and the spare code do nothing.
  responder().reset();
  Command(kCmdNothing);
  Command(1005);
  Command(1030);
  EXPECT_TRUE(responder().requests().empty());
}

}  // namespace

namespace {

// A folder below `base` whose path is `length` characters long (components
// of at most 200), made on disk.
fs::path FolderOfLength(const fs::path& base, std::size_t length) {
  std::string p = base.string();
  while (p.size() < length) {
    const std::size_t part = std::min<std::size_t>(200, length - p.size() - 1);
    p += "/" + std::string(std::max<std::size_t>(part, 1), 'd');
  }
  fs::create_directories(p);
  return p;
}

// Paths longer than the old 260-character record: each way of making a file
// current makes exactly that file current, and "Overwrite Preset" then
// writes that file and no other.
TEST_F(Commands, APresetAtALongPathBecomesCurrentAndIsTheOneOverwritten) {
  SetParam(kThresholdM, -10);
  SaveAs(root / "user/A");
  const fs::path a = root / "user/A.kzms1xl";
  const std::string aBytes = ReadFile(a);

  const fs::path deep = FolderOfLength(root / "user", 300 - std::string("/Long.kzms1xl").size());
  const fs::path longFile = deep / "Long.kzms1xl";
  ASSERT_EQ(longFile.string().size(), 300u);

  struct Case {
    const char* how;
    std::function<void()> makeCurrent;
  };
  const Case cases[] = {
      {"save as", [&] { SaveAs(deep / "Long"); }},
      {"save", [&] { responder().pushPanelPath((deep / "Long").string()); Command(kCmdSave); }},
      {"open", [&] { Open(longFile); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Open(a);
    ASSERT_EQ(plug->currentPresetPath(), a.string());
    responder().reset();
    SetParam(kThresholdM, -20);
    c.makeCurrent();
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(plug->currentPresetPath(), longFile.string());
    EXPECT_EQ(Shown(), "Long");

    SetParam(kThresholdM, -50);
    responder().pushAlertButton(0);
    Command(kCmdOverwrite);
    EXPECT_EQ(ReadFile(a), aBytes);
    SetParam(kThresholdM, 0);
    Open(longFile);
    EXPECT_DOUBLE_EQ(Param(kThresholdM), -50);
  }
}

// A path longer than any the system opens is refused with the command's
// message before anything is loaded or written.
TEST_F(Commands, APathBeyondTheSystemsLimitIsRefusedAndChangesNothing) {
  SetParam(kThresholdM, -10);
  SaveAs(root / "user/A");
  const fs::path a = root / "user/A.kzms1xl";
  const std::string aBytes = ReadFile(a);
  const std::string tooLong = (root / "user").string() + "/" + std::string(PATH_MAX, 'x') + ".kzms1xl";

  struct Case {
    int command;
    const char* message;
  };
  const Case cases[] = {{kCmdOpen, "An error occurred while opening the preset."},
                        {kCmdSave, "An error occurred while saving the preset."},
                        {kCmdSaveAs, "An error occurred while saving the preset."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    SetParam(kThresholdM, -30);
    responder().reset();
    responder().pushPanelPath(tooLong);
    Command(c.command);
    EXPECT_EQ(Alerts(), std::vector<std::string>{c.message});
    EXPECT_EQ(plug->currentPresetPath(), a.string());
    EXPECT_EQ(Shown(), "*A");
    EXPECT_DOUBLE_EQ(Param(kThresholdM), -30);
    EXPECT_EQ(ReadFile(a), aBytes);
  }
}

}  // namespace

namespace {

// "Overwrite Preset" and "Save..." over files the user may not replace: the
// command's message, and the file as it was. A writable preset in a
// read-only folder is saved. (The save judges mode bits itself, so this
// holds when the tests run as root.)
TEST_F(Commands, SavesOverFilesTheUserMayNotReplaceAreRefused) {
  fs::create_directories(root / "user/Locked");
  SetParam(kThresholdM, -10);
  SaveAs(root / "user/ReadOnly");
  SaveAs(root / "user/Locked/InLockedFolder");
  plug->config->factoryMode = true;
  SaveAs(root / "factory/Mix Bus/Glue");
  plug->config->factoryMode = false;
  WriteFile(root / "factory/Damaged.kzms1xl", "not a preset at all, but in the factory folder");

  struct Case {
    const char* what;
    fs::path file;
    int command;  // kCmdOverwrite on the file made current, or kCmdSave to it
    mode_t fileMode, folderMode;
    const char* message;  // null: saved
  };
  const Case cases[] = {
      {"read-only preset", root / "user/ReadOnly.kzms1xl", kCmdOverwrite, 0444, 0755,
       "An error occurred while saving the preset."},
      {"unreadable factory preset", root / "factory/Mix Bus/Glue.kzms1xl", kCmdOverwrite, 0, 0755,
       "An error occurred while saving the preset.\nYou have been trying to overwrite a factory preset."},
      {"damaged file in the factory folder", root / "factory/Damaged.kzms1xl", kCmdSave, 0644, 0755,
       "An error occurred while saving the preset."},
      {"writable preset in a read-only folder", root / "user/Locked/InLockedFolder.kzms1xl", kCmdOverwrite, 0644,
       0555, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(c.file);
    if (c.command == kCmdOverwrite) Open(c.file);
    chmod(c.file.c_str(), c.fileMode);
    chmod(c.file.parent_path().c_str(), c.folderMode);
    SetParam(kThresholdM, -44);
    responder().reset();
    if (c.command == kCmdOverwrite)
      responder().pushAlertButton(0);
    else
      responder().pushPanelPath(c.file.string());
    Command(c.command);
    chmod(c.file.parent_path().c_str(), 0755);
    chmod(c.file.c_str(), 0644);
    std::vector<std::string> expected;
    if (c.command == kCmdOverwrite) expected.push_back("Do you really want to overwrite the current preset?");
    if (c.message) expected.push_back(c.message);
    EXPECT_EQ(Alerts(), expected);
    EXPECT_EQ(ReadFile(c.file) == before, c.message != nullptr);
  }
}

}  // namespace

namespace {

// The arrows and the step after a delete walk the preset menu: Refresh,
// Default settings, then the factory presets ("Mix Bus/A", "Mix Bus/B",
// "Z/C"), wrapping at the ends and passing over files that are gone.
class MenuSteps : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    files[0] = root / "factory/Mix Bus/A.kzms1xl";
    files[1] = root / "factory/Mix Bus/B.kzms1xl";
    files[2] = root / "factory/Z/C.kzms1xl";
    const double thresholds[] = {-10, -20, -30};
    for (int i = 0; i < 3; ++i) {
      SetParam(kThresholdM, thresholds[i]);
      fs::create_directories(files[i].parent_path());
      ASSERT_TRUE(plug->fileDialog->saveFXP(kId, true, files[i].c_str()));
    }
    SetParam(kThresholdM, 0);
    plug->OnGUIOpen();  // the menus are built as the view factory has them built
    Pump();
    responder().reset();
  }
  // The current preset after the command ("" none).
  std::string Step(int command) {
    Command(command);
    return plug->currentPresetPath();
  }
  fs::path files[3];
};

TEST_F(MenuSteps, NextAndPreviousWrapAtTheEndsAndPassOverMissingFiles) {
  const std::string A = files[0].string(), B = files[1].string(), C = files[2].string();
  struct Case {
    const char* what;
    std::string from;  // "" no current preset
    int command;
    std::string to;
    double threshold;
  };
  const Case cases[] = {
      {"next without a current preset: the first", "", kCmdNext, A, -10},
      {"previous without a current preset: the last", "", kCmdPrevious, C, -30},
      {"next", A, kCmdNext, B, -20},
      {"previous", C, kCmdPrevious, B, -20},
      {"next at the end wraps", C, kCmdNext, A, -10},
      {"previous at the start wraps", A, kCmdPrevious, C, -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.from.empty())
      plug->ClearCurrent();
    else
      plug->MakeCurrent(c.from);
    SetParam(kThresholdM, -5);
    EXPECT_EQ(Step(c.command), c.to);
    EXPECT_DOUBLE_EQ(Param(kThresholdM), c.threshold);
  }
  // B gone from the disk (the menu still lists it): passed over both ways.
  fs::remove(files[1]);
  plug->MakeCurrent(A);
  EXPECT_EQ(Step(kCmdNext), C);
  EXPECT_EQ(Step(kCmdPrevious), A);
  // Only A left: both arrows stay on it.
  fs::remove(files[2]);
  EXPECT_EQ(Step(kCmdNext), A);
  EXPECT_EQ(Step(kCmdPrevious), A);
  EXPECT_TRUE(Alerts().empty());
}

TEST_F(MenuSteps, AnEmptyMenuStepsNowhere) {
  plug->presetPopup->ReplaceItems(VLMenuEntries());
  for (const std::string& from : {std::string(), files[0].string()}) {
    SCOPED_TRACE(from);
    if (from.empty())
      plug->ClearCurrent();
    else
      plug->MakeCurrent(from);
    SetParam(kThresholdM, -5);
    EXPECT_EQ(Step(kCmdNext), from);
    EXPECT_EQ(Step(kCmdPrevious), from);
    EXPECT_DOUBLE_EQ(Param(kThresholdM), -5);
  }
  EXPECT_TRUE(Alerts().empty());
}

// After a delete the preset before it in the menu becomes current, passing
// over files that are gone; a user preset (not in the menu) leaves none.
// (Files carrying the factory flag are never deleted: B is saved again as a
// user preset, in factory mode.)
TEST_F(MenuSteps, ADeleteStepsToThePreviousFileThatIsStillThere) {
  plug->config->factoryMode = true;
  fs::remove(files[1]);
  ASSERT_TRUE(plug->fileDialog->saveFXP(kId, false, files[1].c_str()));
  fs::remove(files[0]);  // A gone: the step back from B wraps to C
  plug->MakeCurrent(files[1].string());
  responder().pushAlertButton(0);
  Command(kCmdDelete);
  EXPECT_FALSE(fs::exists(files[1]));
  EXPECT_EQ(plug->currentPresetPath(), files[2].string());
  EXPECT_DOUBLE_EQ(Param(kThresholdM), -30);
  EXPECT_EQ(Shown(), "C");

  SaveAs(root / "user/Mine");
  ASSERT_EQ(plug->currentPresetPath(), (root / "user/Mine.kzms1xl").string());
  responder().pushAlertButton(0);
  Command(kCmdDelete);
  EXPECT_FALSE(fs::exists(root / "user/Mine.kzms1xl"));
  EXPECT_EQ(plug->currentPresetPath(), "");
  EXPECT_EQ(Shown(), "---");
}

}  // namespace
