/*
 * Prepares the two curves and the filters of the doubled-rate chain. Both tables are filled
 * through the same transferFunction, so setupA and setupB must set the shared working values
 * before setupLut; afterwards those describe only the curve built last.
 */
#include "primitives/qelFilter/qelSpeakerDist.h"

#include <cmath>

template <typename T, int P>
speaker_dist<T, P>::speaker_dist() : interpolation(1, T(44100)), antiAlias(1, T(44100))
{
}

template <typename T, int P>
T speaker_dist<T, P>::transferFunction(T x)
{
    // At zero strength either formula would give 0 for every input, so weak settings pass the
    // signal through.
    if (linear) return x;
    const double v = drive * static_cast<double>(x);
    const double y = logarithmic ? std::log(1.0 + v) : std::atan(v);
    return static_cast<T>(y * outputScale);
}

template <typename T, int P>
void speaker_dist<T, P>::setupFilters(T rate)
{
    memory[0] = memory[1] = 0;
    // Both are designed for the owner's rate and run at twice it, so their
    // corners fall at 0.49 and 0.375 of the doubled rate.
    interpolation.setupLP(rate, rate * T(0.5), T(0.7f));
    antiAlias.setupLP(rate, rate * T(0.5) * T(0.75), T(0.7f));
}

template <typename T, int P>
void speaker_dist<T, P>::setupA(T rate, const SPEAKER_DIST_SET* set)
{
    const T s = set != nullptr ? static_cast<T>(static_cast<float>(set->stressA)) : T(0);
    logarithmic = true;
    linear = s < T(kLinearBelow);
    drive = 3.0 * static_cast<double>(s);
    // Strength 10 gives drive 30 and scale 0.087, so the table's top input 2 maps to about 0.36.
    outputScale = static_cast<double>(T(2.71f)) / (drive + 1.0);
    tableA.setupLut(T(0), T(2), this, false, 0);
    pairs[1].reset(T(2) * rate, T(60), T(15000));
    setupFilters(rate);
}

template <typename T, int P>
void speaker_dist<T, P>::setupB(T rate, const SPEAKER_DIST_SET* set)
{
    const T s = set != nullptr ? static_cast<T>(static_cast<float>(set->stressB)) : T(0);
    logarithmic = false;
    linear = s < T(kLinearBelow);
    drive = 0.5 * static_cast<double>(s) * 0.01;
    // Strength 10 gives drive 0.05 and scale 58.8; input 100 maps to about 81.
    outputScale = 100.0 / (30.0 * drive + static_cast<double>(T(0.2f)));
    tableB.setupLut(T(0), T(100), this, false, 0);
    pairs[3].reset(T(2) * rate, T(60), T(15000));
    setupFilters(rate);
}

template class speaker_dist<float, 0>;
template class speaker_dist<double, 1>;
