#pragma once
// The product line's small persistent configuration: "vlconfig.ini" in
// "Veltrano/<product line>" of the Application Support folder, one section
// per plug-in (keys "UserPresetFolder" and "FactoryMode"), and the factory
// preset folder inside the plug-in's bundle.
//
// The file is shared by every instance of every plug-in of the line, so the
// user preset folder is read again at every call; factory mode is read once.
// Everything runs on the editor's (host's main) thread, except that the
// preset-menu builder reads factoryPresetFolder, which never changes after
// construction.

#include <string>

class IGraphics;

class VLConfig
{
public:
  // gui: used once, for the bundle's path (may be null: no factory folder).
  VLConfig(IGraphics* gui, const char* productLine, const char* plugName, const char* tag);
  VLConfig(const VLConfig&) = delete;
  VLConfig& operator=(const VLConfig&) = delete;

  // Finds or makes "<Application Support>/Veltrano/<productLine>/", local
  // domain first (only when the user can write there), then the user domain.
  bool GetSystemApplicationDataPathAndAppendedPath(const char* productLine);

  // The user preset folder, read from the file now; "" when none is set,
  // else ending in "/". Valid until the next call.
  const char* GetUserPresetFolder();
  // Stores the folder; false when the write failed or the folder name would
  // break the file (CR, LF). The file keeps its old contents then.
  bool SetUserPresetFolder(const char* folder);

  // Textual tests on the path (letter case ignored), as the save commands
  // need them. With no user folder set every path is inside it.
  bool isInUserPresetFolder(const char* path);
  bool isInFactoryPresetFolder(const char* path) const;

  std::string section;
  std::string tag;
  std::string iniPath;
  std::string factoryPresetFolder;
  std::string userPresetFolder;
  std::string appSupportFolder;
  std::string productLineFolder;
  bool factoryMode = false;
};
