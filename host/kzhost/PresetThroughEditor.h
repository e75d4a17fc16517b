#pragma once
// `kzhost render --preset FILE`: the plug-in opens a preset file itself, as a
// user would: its editor is opened headless, its menu buttons are found
// through the view's accessibility children, "Open..." is chosen and the
// open panel answers FILE. The plug-in's own message (a refused file) is
// handed back as the error.

#include <string>

namespace kzhost {

class Unit;

// True when the plug-in opened the file without a message. error: the
// plug-in's message, or why the file menu could not be used.
bool OpenPresetThroughEditor(Unit& unit, const std::string& file, std::string& error);

}  // namespace kzhost
