#pragma once

#include "vl_linkedparams.h"
#include "vl_paramtable.h"

namespace kz1 {

// Parameter indices. The host names in the table are also the member names
// of the stored state, so they never change.
enum Param : int {
  kBypass = 0,
  kInGain,
  kSCEq,
  kSolo,
  kSource,
  kHPCutoff,
  kLPCutoff,
  kThreshold,
  kRatio,
  kAttack,
  kRelease,
  kDryWet,
  kOutGain,
  kLimOn,
  kLimType,
  kLimRelease,
  kOutAttenuation,
  kNumParams
};

extern const VLParamSpec kParamSpecs[kNumParams];

// Where the linked chain finds its parameters.
inline constexpr VLLinkedParamIndex kChainParams = vlLinkedParamsOf<Param>();

}  // namespace kz1
