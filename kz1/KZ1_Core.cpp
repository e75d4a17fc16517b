#include "KZ1_Core.h"

template class KZ1_Core<float>;
template class KZ1_Core<double>;
