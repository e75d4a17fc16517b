#pragma once
// A validation run over one audio unit component, modelled on what the
// trusted plug-in validators check. Each check opens its own instances.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "kzhost/Unit.h"

namespace kzhost {

struct CheckResult {
  std::string name;
  bool passed = false;
  std::string detail;  // what failed, or a short note on success
};

// A named check: true for pass; `detail` says why it failed, or notes.
using CheckFn = std::function<bool(std::string& detail)>;

// Runs checks in order and prints one line each: "PASS  name  (note)" or
// "FAIL  name: detail".
class CheckRunner {
 public:
  explicit CheckRunner(std::ostream* out) : mOut(out) {}
  void Run(const std::string& name, const CheckFn& fn);
  const std::vector<CheckResult>& Results() const { return mResults; }
  int Failures() const;

 private:
  std::ostream* mOut;
  std::vector<CheckResult> mResults;
};

class Validator {
 public:
  explicit Validator(Component component) : mComponent(component) {}
  // Runs every check; lines go to `out` when given.
  std::vector<CheckResult> Run(std::ostream* out);

  // Individual checks, for tests.
  bool OpenClose(std::string& d);
  bool Selectors(std::string& d);
  bool PropertyTable(std::string& d);
  bool ChannelConfigurations(std::string& d);
  bool StreamFormats(std::string& d);
  bool ParameterInfoSanity(std::string& d);
  bool ParameterReadBack(std::string& d);
  bool ValueTexts(std::string& d);
  bool ScheduledEvents(std::string& d);
  bool RatesAndBlockSizes(std::string& d);
  bool FrameCountLimits(std::string& d);
  bool FiniteOutput(std::string& d);
  bool SilenceAfterTail(std::string& d);
  bool RenderPaths(std::string& d);
  bool RenderNotifications(std::string& d);
  bool Bypass(std::string& d);
  bool ClassInfoRoundTrip(std::string& d);
  bool ClassInfoRefusals(std::string& d);
  bool RefusedStateDuringRender(std::string& d);
  bool LatencyOnRateChange(std::string& d);
  bool TrafficDuringRender(std::string& d);
  bool RefusalsChangeNothing(std::string& d);
  bool BlockSizeWhileInitialized(std::string& d);
  bool ResetAndBypassDuringRender(std::string& d);
  // A host's editor (ValidatorEditor.cpp).
  bool EditorOpenClose(std::string& d);
  bool EditorWhileRendering(std::string& d);
  bool EditorShowsHostChanges(std::string& d);
  bool EditorClosedWithUnit(std::string& d);

 private:
  bool Fresh(Unit& u, std::string& d);
  Component mComponent;
};

int ValidateCommand(const std::string& bundle, std::ostream& out, std::ostream& err);

}  // namespace kzhost
