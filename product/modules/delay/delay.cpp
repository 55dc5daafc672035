#include "product/modules/delay/delay.h"

#include <chrono>

void qvDelayFactorySettings(PRESET_DELAY& r, int lastTap)
{
    r.feedback = 3.0f;
    r.delayMs = 300.0f;
    r.depth = 1.5f;
    r.mix = 25.0f;
    float level = 1.0f, lowPass = 16000.0f, highPass = 40.0f;
    for (int k = 0; k <= std::min(lastTap, 4); ++k) {
        r.tapLevel[k] = level;
        for (auto [filter, hz, type] : {std::tuple{&r.tapFilter1[k], lowPass, QEL_GF_LP},
                                        std::tuple{&r.tapFilter2[k], highPass, QEL_GF_HP}}) {
            filter->frequency = hz;
            filter->bandGainDb = 0.0f;
            filter->q = 0.7f;
            filter->gainDb = 0.0f;
            filter->type = type;
        }
        level *= 0.25f;
        lowPass *= 0.5f;
        highPass *= 1.5f;
    }
}

int64_t qvSteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename T, int Q>
int delay<T, Q>::tapDistance() noexcept
{
    const int length = lines[0].length;
    const float d = float(this->record.delayMs) * this->getSampleRate() / 1000.0f;
    // Limited to 1 .. the line before the conversion.
    return d >= static_cast<float>(length) ? length : (d >= 1.0f ? static_cast<int>(d) : 1);
}

template <typename T, int Q>
void delay<T, Q>::positionLines() noexcept
{
    const int d = tapDistance();
    for (int l = 0; l < tapCount; ++l) {
        lines[l].setDelay(d);
        lines[kMaxTaps + l].setDelay(d);
    }
}

template <typename T, int Q>
void delay<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_DELAY& r = this->record;
    if (this->takeBlownUp())
        for (int k = 0; k <= kMaxTaps; ++k) {
            filters1[k].resetHistory();
            filters2[k].resetHistory();
        }
    tapCount = std::clamp(getTaps(), 0, kMaxTaps);
    feedbackState[0] = feedbackState[1] = 0;
    lastTapTime = 0;
    this->paramToCore(142, float(r.feedback));
    this->paramToCore(141, float(r.mix));
    const T rate = static_cast<T>(this->getSampleRate());
    for (int k = 0; k <= tapCount; ++k) {
        levels[k] = static_cast<T>(float(r.tapLevel[k]));
        filters1[k].sampleRate = rate;
        filters1[k].set(&r.tapFilter1[k]);
        filters2[k].sampleRate = rate;
        filters2[k].set(&r.tapFilter2[k]);
    }
    const int second = std::abs(static_cast<int>(this->getSampleRate()));
    for (int l = 0; l < tapCount; ++l) {
        lines[l].setLength(second);
        lines[kMaxTaps + l].setLength(second);
    }
    positionLines();
    VIBRATO_SET wobble;
    wobble.speedHz = 1.2f + 0.071f * static_cast<float>(tapCount);
    wobble.depth = 0.5f * float(r.depth);
    for (int l = 0; l < tapCount; ++l) vibratos[l].setup(rate, wobble);
}

template <typename T, int Q>
void delay<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    const T v = std::clamp(static_cast<T>(0.5f * float(this->record.depth)), T(0), T(1));
    for (int k = 0; k < tapCount; ++k) vibratos[k].matchChannels(channelCount, v);
    const int n = tapCount;
    this->runChannels(channels, count, channelCount, [this, n](T x, int c) {
        T s[kMaxTaps + 1];
        s[0] = x + feedbackState[c];
        qelcDelayline<T, Q>* line = lines + (c == 0 ? 0 : kMaxTaps);
        for (int l = 0; l < n; ++l) s[l + 1] = line[l].inline_process(s[l]);
        for (int k = 1; k <= n; ++k) s[k] = vibratos[k - 1].inline_process(s[k], c);
        s[n] *= feedbackGain;
        feedbackState[c] = s[n];
        T wet = 0;
        for (int k = 0; k <= n; ++k)
            wet += filters2[k].inline_process_2nd_denorm(filters1[k].inline_process_2nd_denorm(s[k] * levels[k], c), c);
        return x * dryGain + wet * wetGain;
    });
}

template <typename T, int Q>
void delay<T, Q>::tapTempo()
{
    const int64_t now = clock();
    const int64_t interval = now - lastTapTime;
    if (interval < 1000) {
        const float t = (float(this->record.delayMs) + static_cast<float>(interval)) * 0.5f;
        this->paramToCore(190, t);
        // The press may come from automation or MIDI: the knob follows through a posted refresh.
        if (qelPanelHandle* panel = this->getPanel()) panel->reflectPresetOnGUI(false);
    }
    lastTapTime = now;
}

template <typename T, int Q>
bool delay<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_DELAY& r = this->record;
    const float v = qelCleanFloat(f);
    if (id >= 191 && id <= 194) {
        const int k = id - 191;
        if (getTaps() < k + 1) return false;
        r.tapLevel[k] = f * 0.1f;
        levels[k] = static_cast<T>(float(r.tapLevel[k]));
        return true;
    }
    switch (id) {
    case 141:
        r.mix = f;
        wetGain = static_cast<T>(v) * T(0.01);
        dryGain = T(1) - wetGain;
        return true;
    case 142:
        r.feedback = f;
        // A loop gain above 1 would run away: the feedback used is at most 10 either way.
        feedbackGain = static_cast<T>(std::clamp(v, -10.0f, 10.0f)) * T(0.1);
        return true;
    case 144:
        r.depth = f;
        for (int k = 0; k < tapCount; ++k) vibratos[k].setDepthInPlace(static_cast<T>(0.5f * v));
        return true;
    case 190:
        r.delayMs = f;
        positionLines();
        return true;
    case 197:
        tapTempo();
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool delay<T, Q>::OnParamFromCore(int id, float& f, int&, bool& b)
{
    const PRESET_DELAY& r = this->record;
    if (id >= 191 && id <= 194) {
        const int k = id - 191;
        if (getTaps() < k + 1) return false;
        f = float(r.tapLevel[k]) * 10.0f;
        return true;
    }
    switch (id) {
    case 141: f = r.mix; return true;
    case 142: f = r.feedback; return true;
    case 144: f = r.depth; return true;
    case 190: f = r.delayMs; return true;
    case 197: b = true; return true;
    default: return false;
    }
}

void delay2_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<delay2>(stock, "delay2", 5); }

template class delay<float, 0>;
template class delay<double, 1>;
template class delay2<float, 0>;
template class delay2<double, 1>;
