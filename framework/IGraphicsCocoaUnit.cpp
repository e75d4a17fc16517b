// The plug-in object behind an AudioUnit handle.
#include "IGraphicsCocoa.h"
#include "IPlugBase.h"
#include "audiounit/Components.h"

#if __has_include("IPlugAU.h")
#include "IPlugAU.h"
// A null handle gives null; otherwise the instance storage is read as an IPlugAU and converted to
// its IPlugBase base.
IPlugBase* PlugOfAudioUnit(void* audioUnit)
{
  if (!audioUnit) return nullptr;
  Handle storage = GetComponentInstanceStorage(static_cast<ComponentInstance>(audioUnit));
  return static_cast<IPlugBase*>(reinterpret_cast<IPlugAU*>(storage));
}
#else
// Without IPlugAU, the storage is read as the IPlugBase directly.
IPlugBase* PlugOfAudioUnit(void* audioUnit)
{
  if (!audioUnit) return nullptr;
  return reinterpret_cast<IPlugBase*>(GetComponentInstanceStorage(static_cast<ComponentInstance>(audioUnit)));
}
#endif
