#include "primitives/qelChorus/qelChorus.h"

#include <algorithm>
#include <cstdlib>

template <typename T, int P>
qelcChorus<T, P>::qelcChorus() : filter1(1, T(44100)), filter2(1, T(44100)), filter3(1, T(44100))
{
}

template <typename T, int P>
float qelcChorus<T, P>::wrapFar(float p, float length) noexcept
{
    double q = std::fmod(static_cast<double>(p), static_cast<double>(length));
    if (!std::isfinite(q)) return 0.0f;
    if (q < 0) q += length;
    const float r = static_cast<float>(q);
    return r >= 0.0f && r < length ? r : 0.0f;
}

template <typename T, int P>
void qelcChorus<T, P>::setDepthLin10(float depth)
{
    const float a = sampleRate * 5.0f / 44100.0f * depth;
    curve.reset(static_cast<T>(a), static_cast<T>(a));
}

template <typename T, int P>
void qelcChorus<T, P>::setStereoWidthLin10(float width) noexcept
{
    const float w = width * 0.1f;
    if (channelIndex == 0) return;
    lfoPhase = wrapPhase(lfoPhase + static_cast<T>((w - widthTerm) * 256.0f * 0.5f));
    widthTerm = w;
}

template <typename T, int P>
void qelcChorus<T, P>::setup(float rate, const CHORUS_SET* set, int channel)
{
    sampleRate = rate;
    channelIndex = channel;
    lfoPhase = 0;
    widthTerm = 0;
    settings = *set;

    const float ms = std::clamp(settings.bufferMs.getNative(), -kQelChorusMaxBufferMs, kQelChorusMaxBufferMs);
    wrapLength = std::abs(static_cast<int>(ms * rate / 1000.0f));
    buffer = qelSafeStorage<T>(std::max(wrapLength, 4));
    writeIndex = 0;

    setDelayMs(settings.delayMs.getNative(), rate);
    setMixPercent(settings.mix.getNative());
    setFeedbackLin10(settings.feedback.getNative());
    setSpeed(settings.speed.getNative());
    setDepthLin10(settings.depth.getNative());
    setStereoWidthLin10(settings.stereoWidth.getNative());
    setColoringLin10(settings.coloring.getNative());
    for (auto [filter, record] : {std::pair{&filter1, &settings.filter1}, std::pair{&filter2, &settings.filter2},
                                  std::pair{&filter3, &settings.filter3}}) {
        filter->sampleRate = static_cast<T>(rate);
        filter->set(record);
    }
    tonestack.setup(static_cast<T>(rate), &settings.tonestack);
}

template class qelcChorus<float, 0>;
template class qelcChorus<double, 1>;
