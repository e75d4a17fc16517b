// The test plug-in as an AudioUnit bundle. Built twice (TestPlug and
// TestPlugMono) to show that two bundles in one process keep their own
// framework state.
//
// Beyond the test plug-in it adds:
// - "Count" starts at the number of instances this bundle has built, counting
//   1 to 10 and round again: a process-wide value of the bundle;
// - latency int(0.73 ms x sample rate), set again at every sample-rate change;
// - a MIDI control change (0xB0, parameter, 0..127) acts like an editor
//   gesture on that parameter: begin, value, end;
// - one framework preset "-".
#include <algorithm>
#include <mutex>

#include "IPlugAU.h"
#include "TestPlug.h"

#ifndef KZ_TESTPLUG_CHANNELS
#define KZ_TESTPLUG_CHANNELS "2-2 4-2"
#endif

namespace {

std::recursive_mutex& ConstructionMutex()
{
  static std::recursive_mutex m;
  return m;
}
int sConstructed = 0;  // guarded by ConstructionMutex

int LatencyFor(double rate)
{
  return (int)(0.73e-3 * rate);
}

class BundleTestPlug : public TestPlugOf<IPlugAU>
{
public:
  explicit BundleTestPlug(IPlugInstanceInfo info)
    : TestPlugOf<IPlugAU>(KZ_TESTPLUG_CHANNELS, 1, std::move(info))
  {
    GetParam(testplug::kInt)->SetValue(sConstructed++ % 10 + 1);
    SetLatency(LatencyFor(GetSampleRate()));
    MakeDefaultPreset("-", 1);
  }

  void OnParamChange(int idx) override
  {
    TestPlugOf<IPlugAU>::OnParamChange(idx);
    if (idx == kSampleRateChanged) SetLatency(LatencyFor(GetSampleRate()));
  }

  void ProcessMidiMsg(IMidiMsg* msg) override
  {
    if ((msg->mStatus & 0xF0) == 0xB0 && msg->mData1 < NParams())
    {
      const int idx = msg->mData1;
      OpenGUIGesture();
      SetParameterFromGUI(idx, std::min(127, (int)msg->mData2) / 127.0);
      CloseGUIGesture();
      return;
    }
    TestPlugOf<IPlugAU>::ProcessMidiMsg(msg);
  }
};

}  // namespace

IPlugAU* MakePlug()
{
  std::lock_guard<std::recursive_mutex> lock(ConstructionMutex());
  return new BundleTestPlug(IPlugInstanceInfo{KZ_BUNDLE_ID, KZ_VIEW_FACTORY});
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
