#pragma once
// Whether a bundle's code and its Info.txt agree on who it is. The host sees
// the component description from Info.txt alone, and states carry it; a
// bundle whose Info.txt was changed would save states its real build refuses.

#include <string>

#include "kzhost/Unit.h"

namespace kzhost {

// Compares what the unit reports of itself (its editor's component
// description, the bundle its Cocoa view names) with the bundle's Info.txt.
// True when they agree or the unit reports nothing to compare.
bool CheckBundleIdentifiers(const std::string& bundlePath, Component component, std::string& detail);

}  // namespace kzhost
