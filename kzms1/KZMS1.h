#pragma once

#include "KZMS1_Core.h"
#include "KZMS1_Edition.h"
#include "VLPlug.h"

// The KZMS-1 plug-in: the shared plug-in class run by the edition's
// descriptor, with the single linked-compressor mid/side chain.
class KZMS1 final : public VLEditionPlug<KZMS1_Core> {
public:
  explicit KZMS1(IPlugInstanceInfo info) : VLEditionPlug(kzms1::kEdition, std::move(info)) {}
};
