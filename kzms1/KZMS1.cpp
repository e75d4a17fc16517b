// The KZMS-1 bundle's factory, entry points and editor view classes.
#include "KZMS1.h"

#include "IGraphicsCocoa.h"

IPLUG_COCOA_VIEW_CLASSES(KZMS1, VL);

IPlugAU* MakePlug() { return VLMakePlug<KZMS1>(KZ_BUNDLE_ID, KZ_VIEW_FACTORY); }

KZ_EXPORT ComponentResult KZMS1_Entry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUEntry(params, storage);
}

KZ_EXPORT ComponentResult KZMS1_ViewEntry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUCarbonViewEntry(params, storage);
}
