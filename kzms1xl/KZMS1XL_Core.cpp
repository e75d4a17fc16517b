#include "KZMS1XL_Core.h"

template class KZMS1XL_Core<float>;
template class KZMS1XL_Core<double>;
