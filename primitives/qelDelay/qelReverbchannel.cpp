/*
 * Sizes and tunes the delay lines of one reverb channel. setup scales the table lengths to the
 * sample rate, allocates the lines and then gives them their feedback and read distances;
 * setLength later repeats only that last step. setup comes first, since the vibrato is set up with
 * the sample rate it stores.
 */
#include "primitives/qelDelay/qelReverbchannel.h"

#include <cmath>

namespace {
const int kCombTable[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int kAllpassTable[4] = {556, 441, 341, 225};
const int kCombSign[8] = {1, -1, 1, -1, 1, -1, 1, -1};
const int kAllpassSign[4] = {1, -1, 1, -1};
}  // namespace

template <typename T, int P>
void qelcReverbchannel<T, P>::applyFeedbackLimit(T length) noexcept
{
    // Maps length to a gain from 0.05 to 0.95: 2 gives 0.6, while 4 gives 1.2 and is held at 0.95.
    // The negated tests also turn a NaN into 0.95.
    T v = T(0.3) * length;
    if (!(v < T(0.95))) v = T(0.95);
    if (!(v > T(0.05))) v = T(0.05);
    feedback = v;
}

template <typename T, int P>
void qelcReverbchannel<T, P>::positionLines() noexcept
{
    const T s = std::sqrt(sampleRate / T(44100));
    auto position = [&](qelcAllpass<T, P>& line, T base, int sign) {
        // The base grows with the rate, the spread only with its square root. At 44.1 kHz with
        // spread 20, comb 0 reads at 1136 and comb 1 at 1168.
        const int d = static_cast<int>(T(sign) * spread * s + base);
        line.setReadDistance(d);
        line.setGain(feedback);
    };
    for (int i = 0; i < kCombs; ++i) position(*combs[i], combBase[i], kCombSign[i]);
    for (int i = 0; i < kAllpasses; ++i) position(*allpasses[i], allpassBase[i], kAllpassSign[i]);
}

template <typename T, int P>
void qelcReverbchannel<T, P>::setup(T rate, T length, T spreadArgument)
{
    sampleRate = rate;
    for (auto& line : combs) line.reset();
    for (auto& line : allpasses) line.reset();
    damping.setupLP(rate, T(15000), T(0.7));
    for (int i = 0; i < kCombs; ++i) combBase[i] = T(kCombTable[i]) * (rate / T(44100));
    for (int i = 0; i < kAllpasses; ++i) allpassBase[i] = T(kAllpassTable[i]) * (rate / T(44100));
    spread = T(20) * spreadArgument;

    // Each line holds its base delay plus 40 samples of headroom. Above 176.4 kHz the
    // spread term outgrows that headroom, so the line is lengthened to keep the full
    // read distance instead of clipping it.
    const T spreadSamples = std::fabs(spread) * std::sqrt(rate / T(44100));
    auto makeLine = [&](T base) {
        const int n = 30 + static_cast<int>(base);
        int lineSize = n + 10;
        // At 192 kHz with spread 20, comb 0 has base 4858.8, so lineSize starts at 4898 but 4901
        // samples are needed.
        const int needed = static_cast<int>(base + spreadSamples) + 1;
        if (needed > lineSize) lineSize = needed;
        auto line = std::make_unique<qelcAllpass<T, P>>(lineSize);
        line->setReadDistance(n);
        return line;
    };
    for (int i = 0; i < kCombs; ++i) combs[i] = makeLine(combBase[i]);
    for (int i = 0; i < kAllpasses; ++i) allpasses[i] = makeLine(allpassBase[i]);

    applyFeedbackLimit(length);
    positionLines();
}

template <typename T, int P>
void qelcReverbchannel<T, P>::setLength(T length)
{
    applyFeedbackLimit(length);
    // Before setup the lines are null, so only the feedback is stored.
    if (combs[0]) positionLines();
}

template <typename T, int P>
void qelcReverbchannel<T, P>::setModulationLin10(T amount)
{
    const T m = T(0.5) * amount;
    if (!vibrato.isSetUp) {
        VIBRATO_SET record;
        record.speedHz = 1.2f;
        record.depth = static_cast<float>(m);
        record.tubeShape = 0;
        vibrato.setup(sampleRate, record);
    } else {
        // Keeps the vibrato's ring and sweep phase, which another setup would clear.
        vibrato.setDepthInPlace(m);
    }
}

template class qelcReverbchannel<float, 0>;
template class qelcReverbchannel<double, 1>;
