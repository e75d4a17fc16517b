// The test plug-in with the window tests' editor, as an AudioUnit bundle:
// hosts reach its editor through the Cocoa view property and the view
// factory "TestEditor_View".
#include <mutex>

#include "IGraphicsCocoa.h"
#include "IPlugAU.h"
#include "TestPlug.h"
#include "WindowTestEditor.h"

IPLUG_COCOA_VIEW_CLASSES(TestEditor, VL);

namespace {

class EditorTestPlug : public TestPlugOf<IPlugAU>
{
public:
  explicit EditorTestPlug(IPlugInstanceInfo info) : TestPlugOf<IPlugAU>("2-2", 1, std::move(info))
  {
    wintest::TestEditor e = wintest::MakeTestEditor(this, KZ_BUNDLE_ID);
    AttachGraphics(e.graphics);
    MakeDefaultPreset("-", 1);
  }
};

}  // namespace

IPlugAU* MakePlug()
{
  static std::recursive_mutex m;
  std::lock_guard<std::recursive_mutex> lock(m);
  return new EditorTestPlug(IPlugInstanceInfo{KZ_BUNDLE_ID, KZ_VIEW_FACTORY});
}

#define KZ_JOIN2(a, b) a##b
#define KZ_JOIN(a, b) KZ_JOIN2(a, b)

KZ_EXPORT ComponentResult KZ_JOIN(KZ_BUNDLE_SYMBOL, _Entry)(ComponentParameters* params, void* storage)
{
  return IPlugAU::IPlugAUEntry(params, storage);
}

KZ_EXPORT ComponentResult KZ_JOIN(KZ_BUNDLE_SYMBOL, _ViewEntry)(ComponentParameters* params, void* storage)
{
  return IPlugAU::IPlugAUCarbonViewEntry(params, storage);
}
