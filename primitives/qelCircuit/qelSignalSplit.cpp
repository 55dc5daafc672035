/*
 * Models a loaded potentiometer with a capacitor as one filter plus mixing weights. setup stores
 * the components and picks the filter type, then setCoeff turns a position into a corner and
 * weights, which the per-sample functions in the header read. setCoeff does not keep the position,
 * so a caller that changes a component field has to pass the position again.
 */
#include "primitives/qelCircuit/qelSignalSplit.h"

#include "primitives/qelBase/qelQuotient.h"

#include <algorithm>
#include <cmath>

template <typename T, int P>
void qelcSignalSplit<T, P>::setup(T rate, T resistanceOhm, T capacitanceF, T position, T loadOhm, bool useLogTaper,
                                  qelcSignalSplitConfig cfg)
{
    sampleRate = rate;
    resistance = resistanceOhm;
    capacitance = capacitanceF;
    loadResistance = loadOhm;
    // setCoeff replaces this start value in the treble-gain configuration; the others keep it.
    trebleGain = position;
    taperBase = useLogTaper ? T(0.1f) : T(-1);
    config = cfg;
    // 1000 Hz is a starting corner. setCoeff moves it for three configurations, while both plain
    // high passes stay there.
    switch (config) {
    case QEL_SPLIT_TREBLEGAIN:
    case QEL_SPLIT_HIGHPASS:
    case QEL_SPLIT_HIGHPASS_B:
        filter.setupHP(rate, T(1000), T(0.5f));
        break;
    case QEL_SPLIT_PRESENCELOSS:
    case QEL_SPLIT_LOWPASS:
        filter.setupLP(rate, T(1000), T(0.5f));
        break;
    case QEL_SPLIT_NONE:
        break;
    }
    setCoeff(position);
}

template <typename T, int P>
void qelcSignalSplit<T, P>::setCoeff(T position)
{
    // A NaN position is cleaned like every control value.
    if (std::isnan(position)) position = T(0.5f);
    const T p = taperBase > 0 ? T(logTaper(static_cast<float>(position), static_cast<float>(taperBase))) : position;
    const T positionPart = resistance * p;
    const T remainderPart = resistance - positionPart;
    const T twoPi = T(6.283f);

    switch (config) {
    case QEL_SPLIT_TREBLEGAIN: {
        const T q = loadResistance > 0
                        ? T(qelParallellResistors(static_cast<float>(remainderPart), static_cast<float>(loadResistance)))
                        : remainderPart;
        const T r = qelParallellResistors(static_cast<float>(positionPart), static_cast<float>(q));
        // The 1 ohm floor keeps the corner finite when the wiper sits at an end and the parallel
        // resistance falls to 0.
        const T m = std::max(r, T(1));
        const T f = qelIeeeQuotient(T(1), twoPi * m * capacitance);
        filter.setFreq(f);
        // The fade joins without a step: at 48000 Hz it starts at 21600 Hz with gain 1, and a
        // computed corner of 43200 Hz gives 0.9 / 1.8 = 0.5.
        const T nyquist = sampleRate * T(0.5f);
        // Past 0.45 of the rate the corner freezes at the filter's cap: fade the band instead.
        if (f > T(0.9f) * nyquist)
            filter.setGain(qelIeeeQuotient(T(0.9f), f / nyquist));
        else
            filter.setGain(T(1));
        // For example, 1 Mohm at tapered position 0.5 with a 500 kohm load gives q = 250 kohm and
        // a share of 500 / 750, about 0.67.
        T g = qelIeeeQuotient(positionPart, positionPart + q);
        if (g > T(1)) g = T(1);
        if (g < T(0)) g = T(0);
        trebleGain = g;
        break;
    }
    case QEL_SPLIT_PRESENCELOSS: {
        const T s = remainderPart + loadResistance;
        const T r = qelParallellResistors(static_cast<float>(positionPart), static_cast<float>(s));
        filter.setFreq(qelIeeeQuotient(T(1), twoPi * r * capacitance));
        // Without a load the weights would divide by zero at the ends of the control.
        const T total = positionPart + remainderPart + loadResistance;
        // The weights have different denominators: 100 kohm at 0.25 with a 100 kohm load gives 75
        // / 175 direct and 25 / 200 filtered.
        directWeight = s != T(0) ? remainderPart / s : T(0);
        filteredWeight = total != T(0) ? positionPart / total : T(0);
        break;
    }
    case QEL_SPLIT_LOWPASS:
        // The corner uses the whole resistance, so the position changes just the direct weight.
        filter.setFreq(qelIeeeQuotient(T(1), twoPi * resistance * capacitance));
        directWeight = T(1) - p;
        break;
    case QEL_SPLIT_NONE:
    case QEL_SPLIT_HIGHPASS:
    case QEL_SPLIT_HIGHPASS_B:
        break;
    }
}

template class qelcSignalSplit<float, 0>;
template class qelcSignalSplit<double, 1>;
