#pragma once
// Preset files and the file and folder dialogs of the editor commands.
//
// A preset file is a header of five little-endian int32 values (format
// version 10100, plug-in identifier, plug-in version, parameter count,
// factory flag), the preset name (int32 length + bytes), then the plug-in's
// state chunk as SerializeState writes it. Files of format version below
// 10001 have no name field; their state starts at offset 20.
//
// Reading accepts only regular files of at most kMaxPresetFileSize bytes
// (opening never blocks on a FIFO or device). Saving refuses a target the
// user may not write (judged from its mode bits as well, so that a preset
// marked read-only stays so for root too) and any file in the factory
// folder unless it saves a factory preset. A symbolic link is followed:
// the file it names is written (and judged by the rules above) and the link
// stays. Saving writes a temporary file beside the target and renames it
// into place; a target with hard links, or one beside which no file can be
// made (a read-only folder), is rewritten in place instead, keeping the old
// bytes to put back. Either way a failed save leaves the old file as it
// was. Only a missing file counts as "nothing to open" or "nothing to
// delete"; every other error fails.
//
// Everything runs on the editor's (host's main) thread.

#include <climits>
#include <cstdint>
#include <string>

#include "IGraphics.h"

class ByteChunk;
class IPlugBase;

class VLFileDialog
{
public:
  enum EAction
  {
    kPromptForFile = 1,
    kPromptForFolder = 2,
  };

  static constexpr int32_t kFormatVersion = 10100;
  static constexpr int kMaxPresetFileSize = 1 << 20;
  // The longest path the system opens (PATH_MAX counts the terminator).
  static constexpr std::size_t kMaxPath = PATH_MAX - 1;
  // Added to the state offset handed to UnserializeState: "from a preset file".
  static constexpr int kPresetFileStateOffset = 1000000;

  // A path split into folder (through the last "/"), name and extension
  // (from the last "."). An empty name means "no current preset".
  struct FileInfo
  {
    std::string path, drive, dir, name, ext;
    static bool fits(const std::string& p) { return p.size() <= kMaxPath; }
    // False (record unchanged) for a path longer than kMaxPath characters.
    bool set(const char* path);
    void empty();
  };

  explicit VLFileDialog(IPlugBase* plug);
  VLFileDialog(const VLFileDialog&) = delete;
  VLFileDialog& operator=(const VLFileDialog&) = delete;
  ~VLFileDialog();

  // Stores the request and runs the dialog at once (doAction). When the user
  // picks something, chosenFile (with requiredExtension appended unless it
  // already ends in it, letter case ignored) or chosenFolder (ending in "/")
  // is set and the plug-in's OnGUIParamChange(answerCommand) is called. The
  // texts are borrowed for the call only.
  bool prompt(EAction kind, IGraphics::EFileAction fileAction, const char* folderPrompt, const char* startFolder,
              const char* extensionList, int answerCommand, const char* requiredExtension, bool flag = true);
  void doAction();

  int addFXPHeader(ByteChunk* chunk, int32_t id, const char* name, bool factory);
  // The state offset, -1 when the chunk is no preset of this plug-in (or of
  // a newer version), -2 with factoryTest for a factory preset.
  int checkFXPHeader(ByteChunk* chunk, int32_t id, std::string* name, bool factoryTest);

  // True: loaded, or the file does not exist (nothing loaded). False: the
  // file is unreadable, no preset of this plug-in, or its state was refused
  // (the plug-in is unchanged then).
  bool openFXP(int32_t id, const char* path, bool flag = true);
  bool openFXP(int32_t id) { return openFXP(id, chosenFile.c_str()); }
  // Never overwrites a factory preset unless factory is set.
  bool saveFXP(int32_t id, bool factory, const char* path, bool flag = true);
  bool saveFXP(int32_t id, bool factory) { return saveFXP(id, factory, chosenFile.c_str()); }
  // True when deleted or missing; never deletes a factory preset, a foreign
  // or newer file, or anything that is not a regular file.
  bool deleteFXP(int32_t id, const char* path);
  bool deleteFXP(int32_t id) { return deleteFXP(id, chosenFile.c_str()); }
  // True for an existing file in the factory folder (whatever it holds or
  // whether it can be read) and for a preset of this plug-in carrying the
  // factory flag.
  bool isFactoryPreset(int32_t id, const char* path);
  bool isFactoryPreset(int32_t id) { return isFactoryPreset(id, chosenFile.c_str()); }

  // Loads "<userFolder>autoload<extension>" when a user folder is set; a
  // missing file is passed over silently. Result as openFXP's; true when
  // there is no user folder.
  bool openAutoload(int32_t id, const char* userFolder, const char* extension);

  static void vlsplitpath(const char* path, std::string* drive, std::string* dir, std::string* name,
                          std::string* ext);

  // Reads a preset file into the chunk: 1 read, 0 missing, -1 refused (the
  // reason in lastError).
  int readPresetFile(const char* path, ByteChunk* chunk);

  std::string chosenFile;
  std::string chosenFolder;
  // The factory preset folder (the configuration's), or null.
  const std::string* factoryFolder = nullptr;
  // Format version, identifier, plug-in version, parameter count and
  // factory flag of the header last examined by checkFXPHeader.
  int32_t lastHeader[5] = {0, 0, 0, 0, 0};
  // Why the last operation failed, for diagnostics (not shown to the user).
  std::string lastError;

private:
  IPlugBase* mPlug;
  EAction mKind = kPromptForFile;
  IGraphics::EFileAction mFileAction = IGraphics::kFileOpen;
  std::string mFolderPrompt, mStartFolder, mExtensionList, mRequiredExtension;
  int mAnswerCommand = 0;
};
