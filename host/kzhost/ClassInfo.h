#pragma once
// Class info (the unit's saved state) to and from property-list files.

#include <string>

#include "corefoundation/CoreFoundation.h"
#include "kzhost/Plist.h"

namespace kzhost {

// Converts a Core Foundation value (dictionary, array, string, number, data,
// boolean) to a property-list value; false for anything else.
bool ToPlist(CFTypeRef value, PlistValue& out);
// A new Core Foundation value the caller releases; null when the value
// cannot be represented.
CFTypeRef ToCF(const PlistValue& value);

bool SaveClassInfoFile(const std::string& path, CFTypeRef info, std::string& error);
// A new dictionary the caller releases, or null with a message.
CFTypeRef LoadClassInfoFile(const std::string& path, std::string& error);

}  // namespace kzhost
