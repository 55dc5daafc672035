/*
 * Keeps a slope measure and leak factors comparable across sample rates, and follows the recent
 * peak of a signal's slope. In the detector each channel is high-passed, differentiated, made
 * positive and pushed into its own moving maximum. Its setup has to run before process: until then
 * the maxima have length 0 and push hands its input straight back.
 */
#include "primitives/qelFilter/qelDiffint.h"

#include <cmath>

template <typename T, int P>
qelcDiffint<T, P>::qelcDiffint()
{
    previous[0] = previous[1] = 0;
    integral[0] = integral[1] = 0;
    rateRatio = inverseRateRatio = 1;
    leak = thirdLeak = T(0.9997f);
    secondLeak = T(0.999f);
}

template <typename T, int P>
void qelcDiffint<T, P>::reset(T rate, T low, T high)
{
    // The negated test also catches NaN, which fails every comparison.
    if (!(rate > 0) || !std::isfinite(rate)) rate = T(44100);
    previous[0] = previous[1] = 0;
    integral[0] = integral[1] = 0;
    highPass.resetHistory();
    highPass.setupHP(rate, low, T(0.5f));
    lowPass.resetHistory();
    lowPass.setupLP(rate, high, T(0.7f));
    // Raising a per-sample leak to 44100 / rate keeps its decay per second: at 88200 Hz the
    // exponent is 0.5, so 0.999 becomes about 0.9995.
    const double exponent = 44100.0 / static_cast<double>(rate);
    secondLeak = static_cast<T>(std::pow(static_cast<double>(0.999f), exponent));
    leak = static_cast<T>(std::pow(static_cast<double>(0.9997f), exponent));
    thirdLeak = leak;
    rateRatio = rate / T(44100);
    inverseRateRatio = T(44100) / rate;
}

template <typename T, int P>
void qelcMovingMaximum<T, P>::setup(int windowLength)
{
    buffer.reset();
    length = windowLength > 0 ? windowLength : 0;
    if (length > 0) buffer.reset(new T[static_cast<size_t>(length)]());
    position = 0;
    value = 0;
    index = -1;
}

template <typename T, int P>
T qelcMovingMaximum<T, P>::push(T x) noexcept
{
    if (length <= 0 || position < 0) return x;
    const int slot = position;
    buffer[slot] = x;
    if (++position >= length) position = 0;
    // An equal value takes over the index, so the maximum leaves the window later and the full
    // rescan below runs less often.
    if (index < 0 || !(x < value)) {
        value = x;
        index = slot;
    } else if (index == slot) {
        // The maximum was just overwritten: find the new one.
        int best = 0;
        for (int i = 1; i < length; i++)
            if (buffer[i] > buffer[best]) best = i;
        value = buffer[best];
        index = best;
    }
    return value;
}

template <typename T, int P>
void qelcTransientDetector<T, P>::setup(T rate)
{
    highPass.setupHP(rate, T(50), T(0.5f));
    const T windowLength = rate / T(10);
    // The range is tested before the cast, which is undefined for NaN or values an int cannot
    // hold. At 44100 Hz n is 4410.
    const int n = (windowLength > 0 && windowLength < T(1 << 20)) ? static_cast<int>(windowLength) : 0;
    for (auto& m : maxima) m.setup(n);
    diffint.reset(rate, T(220), T(8000));
}

template <typename T, int P>
T qelcTransientDetector<T, P>::process(T x, int channel) noexcept
{
    const T filtered = highPass.inline_process_2nd_denorm(x, channel);
    const T slope = diffint.differentiate(filtered, channel);
    return maxima[channel].push(std::abs(slope));
}

template class qelcDiffint<float, 0>;
template class qelcDiffint<double, 1>;
template class qelcMovingMaximum<float, 0>;
template class qelcMovingMaximum<double, 1>;
template class qelcTransientDetector<float, 0>;
template class qelcTransientDetector<double, 1>;
