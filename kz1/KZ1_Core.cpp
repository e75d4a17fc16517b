/*
 * Builds the float and double chain and driver code once, here.
 */
#include "KZ1_Core.h"

template class VLChainDriver<float, KZ1_Core<float>>;
template class VLChainDriver<double, KZ1_Core<double>>;
template class KZ1_Core<float>;
template class KZ1_Core<double>;
