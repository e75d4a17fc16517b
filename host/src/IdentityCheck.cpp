/*
 * Opens the component as a unit and checks that the identifiers it reports about itself match what
 * the system registered for it and where it was loaded from. The subtype and manufacturer come
 * from the UI component list property, and the Cocoa view bundle location is compared with the
 * given bundle path. The first mismatch writes a message to detail and returns false. Otherwise
 * detail names the checks that ran, and a check whose property is unavailable is skipped rather
 * than failed.
 */
#include "kzhost/IdentityCheck.h"

#include <filesystem>
#include <vector>

#include "cocoa/AUCocoaUIBase.h"
#include "kzhost/Commands.h"

namespace kzhost {

namespace {

// Converts the URL through a 4096-byte buffer. A null URL, or one that fails to convert (including
// a path too long for the buffer), yields an empty string.
std::string PathOfURL(CFURLRef url) {
  if (!url) return {};
  std::vector<UInt8> buf(4096);
  if (!CFURLGetFileSystemRepresentation(url, true, buf.data(), static_cast<CFIndex>(buf.size()))) return {};
  return reinterpret_cast<const char*>(buf.data());
}

// Any error while canonicalising either path makes the two unequal, so a path that cannot be
// resolved never matches.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  const auto ca = std::filesystem::weakly_canonical(a, e1), cb = std::filesystem::weakly_canonical(b, e2);
  return !e1 && !e2 && ca == cb;
}

}  // namespace

bool CheckBundleIdentifiers(const std::string& bundlePath, Component component, std::string& detail) {
  ComponentDescription info{};
  // The registered description supplies the reference subtype and manufacturer.
  GetComponentInfo(component, &info, nullptr, nullptr, nullptr);
  Unit unit;
  std::string error;
  if (!unit.Open(component, error)) {
    detail = error;
    return false;
  }
  std::vector<std::string> compared;
  ComponentDescription ui{};
  UInt32 size = sizeof ui;
  // The check counts only if the call succeeds and fills at least one whole description; otherwise
  // it is left out of compared.
  if (unit.GetProperty(kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &ui, &size) == noErr &&
      size >= sizeof ui) {
    if (ui.componentSubType != info.componentSubType || ui.componentManufacturer != info.componentManufacturer) {
      detail = "the plug-in calls itself subtype '" + FourCC(ui.componentSubType) + "' manufacturer '" +
               FourCC(ui.componentManufacturer) + "', its Info.txt says '" + FourCC(info.componentSubType) +
               "' and '" + FourCC(info.componentManufacturer) +
               "': states saved with this bundle are refused by the real one";
      return false;
    }
    compared.push_back("subtype and manufacturer");
  }
  AudioUnitCocoaViewInfo view{};
  size = sizeof view;
  if (unit.GetProperty(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &view, &size) == noErr) {
    const std::string where = PathOfURL(view.mCocoaAUViewBundleLocation);
    // The property returns references owned by the caller; they are released once the path has
    // been read.
    if (view.mCocoaAUViewBundleLocation) CFRelease(view.mCocoaAUViewBundleLocation);
    if (view.mCocoaAUViewClass[0]) CFRelease(view.mCocoaAUViewClass[0]);
    if (!SamePath(where, bundlePath)) {
      detail = "the plug-in's bundle identifier names " + (where.empty() ? std::string("no bundle") : where) +
               ", not this bundle: its Info.txt identifier differs from the one it was built with";
      return false;
    }
    compared.push_back("bundle identifier");
  }
  // With both checks run, detail reads "subtype and manufacturer, bundle identifier agree". With
  // neither, the result is still true.
  if (compared.empty()) {
    detail = "the plug-in reports no identifiers of its own";
  } else {
    detail = compared[0];
    for (size_t i = 1; i < compared.size(); ++i) detail += ", " + compared[i];
    detail += " agree";
  }
  return true;
}

}  // namespace kzhost
