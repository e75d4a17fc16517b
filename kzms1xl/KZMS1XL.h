#pragma once

#include "KZMS1XL_Core.h"
#include "KZMS1XL_Edition.h"
#include "VLPlug.h"

// The KZMS-1 XL plug-in: the shared plug-in class run by the edition's
// descriptor, with the dual mid/side chain.
class KZMS1XL : public VLEditionPlug<KZMS1XL_Core> {
public:
  explicit KZMS1XL(IPlugInstanceInfo info) : VLEditionPlug(kzms1xl::kEdition, std::move(info)) {}
};
