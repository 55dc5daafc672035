#include "product/modules/poweramps/power_harlundHeron.h"

void qvHeronPowerAmpFactorySettings(PRESET_POWER_HARLUNDHERON& r)
{
    qvHeronFactorySettings(r);
    r.signalIO.nominalInputLevel = 10.0f;
}

void power_harlundHeron_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<power_harlundHeron>(stock);
}

template class power_harlundHeron<float, 0>;
template class power_harlundHeron<double, 1>;
