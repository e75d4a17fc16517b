// Builds the kernels of vl_simd_kernels.inc as the "avx2" variant.
#define VL_SIMD_VARIANT avx2
#define VL_SIMD_NAME "avx2"
#include "vl_simd_kernels.inc"
