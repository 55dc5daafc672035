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
qvParamTable<fx_02<T, Q>> fx_02<T, Q>::paramTable()
{
    using M = fx_02<T, Q>;
    using P = qvParams<M>;
    using Id = qvEchoReverbId;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Length, offsetof(PRESET_FX_02, reverbLength),
                      [](M& m, float v) {
                          for (auto& channel : m.reverbChannels) channel.setLength(qvReverbLengthLaw<T>(v));
                      }),
        P::floatParam(Id::EchoTime, offsetof(PRESET_FX_02, echoMs), [](M& m, float v) { m.resizeLines(m.echoLines, v); })
            .range(1, 1000),  // the panel's echo knob
        P::floatParam(Id::EchoAmount, offsetof(PRESET_FX_02, echoAmountDb), [](M& m, float v) { m.setEchoAmount(v); }),
        P::floatParam(Id::PreDelay, offsetof(PRESET_FX_02, preDelayMs),
                      [](M& m, float v) { m.resizeLines(m.preDelayLines, v); }),
        P::floatParam(Id::Feedback, offsetof(PRESET_FX_02, echoFeedback), [](M& m, float v) { m.setEchoFeedback(v); }),
        P::floatParam(Id::Amount, offsetof(PRESET_FX_02, reverbAmount),
                      [](M& m, float v) {
                          m.wetGain = static_cast<T>(v) * T(0.01);
                          m.dryGain = T(1) - m.wetGain;
                      }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void fx_02<T, Q>::setEchoAmount(float dB) noexcept
{
    echoAmountGain = dB == std::numeric_limits<float>::lowest() ? T(0) : static_cast<T>(std::exp(dB / 8.656f));
}

template <typename T, int Q>
void fx_02<T, Q>::setEchoFeedback(float value) noexcept
{
    echoFeedbackGain = static_cast<T>(std::clamp(value, -10.0f, 10.0f)) * T(0.1);
}

template <typename T, int Q>
void fx_02<T, Q>::resizeLines(std::unique_ptr<qelcDelayline<T, Q>>* lines, float ms) noexcept
{
    const int n = qvDelaySamples(this->getSampleRate(), ms, kQvMaxReverbDelayMs);
    for (int ch = 0; ch < 2; ++ch)
        if (lines[ch]) lines[ch]->resize(n);
}

template <typename T, int Q>
void fx_02<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_FX_02& r = this->record;
    this->rebuildAfterBlowUp([this] {
        for (auto* f : {&characterFilter1, &characterFilter2, &characterFilter3, &echoLoopFilter}) f->resetHistory();
    });
    setEchoAmount(r.echoAmountDb);
    setEchoFeedback(r.echoFeedback);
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
    this->replayParams({qvEchoReverbId::Length});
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

void fx_02_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<fx_02>(stock); }

template class fx_02<float, 0>;
template class fx_02<double, 1>;
