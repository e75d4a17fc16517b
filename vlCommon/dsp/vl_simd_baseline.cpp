// Builds the kernels of vl_simd_kernels.inc as the "baseline" variant.
#define VL_SIMD_VARIANT baseline
#define VL_SIMD_NAME "baseline"
#include "vl_simd_kernels.inc"
