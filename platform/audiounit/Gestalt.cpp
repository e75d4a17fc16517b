/*
 * Answers the system version from one atomic value, 0x1068 until KZSetSystemVersion replaces it;
 * other selectors are refused.
 */
#include "audiounit/Gestalt.h"

#include <atomic>

namespace {
std::atomic<SInt32> gSystemVersion{0x1068};
}

extern "C" {

OSErr Gestalt(OSType selector, SInt32* response) {
  if (selector != gestaltSystemVersion) return gestaltUndefSelectorErr;
  if (response) *response = gSystemVersion.load();
  return noErr;
}

void KZSetSystemVersion(SInt32 version) { gSystemVersion.store(version); }

}  // extern "C"
