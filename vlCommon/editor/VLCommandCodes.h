#pragma once

// The editor's command codes, the same in every edition: what a menu entry,
// a trigger button or an answered question sends to OnGUIParamChange (codes
// 1000 and above are commands, not parameters). An odd code is the second
// half of the even one before it (the question answered, the file chosen).
// The menu ids of the two popups are a different number space: base + entry.

enum ECommand : int {
  kCmdOpen = 1000,
  kCmdOpenChosen = 1001,
  kCmdSave = 1002,
  kCmdSaveChosen = 1003,
  kCmdNothing = 1004,
  kCmdAbout = 1006,
  kCmdSelectUserFolder = 1008,
  kCmdUserFolderChosen = 1009,
  kCmdNew = 1012,
  kCmdNewConfirmed = 1013,
  kCmdOverwrite = 1014,
  kCmdOverwriteConfirmed = 1015,
  kCmdSaveAs = 1016,
  kCmdSaveAsChosen = 1017,
  kCmdDelete = 1018,
  kCmdDeleteConfirmed = 1019,
  kCmdRefresh = 1020,
  kCmdDefaultSettings = 1022,
  kCmdLoadItem = 1024,
  kCmdPrevious = 1026,
  kCmdNext = 1028,
};

// Menu item ids of the file and preset popups: base + entry index.
enum EMenuIdBase : int {
  kFileMenuIdBase = 1000,
  kPresetMenuIdBase = 2000,
};
