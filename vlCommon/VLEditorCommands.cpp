/*
 * Maps editor command codes to plug-in actions; only the default-settings code acts.
 */
#include "VLEditorCommands.h"

#include "VLPlug.h"

void VLRunEditorCommand(VLPlug& plug, int code) {
  switch (code) {
    case kCmdDefaultSettings:
      plug.ApplyDefaultSettings();
      break;
    default:
      break;
  }
}

void VLEditorOpened(VLPlug& /*plug*/) {}
