#include "product/modules/delay/fx_02.h"

#include <limits>

namespace {
void writeFilter(GENFILTER_SET& f, float hz, float dB, float q, int type)
{
    f.frequency = hz;
    f.bandGainDb = dB;
    f.q = q;
    f.gainDb = 0.0f;
    f.type = type;
}

// A line holding the longest time, set to delay by ms.
template <typename T, int Q>
std::unique_ptr<qelcDelayline<T, Q>> makeLine(float rate, float ms)
{
    auto line = std::make_unique<qelcDelayline<T, Q>>();
    line->reserve(qvDelaySamples(rate, kQvMaxReverbDelayMs, kQvMaxReverbDelayMs));
    line->resize(qvDelaySamples(rate, ms, kQvMaxReverbDelayMs));
    return line;
}
}  // namespace

void qvEchoReverbFactorySettings(PRESET_FX_02& r)
{
    r.reverbLength = 600.0f;
    r.reverbAmount = 5.0f;
    r.preDelayMs = 25.0f;
    writeFilter(r.character1, 340.0f, 6.0f, 0.7f, QEL_GF_LS);
    writeFilter(r.character2, 1300.0f, -6.0f, 0.5f, QEL_GF_EQ);
    writeFilter(r.character3, 3500.0f, 0.0f, 0.5f, QEL_GF_LP);
    r.echoFeedback = 7.0f;
    r.echoAmountDb = -18.0f;
    r.echoMs = 370.0f;
    writeFilter(r.echoFilter, 2100.0f, 0.0f, 0.7f, QEL_GF_LP);
}

template <typename T, int Q>
void fx_02<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_FX_02& r = this->record;
    if (this->takeBlownUp())
        for (auto* f : {&characterFilter1, &characterFilter2, &characterFilter3, &echoLoopFilter}) f->resetHistory();
    this->OnParamToCore(72, r.echoAmountDb.raw(), 0, false);
    this->OnParamToCore(142, r.echoFeedback.raw(), 0, false);
    const float rate = this->getSampleRate();
    const T sampleRate = static_cast<T>(rate);
    characterFilter1.sampleRate = sampleRate;
    characterFilter1.set(&r.character1);
    characterFilter2.sampleRate = sampleRate;
    characterFilter2.set(&r.character2);
    characterFilter3.sampleRate = sampleRate;
    characterFilter3.set(&r.character3);
    echoLoopFilter.sampleRate = sampleRate;
    echoLoopFilter.set(&r.echoFilter);
    for (int ch = 0; ch < 2; ++ch) {
        reverbChannels[ch].setup(sampleRate, static_cast<T>(float(r.reverbLength)) * T(0.001), static_cast<T>(ch));
        echoState[ch] = 0;
        echoLines[ch] = makeLine<T, Q>(rate, r.echoMs);
        preDelayLines[ch] = makeLine<T, Q>(rate, r.preDelayMs);
    }
    wetGain = static_cast<T>(float(r.reverbAmount)) * T(0.01);
    dryGain = T(1) - wetGain;
    this->paramToCore(24, float(r.reverbLength));
}

template <typename T, int Q>
void fx_02<T, Q>::OnUnprepare()
{
    for (int ch = 0; ch < 2; ++ch) {
        preDelayLines[ch].reset();
        echoLines[ch].reset();
    }
}

template <typename T, int Q>
void fx_02<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        if (!preDelayLines[ch] || !echoLines[ch]) return;
    this->runChannels(channels, count, channelCount, [this](T x, int ch) {
        const T e = echoState[ch];
        const T f = echoLoopFilter.inline_process_2nd_denorm(echoLines[ch]->inline_process(x + e), ch);
        echoState[ch] = echoFeedbackGain * f;
        const T v = preDelayLines[ch]->inline_process(x) + echoAmountGain * e;
        T c = reverbChannels[ch].inline_process(v);
        c = characterFilter1.inline_process_2nd_denorm(c, ch);
        c = characterFilter2.inline_process_2nd_denorm(c, ch);
        c = characterFilter3.inline_process_2nd_denorm(c, ch);
        return x * dryGain + c * wetGain;
    });
}

template <typename T, int Q>
bool fx_02<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_FX_02& r = this->record;
    const float v = qelCleanFloat(f);
    const float rate = this->getSampleRate();
    switch (id) {
    case 24:
        r.reverbLength = f;
        for (auto& channel : reverbChannels) channel.setLength(qvReverbLengthLaw<T>(v));
        return true;
    case 70:
        r.echoMs = f;
        // The lines hold the longest echo: a new time only empties and re-sizes them.
        for (auto& line : echoLines)
            if (line) line->resize(qvDelaySamples(rate, v, kQvMaxReverbDelayMs));
        return true;
    case 72:
        r.echoAmountDb = f;
        echoAmountGain = v == std::numeric_limits<float>::lowest() ? T(0) : static_cast<T>(std::exp(v / 8.656f));
        return true;
    case 140:
        r.preDelayMs = f;
        for (auto& line : preDelayLines)
            if (line) line->resize(qvDelaySamples(rate, v, kQvMaxReverbDelayMs));
        return true;
    case 142:
        r.echoFeedback = f;
        // A loop gain above 1 would run away: the feedback used is at most 10 either way.
        echoFeedbackGain = static_cast<T>(std::clamp(v, -10.0f, 10.0f)) * T(0.1);
        return true;
    case 162:
        r.reverbAmount = f;
        wetGain = static_cast<T>(v) * T(0.01);
        dryGain = T(1) - wetGain;
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool fx_02<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const PRESET_FX_02& r = this->record;
    switch (id) {
    case 24: f = r.reverbLength; return true;
    case 70: f = r.echoMs; return true;
    case 72: f = r.echoAmountDb; return true;
    case 140: f = r.preDelayMs; return true;
    case 142: f = r.echoFeedback; return true;
    case 162: f = r.reverbAmount; return true;
    default: return false;
    }
}

void fx_02_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<fx_02>(stock, "fx_02", 1); }

template class fx_02<float, 0>;
template class fx_02<double, 1>;
