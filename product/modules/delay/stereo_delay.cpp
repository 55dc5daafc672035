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
void stereo_delay<T, Q>::setDelay(int channel, float ms) noexcept
{
    qelcDelayline<T, Q>& line = delayLine[channel];
    const float d = ms * 0.001f * this->getSampleRate();
    line.setDelay(d >= static_cast<float>(line.length) ? line.length : (d >= 1.0f ? static_cast<int>(d) : 1));
    // The gain of a negative time grows: limited where the line's own limit lies.
    ambianceGain[channel] = static_cast<T>(std::exp(-0.03f * std::max(ms, -kLineSeconds * 1000.0f)));
    ambianceFilter[channel].setFreq(T(15000) * ambianceGain[channel]);
}

template <typename T, int Q>
void stereo_delay<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_STEREO_DELAY& r = this->record;
    if (this->takeBlownUp())
        for (auto& f : ambianceFilter) f.resetHistory();
    const T rate = static_cast<T>(this->getSampleRate());
    for (int k = 0; k < 2; ++k) {
        delayLine[k].setLength(std::abs(static_cast<int>(rate * T(kLineSeconds))));
        ambianceFilter[k].setupLP(rate, T(15000), T(0.5));
    }
    this->paramToCore(140, float(r.delayLeftMs));
    this->paramToCore(232, float(r.delayRightMs));
    this->paramToCore(129, float(r.levelLeftDb));
    this->paramToCore(130, float(r.levelRightDb));
    this->paramToCore(19, r.ambiance == kQvOn);
}

template <typename T, int Q>
void stereo_delay<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    const bool ambiance = ambianceOn;
    this->runChannels(channels, count, channelCount, [this, ambiance](T x, int c) {
        T y = delayLine[c].inline_process(x * levelGain[c]);
        if (ambiance) y = ambianceFilter[c].inline_process_1st_denorm(y, 0) * ambianceGain[c];
        return y;
    });
}

template <typename T, int Q>
bool stereo_delay<T, Q>::OnParamToCore(int id, float f, int, bool b)
{
    PRESET_STEREO_DELAY& r = this->record;
    const float v = qelCleanFloat(f);
    switch (id) {
    case 129:
    case 130: {
        (id == 129 ? r.levelLeftDb : r.levelRightDb) = f;
        levelGain[id - 129] = v == std::numeric_limits<float>::lowest() ? T(0) : static_cast<T>(std::exp(v / 8.656f));
        return true;
    }
    case 140:
        r.delayLeftMs = f;
        setDelay(0, v);
        return true;
    case 232:
        r.delayRightMs = f;
        setDelay(1, v);
        return true;
    case 19:
        r.ambiance = b ? kQvOn : 0;
        ambianceOn = b;
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool stereo_delay<T, Q>::OnParamFromCore(int id, float& f, int&, bool& b)
{
    const PRESET_STEREO_DELAY& r = this->record;
    switch (id) {
    case 129: f = r.levelLeftDb; return true;
    case 130: f = r.levelRightDb; return true;
    case 140: f = r.delayLeftMs; return true;
    case 232: f = r.delayRightMs; return true;
    case 19: b = r.ambiance == kQvOn; return true;
    default: return false;
    }
}

void stereo_delay_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<stereo_delay>(stock, "stereo_delay", 1);
}

template class stereo_delay<float, 0>;
template class stereo_delay<double, 1>;
