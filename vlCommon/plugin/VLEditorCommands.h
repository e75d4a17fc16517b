#pragma once

// Runs the editor's commands (codes in VLCommandCodes.h).

#include "VLCommandCodes.h"

class VLPlug;

// Carries out one editor command on the editor's thread; unknown codes are
// ignored.
void VLRunEditorCommand(VLPlug& plug, int code);

// The editor's view has opened: the file and preset menus are rebuilt.
void VLEditorOpened(VLPlug& plug);
