// Every member of every module compiles in both precisions.
#include "vl_modules.h"

// Explicit instantiation makes the compiler build every member of the template, not only those
// that some test calls.
template struct vl_paramSmoother<float>;
template struct vl_paramSmoother<double>;
template struct vl_componentparameter<float>;
template struct vl_componentparameter<double>;
template class vl_compressor<float>;
template class vl_compressor<double>;
template class vl_limiter<float>;
template class vl_limiter<double>;
template class vl_llimiter<float>;
template class vl_llimiter<double>;
template class vl_lookahead<float>;
template class vl_lookahead<double>;
template class vl_amplifier<float>;
template class vl_amplifier<double>;
template class vl_tube<float>;
template class vl_tube<double>;
template class vl_saturator<float>;
template class vl_saturator<double>;
template class vl_ms<float>;
template class vl_ms<double>;
template struct VLOnePole<float>;
template struct VLOnePole<double>;
// Only one set of the extra template arguments is instantiated for each of vl_sceq and
// vl_polerotator.
template class vl_sceq<float, 1, 1>;
template class vl_sceq<double, 1, 1>;
template struct VLAllpass<float>;
template struct VLAllpass<double>;
template class vl_polerotator<float, 4>;
template class vl_polerotator<double, 4>;
