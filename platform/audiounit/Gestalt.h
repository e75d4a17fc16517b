// Gestalt: the system version, which a host or test can set.
#pragma once

#include "corefoundation/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define gestaltSystemVersion KZ_FOURCC('s', 'y', 's', 'v')
enum { gestaltUndefSelectorErr = -5551 };

// Answers the system version (0x1068 for 10.6.8 unless set) for
// gestaltSystemVersion; gestaltUndefSelectorErr for any other selector.
OSErr Gestalt(OSType selector, SInt32* response);
// Our addition: sets what Gestalt reports as the system version.
void KZSetSystemVersion(SInt32 version);

#ifdef __cplusplus
}
#endif
