#pragma once

#include "vl_edition.h"
#include "vl_editionimages.h"

namespace kzms1xl {

// The KZMS-1 XL: names, identifiers, images, editor layout and meter views.
extern const VLEdition kEdition;

// Image resource numbers of the editor: the strips the single-compressor
// editions share, and the M/S tags only this one has.
using namespace vlimages;
enum Image : int {
  kImgMTag = 108,
  kImgSTag = 109,
};

}  // namespace kzms1xl
