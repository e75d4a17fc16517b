// Builds the kernels of vl_simd_kernels.inc as the "avx512" variant.
#define VL_SIMD_VARIANT avx512
#define VL_SIMD_NAME "avx512"
#include "vl_simd_kernels.inc"
