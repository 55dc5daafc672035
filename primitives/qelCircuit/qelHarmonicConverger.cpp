#include "primitives/qelCircuit/qelHarmonicConverger.h"

#include <algorithm>

namespace {

// lowPassHz, lowPassQ, gainDb, drive
const float g_harmonicConvergerDefaults[4] = {6500.0f, 0.7f, -5.0f, 1.0f};

}  // namespace

template <typename T, int P>
void qelcHarmonicConverger<T, P>::loadTemplate(HARMONICCONVERGER_SET* record)
{
    record->lowPassHz = g_harmonicConvergerDefaults[0];
    record->lowPassQ = g_harmonicConvergerDefaults[1];
    record->gainDb = g_harmonicConvergerDefaults[2];
    record->drive = g_harmonicConvergerDefaults[3];
}

template <typename T, int P>
void qelcHarmonicConverger<T, P>::setup(T rate, const HARMONICCONVERGER_SET* record)
{
    lowPassFilter.setupLP(rate, T(float(record->lowPassHz)), T(float(record->lowPassQ)));
    gainFactor = qelDbToGain(record->gainDb);
    highPassFilters[0].setupHP(rate, T(400), T(0.5f));
    highPassFilters[1].setupHP(rate, T(400), T(0.5f));
    highPassFilters[2].setupHP(rate, T(100), T(0.5f));
    driveScale = T(15) * std::max(T(float(record->drive)), T(0.1f));
    inverseDriveScale = T(1) / driveScale;

    TRANSFORMER_SET t;
    t.transformerTemplate = 3;
    transformer.setup(rate, &t, false, 0.0f);
}

template class qelcHarmonicConverger<float, 0>;
template class qelcHarmonicConverger<double, 1>;
