/*
 * Registers eq8 and holds the two instantiations its header declares extern.
 */
#include "product/modules/eq/eq8.h"

void eq8_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<eq8>(stock);
}

template class eq8<float, 0>;
template class eq8<double, 1>;
