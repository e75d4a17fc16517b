#include "KZMS1_Core.h"

template class KZMS1_Core<float>;
template class KZMS1_Core<double>;
