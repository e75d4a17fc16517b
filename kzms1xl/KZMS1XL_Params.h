#pragma once

#include "vl_paramtable.h"

namespace kzms1xl {

// Parameter indices. The host names in the table below are also the member
// names of the stored state, so they never change.
enum Param : int {
  kBypass = 0,
  kMSMode,
  kInGain,
  kSCEqM,
  kSCEqS,
  kSoloM,
  kSoloS,
  kSourceM,
  kSourceS,
  kHPCutoffM,
  kHPCutoffS,
  kLPCutoffM,
  kLPCutoffS,
  kSCFilterM,
  kSCFilterS,
  kSCMixM,
  kSCMixS,
  kThresholdM,
  kRatioM,
  kAttackM,
  kReleaseM,
  kThresholdS,
  kRatioS,
  kAttackS,
  kReleaseS,
  kSPan,
  kMSMix,
  kDryWet,
  kOutGain,
  kLimOn,
  kLimType,
  kLimRelease,
  kOutAttenuation,
  kNumParams
};

extern const VLParamSpec kParamSpecs[kNumParams];

}  // namespace kzms1xl
