/*
 * Registers fx_01 and holds the two instantiations its header declares extern.
 */
#include "product/modules/eq/fx_01.h"

void fx_01_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<fx_01>(stock);
}

template class fx_01<float, 0>;
template class fx_01<double, 1>;
