/*
 * Builds the gain table that process reads. setup takes the curve's parameters from the record,
 * tabulates transferFunction, then divides each entry by its input level, so the parameters must
 * be in place before setupLut runs.
 */
#include "primitives/qelFilter/qelSimpleCompressor.h"

#include <algorithm>
#include <cmath>

template <typename T, int P>
T qelcSimpleCompressor<T, P>::transferFunction(T x)
{
    if (x <= threshold) return x;
    // The slope is 1 at the threshold, so the curve bends without a corner. With threshold 0.5 and
    // compression 1, an input of 1.5 gives 0.5 + ln 2, about 1.19.
    return static_cast<T>(static_cast<double>(threshold) +
                          static_cast<double>(curveScale) *
                              std::log(1.0 + static_cast<double>((x - threshold) * compression)));
}

template <typename T, int P>
void qelcSimpleCompressor<T, P>::setSpeedMs(T ms)
{
    if (!(ms > 0)) ms = 10;
    smoother.setFreq(T(1000) / ms);
}

template <typename T, int P>
void qelcSimpleCompressor<T, P>::setup(T rate, const SIMPLECOMPRESSOR_SET* record, bool resetLevel)
{
    sampleRate = rate;
    if (resetLevel) level = 0;
    smoother.setupLP(rate, T(1), T(0.5f));
    // Without a record the smoother stays at 1 Hz and any earlier table remains in use.
    if (record == nullptr) return;
    setSpeedMs(static_cast<float>(record->attackMs));
    // A negative factor has no real curve above the threshold: it acts as 0 (flat).
    compression = std::max(T(0), static_cast<T>(static_cast<float>(record->compression)));
    curveScale = compression != T(0) ? T(1) / compression : T(1);
    threshold = static_cast<T>(qelDbToGain(static_cast<float>(record->thresholdDb)));

    gainTable.setupLut(T(0), kDetectorLimit, this, false, 0);
    // Turn the curve into a gain: output level over input level.
    T* t = gainTable.rowTable[0];
    const int n = gainTable.getBins();
    for (int i = 0; i < n; i++) {
        const T x = static_cast<T>(i) / gainTable.inverseStep + gainTable.inputMin;
        // Avoids 0 / 0 at silence.
        t[i] = x == T(0) ? T(1) : t[i] / x;
    }
    gainTable.scaleLUT(0, T(1));  // refreshes the end slopes
    tableReady = true;
}

template class qelcSimpleCompressor<float, 0>;
template class qelcSimpleCompressor<double, 1>;
