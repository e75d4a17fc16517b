// The KZMS-1 XL bundle's factory, entry points and editor view classes.
#include "KZMS1XL.h"

#include "IGraphicsCocoa.h"

IPLUG_COCOA_VIEW_CLASSES(KZMS1XL, VL);

IPlugAU* MakePlug() { return VLMakePlug<KZMS1XL>(KZ_BUNDLE_ID, KZ_VIEW_FACTORY); }

KZ_EXPORT ComponentResult KZMS1XL_Entry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUEntry(params, storage);
}

KZ_EXPORT ComponentResult KZMS1XL_ViewEntry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUCarbonViewEntry(params, storage);
}
