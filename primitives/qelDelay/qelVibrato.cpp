#include "primitives/qelDelay/qelVibrato.h"

#include <algorithm>

template <typename T, int P>
void qelcVibrato<T, P>::updateModulationIndex() noexcept
{
    modulationIndex = T(2) * depthTerm / (T(0.5) * speedHz + T(1));
    if (tubeShape) modulationIndex *= T(2);
    if (modulationIndex > T(1)) modulationIndex = T(1);
}

template <typename T, int P>
void qelcVibrato<T, P>::setTube(bool on)
{
    tubeShape = on;
    resetLfoTable();
    updateModulationIndex();
}

template <typename T, int P>
void qelcVibrato<T, P>::resetLfoTable() noexcept
{
    if (tubeShape) {
        // Half a 512-point sine integrated with a decaying weight, its linear trend
        // removed and the result scaled to a peak magnitude of 1: an asymmetric cycle.
        double entry[256];
        double a = 0, v = 1;
        for (int i = 0; i < 256; ++i) {
            a -= std::sin(i * 0.012271846644580364) * v;
            v *= 0.98;
            entry[i] = a;
        }
        const double d = a * 0.00390625;
        double trend = 0, peak = 0;
        for (int i = 0; i < 256; ++i) {
            entry[i] -= trend;
            trend += d;
            peak = std::max(peak, std::fabs(entry[i]));
        }
        const double scale = peak > 0 ? 1.0 / peak : 1.0;
        for (int i = 0; i < 256; ++i) lfoTable.table[i] = static_cast<float>(entry[i] * scale);
    } else {
        lfoTable = qelcZine<256>();
    }
}

template <typename T, int P>
void qelcVibrato<T, P>::setDepthInPlace(T depth) noexcept
{
    depthTerm = T(0.03) * depth;
    updateModulationIndex();
}

template <typename T, int P>
void qelcVibrato<T, P>::setup(T rate, const VIBRATO_SET& record)
{
    sampleRate = rate;
    bufferLength = static_cast<int>(rate / T(40));
    if (bufferLength < 2) bufferLength = 2;
    for (auto& buffer : delayBuffer) {
        buffer = qelSafeStorage<T>(bufferLength);
    }
    writePosition[0] = writePosition[1] = 0;
    lfoPhase[0] = lfoPhase[1] = 0;
    settings = record;
    stereoPhaseOffset = 0;
    speedHz = static_cast<T>(static_cast<float>(record.speedHz));
    lfoIncrement = T(256) / rate * speedHz;
    depthTerm = T(0.03) * static_cast<T>(static_cast<float>(record.depth));
    setTube(record.tubeShape == 2006);
    inputFilter.setupAA(rate);
    outputFilter.setupAA(rate);
    previousDelay[0] = previousDelay[1] = 0;
    smoothingFilter.setupLP(rate, T(1000), T(0.5));
    preparedChannelCount = 0;

    TUBE_SET tube;
    qelcTube3<T, P>::loadTemplate(1, tube);
    tube.clipLimit = 10.0f;
    tube.finalStage = true;
    tubeStage.setup(static_cast<float>(rate), &tube);
    isSetUp = true;
}

template class qelcVibrato<float, 0>;
template class qelcVibrato<double, 1>;
