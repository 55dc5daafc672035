/*
 * Delays and scales two channels independently, then optionally darkens and attenuates what leaves
 * the line. The setters turn milliseconds and decibels into line positions, gains and filter
 * corners, and the sample loop only reads those results. Preparation sizes the lines and sets up
 * the filters before it replays the parameters, because setDelay depends on both.
 */
#include "product/modules/delay/stereo_delay.h"

#include <limits>

void qvStereoDelayFactorySettings(PRESET_STEREO_DELAY& r)
{
    r.levelLeftDb = 0.0f;
    r.levelRightDb = 0.0f;
    r.delayLeftMs = 0.0f;
    r.delayRightMs = 0.0f;
    r.ambiance = kQvOn;
}

template <typename T, int Q>
qvParamTable<stereo_delay<T, Q>> stereo_delay<T, Q>::paramTable()
{
    using M = stereo_delay<T, Q>;
    using P = qvParams<M>;
    using Id = qvStereoDelayId;
    static const qvParamRow<M> rows[] = {
        // The levels' range is the panel's knobs'.
        P::floatParam(Id::LevelLeft, offsetof(PRESET_STEREO_DELAY, levelLeftDb), [](M& m, float v) { m.setLevel(0, v); })
            .range(-32, 32).smoothed(),
        P::floatParam(Id::LevelRight, offsetof(PRESET_STEREO_DELAY, levelRightDb),
                      [](M& m, float v) { m.setLevel(1, v); })
            .range(-32, 32).smoothed(),
        P::floatParam(Id::DelayLeft, offsetof(PRESET_STEREO_DELAY, delayLeftMs), [](M& m, float v) { m.setDelay(0, v); }).smoothed(kQvGlideMs),
        P::floatParam(Id::DelayRight, offsetof(PRESET_STEREO_DELAY, delayRightMs),
                      [](M& m, float v) { m.setDelay(1, v); }).smoothed(kQvGlideMs),
        P::switchParam(Id::Ambiance, offsetof(PRESET_STEREO_DELAY, ambiance), [](M& m, bool on) { m.ambianceOn = on; }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void stereo_delay<T, Q>::setLevel(int channel, float dB) noexcept
{
    // The lowest float is matched exactly and mutes; other values follow an exponential, so 0 dB
    // gives a gain of 1.
    levelGain[channel] = dB == std::numeric_limits<float>::lowest()
                             ? T(0)
                             : static_cast<T>(std::exp(dB / static_cast<float>(kLevelLaw)));
}

template <typename T, int Q>
void stereo_delay<T, Q>::setDelay(int channel, float ms) noexcept
{
    qelcDelayline<T, Q>& line = delayLine[channel];
    const float d = ms * 0.001f * this->getSampleRate();
    // The whole-sample argument stays between 1 and the line's length, and the comparisons come
    // before the cast, so it converts only values that fit. At 48000 Hz, 100 ms gives 4800 of 7200
    // samples; 0 ms gives 1.
    this->moveDelay(line, d, d >= static_cast<float>(line.length) ? line.length : (d >= 1.0f ? static_cast<int>(d) : 1));
    // The gain of a negative time grows: limited where the line's own limit lies.
    ambianceGain[channel] = static_cast<T>(std::exp(-0.03f * std::max(ms, -kLineSeconds * 1000.0f)));
    // One factor drives both level and corner: 10 ms gives about 0.74 and 11.1 kHz.
    ambianceFilter[channel].setFreq(T(15000) * ambianceGain[channel]);
}

template <typename T, int Q>
void stereo_delay<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->rebuildAfterBlowUp([this] {
        for (auto& f : ambianceFilter) f.resetHistory();
    });
    const T rate = static_cast<T>(this->getSampleRate());
    for (int k = 0; k < 2; ++k) {
        delayLine[k].setLength(std::abs(static_cast<int>(rate * T(kLineSeconds))));
        ambianceFilter[k].setupLP(rate, T(15000), T(0.5));
    }
    using Id = qvStereoDelayId;
    // Must come last: setupLP has just put the corners back to 15 kHz.
    this->replayParams({Id::DelayLeft, Id::DelayRight, Id::LevelLeft, Id::LevelRight, Id::Ambiance});
}

template <typename T, int Q>
void stereo_delay<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    const bool ambiance = ambianceOn;
    this->runChannels(channels, count, channelCount, [this, ambiance](T x, int c) {
        // The level acts before the line, so a level change is heard only after the delay.
        T y = delayLine[c].inline_process(x * levelGain[c]);
        // History index 0, since each channel owns a whole filter object.
        if (ambiance) y = ambianceFilter[c].inline_process_1st_denorm(y, 0) * ambianceGain[c];
        return y;
    });
}

void stereo_delay_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<stereo_delay>(stock); }

template class stereo_delay<float, 0>;
template class stereo_delay<double, 1>;
