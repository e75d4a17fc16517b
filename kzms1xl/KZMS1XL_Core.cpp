/*
 * Builds the float and double driver and core templates here, once each.
 */
#include "KZMS1XL_Core.h"

template class VLChainDriver<float, KZMS1XL_Core<float>>;
template class VLChainDriver<double, KZMS1XL_Core<double>>;
template class KZMS1XL_Core<float>;
template class KZMS1XL_Core<double>;
