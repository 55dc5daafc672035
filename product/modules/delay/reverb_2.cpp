#include "product/modules/delay/reverb_2.h"

namespace {
void writeFilter(GENFILTER_SET& f, float hz, float dB, float q, int type)
{
    f.frequency = hz;
    f.bandGainDb = dB;
    f.q = q;
    f.gainDb = 0.0f;
    f.type = type;
}
}  // namespace

void qvReverb2FactorySettings(PRESET_REVERB_2& r)
{
    r.reverbLength = 600.0f;
    r.reverbAmount = 5.0f;
    r.preDelayMs = 70.0f;
    writeFilter(r.character1, 170.0f, 7.0f, 0.7f, QEL_GF_LS);
    writeFilter(r.character2, 350.0f, 3.0f, 0.5f, QEL_GF_EQ);
    writeFilter(r.character3, 1500.0f, 6.0f, 0.5f, QEL_GF_EQ);
    r.modulationDepth = 2.0f;
    r.damping = 5.0f;
}

template <typename T, int Q>
void reverb_2<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_REVERB_2& r = this->record;
    if (this->takeBlownUp())
        for (auto* f : {&characterFilter1, &characterFilter2, &characterFilter3, &dampingFilter}) f->resetHistory();
    const T rate = static_cast<T>(this->getSampleRate());
    characterFilter1.sampleRate = rate;
    characterFilter1.set(&r.character1);
    characterFilter2.sampleRate = rate;
    characterFilter2.set(&r.character2);
    characterFilter3.sampleRate = rate;
    characterFilter3.set(&r.character3);
    dampingFilter.setupLP(rate, T(3000), T(0.5));
    const int capacity = qvDelaySamples(this->getSampleRate(), kQvMaxReverbDelayMs, kQvMaxReverbDelayMs);
    for (int ch = 0; ch < 2; ++ch) {
        reverbChannels[ch].setup(rate, static_cast<T>(float(r.reverbLength)) * T(0.001), static_cast<T>(ch));
        preDelayLines[ch] = std::make_unique<qelcDelayline<T, Q>>();
        preDelayLines[ch]->reserve(capacity);
        preDelayLines[ch]->resize(qvDelaySamples(this->getSampleRate(), r.preDelayMs, kQvMaxReverbDelayMs));
    }
    wetGain = static_cast<T>(float(r.reverbAmount)) * T(0.01);
    dryGain = T(1) - wetGain;
    this->paramToCore(24, float(r.reverbLength));
    // The vibrato of each network is set up here, for this rate; a rate change
    // sets it up again.
    r.modulationDepth = float(r.modulationDepth);
    for (auto& channel : reverbChannels) {
        channel.vibrato.isSetUp = false;
        channel.setModulationLin10(static_cast<T>(float(r.modulationDepth)));
    }
    this->paramToCore(168, float(r.damping));
}

template <typename T, int Q>
void reverb_2<T, Q>::OnUnprepare()
{
    for (auto& line : preDelayLines) line.reset();
}

template <typename T, int Q>
void reverb_2<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (!preDelayLines[0] || !preDelayLines[1]) return;
    this->runChannels(channels, count, channelCount, [this](T x, int ch) {
        const T p = preDelayLines[ch]->inline_process(x);
        T r = reverbChannels[ch].inline_process_modulation(p);
        r = characterFilter1.inline_process_2nd_denorm(r, ch);
        r = characterFilter2.inline_process_2nd_denorm(r, ch);
        r = characterFilter3.inline_process_2nd_denorm(r, ch);
        r = dampingFilter.inline_process_2nd_denorm(r, ch);
        return x * dryGain + r * wetGain;
    });
}

template <typename T, int Q>
bool reverb_2<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_REVERB_2& r = this->record;
    const float v = qelCleanFloat(f);
    switch (id) {
    case 24:
        r.reverbLength = f;
        for (auto& channel : reverbChannels) channel.setLength(qvReverbLengthLaw<T>(v));
        return true;
    case 140:
        r.preDelayMs = f;
        // The lines hold the longest pre-delay: a new time only empties and re-sizes them.
        for (auto& line : preDelayLines)
            if (line) line->resize(qvDelaySamples(this->getSampleRate(), v, kQvMaxReverbDelayMs));
        return true;
    case 144:
        r.modulationDepth = f;
        for (auto& channel : reverbChannels)
            if (channel.vibrato.isSetUp) channel.setModulationLin10(static_cast<T>(v));
        return true;
    case 162:
        r.reverbAmount = f;
        wetGain = static_cast<T>(v) * T(0.01);
        dryGain = T(1) - wetGain;
        return true;
    case 168:
        r.damping = f;
        dampingFilter.setFreq(static_cast<T>(10000.0f - 950.0f * v));
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool reverb_2<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const PRESET_REVERB_2& r = this->record;
    switch (id) {
    case 24: f = r.reverbLength; return true;
    case 140: f = r.preDelayMs; return true;
    case 144: f = r.modulationDepth; return true;
    case 162: f = r.reverbAmount; return true;
    case 168: f = r.damping; return true;
    default: return false;
    }
}

void reverb_2_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<reverb_2>(stock, "reverb_2", 1); }

template class reverb_2<float, 0>;
template class reverb_2<double, 1>;
