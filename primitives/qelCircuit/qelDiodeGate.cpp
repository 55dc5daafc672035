#include "primitives/qelCircuit/qelDiodeGate.h"

#include <algorithm>

namespace {

// Diode resistance against the voltage across it, rising voltage.
// clang-format off
const float resistor_lut[6][2] = {
    {0.04f, 12000000.0f},
    {0.06f, 8000000.0f},
    {0.1f,  4500000.0f},
    {0.2f,  1000000.0f},
    {0.3f,  150000.0f},
    {0.45f, 10000.0f},
};

// loadResistance, bleedResistance, amount, capacitance, sensitivityDb, riseHz, fallHz, levelDb
const float g_diodeGateDefaults[8] = {1680000.0f, 1000000.0f, 0.0f, 1e-9f, 0.0f, 1000.0f, 10.0f, 0.0f};
// clang-format on

}  // namespace

template <typename T, int P>
float qelcDiodeGate<T, P>::diodeResistance(float v)
{
    constexpr int rows = 6;
    if (v <= resistor_lut[0][0]) return resistor_lut[0][1];
    if (v >= resistor_lut[rows - 1][0]) return resistor_lut[rows - 1][1];
    for (int i = 1; i < rows; ++i) {
        if (resistor_lut[i][0] >= v) {
            const float t = (resistor_lut[i][0] - v) / (resistor_lut[i][0] - resistor_lut[i - 1][0]);
            return t * resistor_lut[i - 1][1] + (1.0f - t) * resistor_lut[i][1];
        }
    }
    return resistor_lut[rows - 1][1];  // NaN voltage
}

template <typename T, int P>
void qelcDiodeGate<T, P>::loadTemplate(DIODEGATE_SET* record, int /*templateNumber*/)
{
    record->loadResistance = g_diodeGateDefaults[0];
    record->bleedResistance = g_diodeGateDefaults[1];
    record->amount = g_diodeGateDefaults[2];
    record->capacitance = g_diodeGateDefaults[3];
    record->sensitivityDb = g_diodeGateDefaults[4];
    record->riseHz = g_diodeGateDefaults[5];
    record->fallHz = g_diodeGateDefaults[6];
    record->levelDb = g_diodeGateDefaults[7];
}

template <typename T, int P>
void qelcDiodeGate<T, P>::setup(float rate, const DIODEGATE_SET* record)
{
    std::memcpy(static_cast<void*>(&settings), record, sizeof(DIODEGATE_SET));
    sampleRate = rate;

    const float load = settings.loadResistance;
    const float taper = linToLogTaper(float(settings.amount) * 0.1f, 0.05f);
    const float fixedResistance = qelParallellResistors(load, float(settings.bleedResistance) * taper);
    const float levelGain = qelDbToGain(settings.levelDb);
    const T dividerTop = T(load) * T(levelGain);
    const float cap = std::max(float(settings.capacitance), 1e-12f);

    for (int k = 0; k < kSections; ++k) {
        const float v = 0.001f * static_cast<float>(k);
        const float rk = qelParallellResistors(fixedResistance, diodeResistance(v));
        const float fc = 1.0f / (std::max(rk, 1e-12f) * 6.283185f * cap);
        const T ratio = dividerTop / (T(rk) + dividerTop);
        sectionFilter.setupLP(T(sampleRate), T(fc), T(0.5f));
        sectionFilter.setGain(ratio);
        sections[k].fa1 = sectionFilter.fa1;
        sections[k].fb0 = sectionFilter.fb0;
        sections[k].fb1 = sectionFilter.fb1;
    }

    envelopeFilter.setupLP(T(sampleRate), T(float(settings.fallHz)), T(0.5f));
    fallCoefficients = {envelopeFilter.fa1, envelopeFilter.fb0, envelopeFilter.fb1};
    envelopeFilter.setupLP(T(sampleRate), T(float(settings.riseHz)), T(0.5f));
    riseCoefficients = {envelopeFilter.fa1, envelopeFilter.fb0, envelopeFilter.fb1};

    controlGain = 1000.0f * qelDbToGain(settings.sensitivityDb);
}

template class qelcDiodeGate<float, 0>;
template class qelcDiodeGate<double, 1>;
