/*
 * Builds the float and double chain and driver code once, in this file.
 */
#include "KZMS1_Core.h"

template class VLChainDriver<float, KZMS1_Core<float>>;
template class VLChainDriver<double, KZMS1_Core<double>>;
template class KZMS1_Core<float>;
template class KZMS1_Core<double>;
