/*
 * Carries out the editor's preset commands: open, save, save-as, overwrite, delete, new, stepping
 * through the preset menu, choosing the user folder and showing About. Each call builds a
 * short-lived Command over the plug-in and runs one code. File prompts and questions do not answer
 * at once. A request code such as kCmdSave starts a dialog or question, which later sends back its
 * follow-up code (kCmdSaveChosen, kCmdOverwriteConfirmed), and the same dispatcher handles that
 * code, reading the chosen file or folder from the file dialog's fields. Failures are reported
 * through the message UI. VLEditorOpened rebuilds the file and preset menus when the view opens.
 */
#include "VLEditorCommands.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "IGraphics.h"
#include "IPopupControl.h"
#include "VLConfig.h"
#include "VLFileDialog.h"
#include "VLPlug.h"
#include "VLThreadedUI.h"

namespace {

// Texts shown through message(); kSaveNoPreset also serves the overwrite path when no preset is
// current.
constexpr const char* kOpenFailed = "An error occurred while opening the preset.";
constexpr const char* kSaveFailed = "An error occurred while saving the preset.";
constexpr const char* kSaveNoPreset = "An error occurred while saving the preset.\nNo preset was previously selected.";
constexpr const char* kSaveFactory =
    "An error occurred while saving the preset.\nYou have been trying to overwrite a factory preset.";
constexpr const char* kSaveOutsideUserFolder =
    "An error occurred while saving the preset.\nPreset must be saved in the user preset path.";
constexpr const char* kDeleteFailed = "An error occurred while deleting the preset.";
constexpr const char* kDeleteNoPreset =
    "An error occurred while deleting the preset.\nNo preset was previously selected.";
constexpr const char* kDeleteFactory =
    "An error occurred while deleting the preset.\nYou have been trying to delete a factory preset.";
constexpr const char* kFolderFailed = "An error occurred while saving the selected user preset folder.";
constexpr const char* kAskNew = "Do you really want to create a new preset?";
constexpr const char* kAskOverwrite = "Do you really want to overwrite the current preset?";
constexpr const char* kAskDelete = "Do you really want to delete the current preset?";

// Missing files, directories and other non-regular entries give false; an empty path gives false
// without calling stat.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One command on the editor's thread. Everything edition-specific comes from
// the plug-in's descriptor: identifier, title, extension, About text.
class Command {
public:
  // extensionList drops one leading dot for the dialog's filter, so ".ext" becomes "ext"; a lone
  // "." or a text without a dot is kept as it is.
  explicit Command(VLPlug& plug) : p(plug), e(plug.edition()) {
    extension = e.presetExtension ? e.presetExtension : "";
    extensionList = extension.size() > 1 && extension[0] == '.' ? extension.substr(1) : extension;
  }

  void run(int code) {
    // Construction or destruction in progress: nothing to act with.
    if (!p.config || !p.fileDialog || !p.messageUI || !p.questionUI || !p.presetMenuUI) return;
    // Codes come in pairs: the request code opens a prompt or question, and the matching Chosen or
    // Confirmed code arrives later with the answer.
    switch (code) {
      case kCmdOpen:
        promptFile(IGraphics::kFileOpen, "", kCmdOpenChosen);
        break;
      case kCmdOpenChosen:
        openChosen();
        break;
      case kCmdSave:
        promptFile(IGraphics::kFileSave, "", kCmdSaveChosen);
        break;
      case kCmdSaveChosen:
        saveChosen();
        break;
      case kCmdNothing:
        break;
      case kCmdAbout:
        about();
        break;
      case kCmdSelectUserFolder:
        p.fileDialog->prompt(VLFileDialog::kPromptForFolder, IGraphics::kFileOpen, "Select User Preset Folder:", "", "",
                             kCmdUserFolderChosen, extension.c_str(), true);
        break;
      case kCmdUserFolderChosen:
        userFolderChosen();
        break;
      case kCmdNew:
        // With no current preset, nothing happens: no question and no reset.
        if (hasCurrent()) ask(kAskNew, kCmdNewConfirmed);
        break;
      case kCmdNewConfirmed:
        // If the current preset changed while the question was open, the yes is dropped and the
        // settings stay.
        if (!stillAskedAbout()) break;
        p.ApplyDefaultSettings();
        p.ClearCurrent();
        break;
      case kCmdOverwrite:
        if (!hasCurrent())
          message(kSaveNoPreset);
        else
          ask(kAskOverwrite, kCmdOverwriteConfirmed);
        break;
      case kCmdOverwriteConfirmed:
        overwriteConfirmed();
        break;
      case kCmdSaveAs:
        // Save As starts in the user preset folder, while plain Save starts with no folder.
        promptFile(IGraphics::kFileSave, p.config->GetUserPresetFolder(), kCmdSaveAsChosen);
        break;
      case kCmdSaveAsChosen:
        saveAsChosen();
        break;
      case kCmdDelete:
        if (!hasCurrent())
          message(kDeleteNoPreset);
        else
          ask(kAskDelete, kCmdDeleteConfirmed);
        break;
      case kCmdDeleteConfirmed:
        deleteConfirmed();
        break;
      case kCmdRefresh:
        rebuildPresetMenu();
        break;
      case kCmdDefaultSettings:
        p.ApplyDefaultSettings();
        break;
      case kCmdLoadItem:
        loadItem();
        break;
      case kCmdPrevious:
        step(-1);
        break;
      case kCmdNext:
        step(+1);
        break;
      default:
        break;
    }
  }

private:
  int id() const { return e.uniqueID; }
  bool hasCurrent() const { return !p.currentPresetPath().empty(); }
  // Messages and questions run on a worker while a real editor window is
  // open; otherwise at once on this thread.
  bool threaded() {
    IGraphics* g = p.GetGUI();
    // Without a GUI this is false, so messages and questions run at once on this thread.
    return g && (g->IsCocoa() || g->IsWindows());
  }
  void message(const char* text) {
    p.messageUI->process(VLThreadedUI::kShowMessage, e.title, text, "", threaded(), 0, 0);
  }
  void ask(const char* text, int yesCommand) {
    // The current preset path is passed as the question's subject; stillAskedAbout compares it
    // with the path when the answer comes back.
    p.questionUI->process(VLThreadedUI::kInputMessage, e.title, text, "", threaded(), yesCommand, 0,
                          p.currentPresetPath().c_str());
  }
  // A yes that arrives after the current preset changed was given about
  // another file: it must not overwrite or delete this one.
  bool stillAskedAbout() const {
    const std::string& subject = p.questionUI->answerSubject();
    // An empty subject is accepted as matching, so a question recorded without a file still goes
    // ahead.
    return subject.empty() || subject == p.currentPresetPath();
  }
  void promptFile(IGraphics::EFileAction action, const char* startFolder, int answer) {
    p.fileDialog->prompt(VLFileDialog::kPromptForFile, action, "", startFolder ? startFolder : "",
                         extensionList.c_str(), answer, extension.c_str(), true);
  }
  IPopupControl* presetMenu() const { return p.presetPopup; }
  void rebuildPresetMenu() {
    if (IPopupControl* menu = presetMenu())
      p.presetMenuUI->processRefreshPresetPopup(VLThreadedUI::kRefreshPresetPopup, menu, p.config.get(),
                                                extension.c_str());
  }
  // The file of the menu's selected entry, "" when it has none.
  std::string selectedFile() {
    if (IPopupControl* menu = presetMenu())
      if (const char* f = menu->FileOf(menu->selectedItem)) return f;
    return std::string();
  }
  // The menu's next (dir +1) or previous (-1) file from `path`, selecting
  // it; "" when there is none.
  std::string menuNeighbour(const std::string& path, int dir, int* entries) {
    *entries = 0;
    if (IPopupControl* menu = presetMenu()) {
      *entries = menu->NItems();
      const char* f = dir < 0 ? menu->GetPreviousItemFile(path.c_str()) : menu->GetNextItemFile(path.c_str());
      if (f) return f;
    }
    return std::string();
  }

  // Opens a preset file. A missing file fails here too (the dialog's reader
  // takes it for "nothing to load"), so a deleted or mistyped file never
  // becomes the current preset. A failed open leaves everything as it was.
  bool open(const std::string& path) {
    // A file the current-preset record cannot name is never loaded.
    if (!VLFileDialog::FileInfo::fits(path) || !IsRegularFile(path)) return false;
    // The last two checks come first, so openFXP is only reached for a regular file whose name
    // fits.
    return p.fileDialog->openFXP(id(), path.c_str(), true);
  }
  void openAndMakeCurrent(const std::string& path) {
    if (open(path))
      p.MakeCurrent(path);
    else
      message(kOpenFailed);
  }

  void openChosen() { openAndMakeCurrent(p.fileDialog->chosenFile); }

  void saveChosen() {
    const std::string f = p.fileDialog->chosenFile;
    // An unfit name or a failed save shows kSaveFailed and leaves the current preset as it was.
    if (VLFileDialog::FileInfo::fits(f) && p.fileDialog->saveFXP(id(), false, f.c_str(), true))
      p.MakeCurrent(f);
    else
      message(kSaveFailed);
  }

  void about() {
    const unsigned v = static_cast<unsigned>(e.version);
    char version[32];
    // The version is packed as major above bit 16, minor in bits 8 to 15 and patch in the low
    // byte; 0x010203 prints "1.2.3".
    std::snprintf(version, sizeof version, "%u.%u.%u", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
    std::string text = std::string(e.title) + "\n" + e.description + "\n\nVersion: " + version;
    // The last line is appended only when it is set and not empty.
    if (e.aboutLastLine && *e.aboutLastLine) text += std::string("\n") + e.aboutLastLine;
    message(text.c_str());
  }

  void userFolderChosen() {
    // On failure nothing else changes; on success the current preset is cleared and the menu
    // rebuilt for the new folder.
    if (!p.config->SetUserPresetFolder(p.fileDialog->chosenFolder.c_str())) {
      message(kFolderFailed);
      return;
    }
    p.ClearCurrent();
    rebuildPresetMenu();
  }

  void overwriteConfirmed() {
    if (!hasCurrent()) {
      message(kSaveNoPreset);
      return;
    }
    if (!stillAskedAbout()) return;
    const std::string path = p.currentPresetPath();
    // A factory preset is overwritten only in factory mode; otherwise kSaveFactory is shown and
    // nothing is written.
    if (p.fileDialog->isFactoryPreset(id(), path.c_str()) && !p.config->factoryMode) {
      message(kSaveFactory);
      return;
    }
    // The factory flag for saveFXP is set only when the file lies in the factory folder and
    // factory mode is on.
    const bool factory = p.config->isInFactoryPresetFolder(path.c_str()) && p.config->factoryMode;
    if (p.fileDialog->saveFXP(id(), factory, path.c_str(), true))
      p.MakeCurrent(path);  // the name again, without the modified mark
    else
      message(kSaveFailed);
  }

  void saveAsChosen() {
    const std::string f = p.fileDialog->chosenFile;
    if (!VLFileDialog::FileInfo::fits(f)) {
      message(kSaveFailed);
      return;
    }
    bool factory = false;
    // Order: a factory-folder target in factory mode is allowed, anything else must be in the user
    // folder, and the factory-preset check then applies in both cases.
    if (p.config->isInFactoryPresetFolder(f.c_str()) && p.config->factoryMode) {
      factory = true;
    } else if (!p.config->isInUserPresetFolder(f.c_str())) {
      message(kSaveOutsideUserFolder);
      return;
    }
    if (p.fileDialog->isFactoryPreset(id(), f.c_str()) && !p.config->factoryMode) {
      message(kSaveFactory);
      return;
    }
    if (!p.fileDialog->saveFXP(id(), factory, f.c_str(), true)) {
      message(kSaveFailed);
      return;
    }
    // The menu is rebuilt before the new file becomes current.
    rebuildPresetMenu();
    p.MakeCurrent(f);
  }

  void deleteConfirmed() {
    if (!hasCurrent()) {
      message(kDeleteNoPreset);
      return;
    }
    if (!stillAskedAbout()) return;
    const std::string path = p.currentPresetPath();
    if (p.fileDialog->isFactoryPreset(id(), path.c_str()) && !p.config->factoryMode) {
      message(kDeleteFactory);
      return;
    }
    if (!p.fileDialog->deleteFXP(id(), path.c_str())) {
      message(kDeleteFailed);
      return;
    }
    // The menu still lists the deleted file; step back from it to a file
    // that is still there.
    const std::string previous = existingNeighbour(path, -1);
    // With no distinct previous file, or if opening it fails, the plug-in ends with no current
    // preset.
    if (!previous.empty() && previous != path && open(previous))
      p.MakeCurrent(previous);
    else
      p.ClearCurrent();
    rebuildPresetMenu();
  }

  void loadItem() {
    const std::string f = selectedFile();
    if (!f.empty()) openAndMakeCurrent(f);
  }

  // The next (dir +1) or previous (-1) file of the preset menu from `from`,
  // passing over entries whose files are gone; "" when there is none.
  std::string existingNeighbour(const std::string& from, int dir) {
    // entries starts at 1 so the first try always runs; after that it is the menu's item count, so
    // at most that many entries are tried.
    std::string at = from;
    int entries = 1;
    for (int tries = 0; tries < entries; ++tries) {
      const std::string file = menuNeighbour(at, dir, &entries);
      // No neighbour at all: "" goes back to the caller.
      if (file.empty()) return file;
      if (IsRegularFile(file)) return file;
      // A neighbour equal to the position it was taken from means the search went round to itself,
      // so it stops with "".
      if (file == at) break;
      at = file;
    }
    return std::string();
  }

  void step(int dir) {
    // Missing files are skipped, so stepping from the first of three entries whose second file is
    // gone lands on the third.
    const std::string f = existingNeighbour(p.currentPresetPath(), dir);
    if (!f.empty()) openAndMakeCurrent(f);
  }

  VLPlug& p;
  const VLEdition& e;
  std::string extension, extensionList;
};

}  // namespace

// Command is built afresh on each call, so the extension strings always follow the current
// edition.
void VLRunEditorCommand(VLPlug& plug, int code) { Command(plug).run(code); }

void VLEditorOpened(VLPlug& plug) {
  // Needs the config and both menu UIs; each popup is refreshed only if it exists.
  if (!plug.config || !plug.fileMenuUI || !plug.presetMenuUI) return;
  if (auto* menu = plug.filePopup)
    plug.fileMenuUI->processRefreshFilePopup(VLThreadedUI::kRefreshFilePopup, menu, plug.config.get());
  if (auto* menu = plug.presetPopup)
    plug.presetMenuUI->processRefreshPresetPopup(VLThreadedUI::kRefreshPresetPopup, menu, plug.config.get(),
                                                 plug.edition().presetExtension);
}
