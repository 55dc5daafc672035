#include "primitives/qelCircuit/qelPowerSupply.h"

namespace {

struct SupplyTemplate {
    const char* name;
    float drainAmount;
    float chargeSpeed;
};

// clang-format off
const SupplyTemplate g_supplyTemplates[6] = {
    {"Ideal power supply", 0.0f,   1.0f},
    {"Tube sagging",       0.025f, 0.0002f},
    {"Tube stiff",         0.01f,  0.0002f},
    {"Diode sagging",      0.04f,  0.0008f},
    {"Diode stiff",        0.02f,  0.0008f},
    {"Transparent",        0.001f, 0.0008f},
};
// clang-format on

}  // namespace

template <typename T, int P>
void qelcPowerSupply<T, P>::loadTemplate(int number, RECTIFIER_SET& settings)
{
    settings.supplyTemplate = number;
    settings.reservedFlag = 0;
    settings.capacitorSize = 15.0f;
    settings.influenceValid = boolxe::kTrue;
    settings.influence = 0.1f;
    if (number >= 0 && number < kTemplates) {
        settings.drainAmount = g_supplyTemplates[number].drainAmount;
        settings.chargeSpeed = g_supplyTemplates[number].chargeSpeed;
    }
}

template <typename T, int P>
const char* qelcPowerSupply<T, P>::getTemplateName(int number)
{
    return number >= 0 && number < kTemplates ? g_supplyTemplates[number].name : nullptr;
}

template <typename T, int P>
void qelcPowerSupply<T, P>::setup(T rate, RECTIFIER_SET* record)
{
    std::memcpy(static_cast<void*>(&settings), record, sizeof(RECTIFIER_SET));
    if (float(record->capacitorSize) < 1.0f) record->capacitorSize = 15.0f;

    chargeRate = T(float(settings.chargeSpeed) * 44100.0f) / rate;
    drainFactor = chargeRate * T(float(settings.drainAmount));
    if (settings.supplyTemplate == 0) {
        chargeRate = 1;
        drainFactor = 0;
    }

    const float cap = float(record->capacitorSize) * 1e-6f;  // farads
    const float cornerHz = 1.0f / (std::max(cap, 1e-12f) * 62831.85f);
    currentFilter.setupLP(rate, T(15), T(0.5f));
    loadFilter.setupLP(rate, T(50), T(0.5f));
    for (int k = 0; k < kTaps; ++k) {
        taps[k][0] = taps[k][1] = 0;
        tapFilters[k].setupLP(rate, T(cornerHz), T(0.7f));
    }
}

template <typename T, int P>
float qelcPowerSupply<T, P>::getDipVoltage()
{
    if (settings.supplyTemplate == 0) return 1.0f;
    if (settings.influenceValid != boolxe::kTrue) return 0.75f;
    return 1.0f - 0.5f * float(settings.influence);
}

template <typename T, int P>
float qelcPowerSupply<T, P>::getEffectivness()
{
    if (settings.supplyTemplate == 0) return 0.0f;
    if (settings.influenceValid != boolxe::kTrue) return 0.25f;
    return float(settings.influence);
}

template class qelcPowerSupply<float, 0>;
template class qelcPowerSupply<double, 1>;
