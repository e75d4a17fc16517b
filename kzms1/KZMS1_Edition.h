#pragma once

#include "vl_edition.h"

namespace kzms1 {

// The KZMS-1: names, identifiers, images, editor layout and meter views.
extern const VLEdition kEdition;

}  // namespace kzms1
