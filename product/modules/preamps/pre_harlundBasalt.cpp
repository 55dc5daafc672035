#include "product/modules/preamps/pre_harlundBasalt.h"

void qvBasaltPreampFactorySettings(PRESET_PRE_HARLUNDBASALT& r)
{
    qvBasaltFactorySettings(r);
    r.outputStage.classBias = 0.25f;
}

void pre_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<pre_harlundBasalt>(stock); }

template class pre_harlundBasalt<float, 0>;
template class pre_harlundBasalt<double, 1>;
