#include "product/modules/preamps/pre_harlundCobalt.h"

void qvCobaltPreampFactorySettings(PRESET_PRE_HARLUNDCOBALT& r)
{
    qvCobaltFactorySettings(r);
    r.tubes[kCobaltOutputStage].classBias = 0.25f;
}

void pre_harlundCobalt_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<pre_harlundCobalt>(stock); }

template class pre_harlundCobalt<float, 0>;
template class pre_harlundCobalt<double, 1>;
