/*
 * Turns a settings record into the running state of the phaser: sweep limits, LFO step and phases,
 * gains, feedback lines and two lookup tables. setup runs the setters in dependency order and
 * builds the tables once at the end. Both tables are sampled from transferFunction, with tableMode
 * choosing the curve, so the per-sample code reads tables instead of calling sin.
 */
#include "primitives/qelDelay/qelPhaser.h"

#include <algorithm>
#include <cmath>

template <typename T, int P>
qelcPhaser<T, P>::qelcPhaser()
{
    // Fills the record only; sampleRate stays -1 and the tables are not built until setup runs.
    loadTemplate(0, settings);
}

// Writes the common values first, then what templates 2 and 3 change; other numbers keep the
// common values. The reserved words are left as they were.
template <typename T, int P>
void qelcPhaser<T, P>::loadTemplate(int number, PHASER_SET& r)
{
    r.fromHz = 100.0f;
    r.toHz = 1000.0f;
    r.lfoRateHz = 1.0f;
    r.feedbackLin10 = 1.0f;
    r.mixLin10 = 1.0f;
    r.stereoLin10 = 0.5f;
    r.linearSweep = 2006;
    r.type = 0;
    r.feedbackDelayMs = 0.0f;
    if (number == 2) {
        r.fromHz = 150.0f;
        r.toHz = 1500.0f;
        r.feedbackLin10 = 5.0f;
        r.mixLin10 = 7.0f;
        r.stereoLin10 = 5.0f;
    } else if (number == 3) {
        r.feedbackDelayMs = 34.0f;
    }
    r.filter.frequency = 500.0f;
    r.filter.bandGainDb = 0.0f;
    r.filter.q = 0.35f;
    r.filter.gainDb = 0.0f;
    r.filter.type = 3;
}

template <typename T, int P>
T qelcPhaser<T, P>::transferFunction(T x)
{
    // The fade curve: 0 at phase 0, 1 at half a cycle and about 0 again at the end, so a bank is
    // silent where its ramp jumps.
    if (!tableMode) return std::sin(x / T(2));
    T b = 0;
    if (type == 0)
        b = (std::sin(x) + T(1)) * T(0.5);
    else if (type == 1)
        b = x / kTwoPi;
    // Squaring keeps the sweep longer near fromNorm: halfway, 0.5 becomes 0.25.
    const T s = linear ? b : b * b;
    // At 44100 Hz a 100 Hz limit gives c of about 0.0045 and a stage coefficient of about 0.991.
    const T c = fromNorm + (toNorm - fromNorm) * s;
    return (T(1) - c) / (T(1) + c);
}

template <typename T, int P>
void qelcPhaser<T, P>::rebuildTables()
{
    tableMode = true;
    sweepTable.setupLut(T(0), kTwoPi, this, false, 0);
    tableMode = false;
    crossfadeTable.setupLut(T(0), kTwoPi, this, false, 0);
}

template <typename T, int P>
void qelcPhaser<T, P>::setFeedbackDelay(T ms)
{
    if (!(ms > 0)) {  // NaN or <= 0: no delay
        feedbackDelay[0].reset();
        feedbackDelay[1].reset();
        return;
    }
    // One second of samples, which is why ms is capped at 1000 below.
    const int capacity = std::abs(static_cast<int>(sampleRate));
    for (auto& line : feedbackDelay) {
        // A line follows a rate change, so the delay in ms stays right at the new rate.
        if (!line) line = std::make_unique<qelcDelayline<T, P>>();
        // Reallocates only when the rate changed, so a new delay time alone keeps the stored
        // samples.
        if (line->length != capacity || !line->buffer) line->setLength(capacity);
        T samples = std::min(ms, T(1000)) * sampleRate / T(1000);
        // Truncates: 34 ms at 44100 Hz is 1499.4, so 1499 samples; setDelay raises 0 to 1.
        int d = samples > 0 ? static_cast<int>(samples) : 0;
        line->setDelay(d);
    }
}

// A setting of 10 puts channel 1 a quarter cycle behind channel 0's current phase.
template <typename T, int P>
T qelcPhaser<T, P>::stereoOffset(T stereo) const noexcept
{
    return lfoPhase[0] - stereo * T(0.1) * T(0.5) * kTwoPi * T(0.5);
}

template <typename T, int P>
void qelcPhaser<T, P>::setStereoLin10(T value)
{
    settings.stereoLin10 = static_cast<float>(value);
    const T cleaned = static_cast<T>(qelCleanFloat(static_cast<float>(value)));
    lfoPhase[1] = wrap(stereoOffset(cleaned));
}

template <typename T, int P>
void qelcPhaser<T, P>::updateChannelCount(int channels)
{
    // Each channel's phase advances only when that channel is processed, so channel 1 is realigned
    // when the count changes.
    if (channels == channelCount) return;
    const float cleaned = settings.stereoLin10.getNative();
    settings.stereoLin10 = cleaned;
    lfoPhase[1] = wrap(stereoOffset(static_cast<T>(cleaned)));
    channelCount = channels;
}

template <typename T, int P>
void qelcPhaser<T, P>::setLinear(bool isLinear, bool rebuild)
{
    linear = isLinear;
    if (rebuild) rebuildTables();
}

template <typename T, int P>
void qelcPhaser<T, P>::setType(int newType, bool rebuild)
{
    type = newType;
    if (rebuild) rebuildTables();
}

template <typename T, int P>
void qelcPhaser<T, P>::setToHz(T hz, bool rebuild)
{
    toNorm = hz / (sampleRate * T(0.5));
    if (rebuild) rebuildTables();
}

template <typename T, int P>
void qelcPhaser<T, P>::setFromHz(T hz, bool rebuild)
{
    fromNorm = hz / (sampleRate * T(0.5));
    if (rebuild) rebuildTables();
}

template <typename T, int P>
void qelcPhaser<T, P>::setFilterDb(T dB)
{
    filter.setDB(dB);
}

// The rate comes first because the delay and both limits are scaled by it, and the phases are
// zeroed before the stereo offset is taken from them.
template <typename T, int P>
void qelcPhaser<T, P>::setup(T rate, const PHASER_SET& record)
{
    sampleRate = rate;
    lastOutput[0] = lastOutput[1] = 0;
    lfoPhase[0] = lfoPhase[1] = 0;
    settings = record;
    setFeedbackDelay(static_cast<T>(settings.feedbackDelayMs.getNative()));
    setFromHz(static_cast<T>(settings.fromHz.getNative()), false);
    setToHz(static_cast<T>(settings.toHz.getNative()), false);
    setStereoLin10(static_cast<T>(settings.stereoLin10.getNative()));
    setLinear(settings.linearSweep == 2006, false);
    setType(settings.type, false);
    filter.setSamplerate(rate);
    lfoIncrement = static_cast<T>(settings.lfoRateHz.getNative()) / rate * kTwoPi;
    filter.set(&settings.filter);
    // A setting of 10 gives 0.95, not 1.
    feedback = T(0.1) * std::min(static_cast<T>(settings.feedbackLin10.getNative()), T(9.5));
    wet = T(0.1) * static_cast<T>(settings.mixLin10.getNative());
    dry = T(1) - wet;
    rebuildTables();
}

template class qelcPhaser<float, 0>;
template class qelcPhaser<double, 1>;
