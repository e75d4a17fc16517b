#pragma once

#include "vl_edition.h"

namespace kz1 {

// The KZ-1: names, identifiers, images, editor layout and meter views.
extern const VLEdition kEdition;

}  // namespace kz1
