/*
 * Converts component values and two control positions into the corners and levels of two blended
 * filters. The presence half is worked out first, because its shunt resistance in parallel with
 * the pot is also part of the resistance the resonance half works against. A changed component
 * field takes effect when applyParams runs again.
 */
#include "primitives/qelCircuit/qelPresence.h"

#include <algorithm>

template <typename T, int P>
void qelcPresence<T, P>::applyParams()
{
    const T minimum = T(1e-12f);
    const T twoPi = T(6.283185f);

    // linToLogTaper limits its position to 0..1, so controls beyond 0..10 act as the ends.
    const T k = linToLogTaper(static_cast<float>(T(1) - presence / T(10)), 0.15f);
    const T rp = presencePot * (T(1) - (T(1) - k));
    const T shuntWithRp = qelParallellResistors(static_cast<float>(shuntResistance), static_cast<float>(rp));
    const T r1 = shuntWithRp / T(qelParallellResistors(static_cast<float>(shuntResistance), static_cast<float>(presencePot)));
    const T f1 = T(1) / (twoPi * std::max(minimum, presenceCap) * std::max(minimum, shuntResistance));
    presenceFilter.setupLPm(sampleRate, f1, qelGainToDb(static_cast<float>(r1)), T(0.5f));

    const T j = linToLogTaper(static_cast<float>(resonance / T(10)), 0.05f);
    const T rr = resonancePot * j;
    const T rx = shuntWithRp + feedbackResistance;
    const T rrWithRx = qelParallellResistors(static_cast<float>(rr), static_cast<float>(rx));
    const T f2 = T(1) / (twoPi * std::max(minimum, resonanceCap) * std::max(minimum, rrWithRx));
    // With rr at 0 the ratio is 1, which is 0 dB; with rr equal to rx it is 0.5, about -6 dB.
    const T r2 = rx / (rr + rx);
    resonanceFilter.setupHPm(sampleRate, f2, qelGainToDb(static_cast<float>(r2)), T(0.5f));
}

template class qelcPresence<float, 0>;
template class qelcPresence<double, 1>;
