#pragma once

#include "KZ1_Core.h"
#include "KZ1_Edition.h"
#include "VLPlug.h"

// The KZ-1 plug-in: the shared plug-in class run by the edition's
// descriptor, with the linked-compressor chain for stereo, mono and mixed channels.
class KZ1 final : public VLEditionPlug<KZ1_Core> {
public:
  explicit KZ1(IPlugInstanceInfo info) : VLEditionPlug(kz1::kEdition, std::move(info)) {}
};
