// All processing modules of the product line.
#pragma once

#include "vl_parameter.h"
#include "vl_compressor.h"
#include "vl_limiter.h"
#include "vl_gain.h"
#include "vl_filters.h"
#include "CHalfBandFilter.h"
