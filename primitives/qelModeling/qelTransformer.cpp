#include "primitives/qelModeling/qelTransformer.h"

#include <algorithm>
#include <cstdint>

#include "primitives/qelBase/qelLog.h"

namespace {

// Leakage limits: the leak factor (1 - L)^(44100 / rate) must stay below 1 (a
// damaged record's negative leakage would grow the flux without bound) and the
// base must stay non-negative.
constexpr float kMinFluxLeakage = 1e-6f;
constexpr float kMaxFluxLeakage = 1.0f;
// Matching beyond this gives no audible change (the curve is a straight line
// long before) and keeps the core size finite.
constexpr float kMaxMatching = 10.0f;

}  // namespace

template <typename T, int P>
void qelcTransformer<T, P>::loadTemplate(int number, TRANSFORMER_SET& settings)
{
    settings.transformerTemplate = number;
    settings.primaryHighPass = 10.0f;
    settings.secondaryLowPass = 12000.0f;
    settings.directContribution = 0.05f;
    settings.matching = -1.0f;
    settings.fluxLeakage = 0.0003f;
}

template <typename T, int P>
void qelcTransformer<T, P>::loadTemplate2(float matching, TRANSFORMER_SET& settings)
{
    loadTemplate(-1, settings);
    settings.matching = matching;
}

template <typename T, int P>
T qelcTransformer<T, P>::transferFunction(T x)
{
    return static_cast<T>(coreScale * static_cast<T>(std::atan(static_cast<double>(x * inverseCoreScale))));
}

template <typename T, int P>
void qelcTransformer<T, P>::setup(T rate, const TRANSFORMER_SET* settings, bool boost, float effectivenessArg)
{
    effectiveness = effectivenessArg;

    float leakage = float(settings->fluxLeakage);  // NaN and infinity read 0.5
    if (leakage == 0.0f) leakage = 0.0003f;        // zero and denormals
    leakage = std::min(kMaxFluxLeakage, std::max(kMinFluxLeakage, leakage));

    fluxIntegrator.reset(rate, T(10), T(20000));
    T leak = static_cast<T>(std::pow(1.0 - static_cast<double>(leakage), 44100.0 / static_cast<double>(rate)));
    if (!(leak < T(1))) leak = std::nextafter(T(1), T(0));
    if (!(leak >= T(0))) leak = T(0);
    fluxIntegrator.leak = leak;

    primaryFilter.setupHP(rate, T(float(settings->primaryHighPass)), T(0.5f));
    secondaryFilter.setupLP(rate, T(float(settings->secondaryLowPass)), T(1.5f));
    ideal = settings->transformerTemplate == 0;

    T scale;
    const float m = float(settings->matching);
    if (m > 0.0f) {
        qlsLogAllFields("primitives/qelModeling/qelcTransformer", 45, QLS_VERBOSE, "Using new matching coefficient");
        const float exponent = 6.0f * (std::min(m, kMaxMatching) - 0.5f);
        scale = static_cast<T>(9000.0 * std::exp(static_cast<double>(exponent)));
    } else {
        qlsLogAllFields("primitives/qelModeling/qelcTransformer", 50, QLS_VERBOSE, "Using old matching integer");
        scale = static_cast<T>(3000.0f * static_cast<float>(static_cast<int>(settings->transformerTemplate)));
    }
    if (boost) scale = scale * T(20);
    coreScale = scale;
    inverseCoreScale = scale != T(0) ? T(1) / scale : T(1);

    if (scale != T(0)) saturationTable.setupLut(T(0), T(8) * scale, this, false, 0);
    idealFilter.setupHP(rate, T(20), T(0.5f));
    direct = float(settings->directContribution);
}

template class qelcTransformer<float, 0>;
template class qelcTransformer<double, 1>;
