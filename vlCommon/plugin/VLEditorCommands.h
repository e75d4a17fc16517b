#pragma once

// The editor's commands (codes 1000 and above reach OnGUIParamChange), the
// same codes in every edition.

class VLPlug;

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

// Carries out one editor command on the editor's thread; unknown codes are
// ignored.
void VLRunEditorCommand(VLPlug& plug, int code);

// The editor's view has opened: the file and preset menus are rebuilt.
void VLEditorOpened(VLPlug& plug);
