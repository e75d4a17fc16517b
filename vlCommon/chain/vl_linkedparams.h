#pragma once

// The linked chain's parameter indices for an edition whose parameter
// enumeration uses the shared names (kBypass, kInGain, ...), filled by name.

#include "vl_linkedchain.h"

template <typename Param>
constexpr VLLinkedParamIndex vlLinkedParamsOf() {
  return {
      .bypass = Param::kBypass,
      .inGain = Param::kInGain,
      .scEq = Param::kSCEq,
      .solo = Param::kSolo,
      .source = Param::kSource,
      .hpCutoff = Param::kHPCutoff,
      .lpCutoff = Param::kLPCutoff,
      .threshold = Param::kThreshold,
      .ratio = Param::kRatio,
      .attack = Param::kAttack,
      .release = Param::kRelease,
      .dryWet = Param::kDryWet,
      .outGain = Param::kOutGain,
      .limOn = Param::kLimOn,
      .limType = Param::kLimType,
      .limRelease = Param::kLimRelease,
      .outAttenuation = Param::kOutAttenuation,
  };
}
