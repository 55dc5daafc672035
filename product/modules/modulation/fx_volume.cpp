#include "product/modules/modulation/fx_volume.h"

#include <cmath>

namespace {
void writeFilter(GENFILTER_SET& f, float hz, float dB, float q, int type)
{
    f.frequency = hz;
    f.bandGainDb = dB;
    f.q = q;
    f.gainDb = 0.0f;
    f.type = type;
}

// The sweep phase each channel's networks are held at (radians).
constexpr float kFixedPhase[2] = {2.35f, 3.95f};
}  // namespace

void qvSpatialiserFactorySettings(PRESET_FX_VOLUME& r)
{
    r.depth1 = 0.0f;
    r.depth2 = 1.5f;
    writeFilter(r.coloring1, 100.0f, 6.0f, 0.3f, QEL_GF_LS);
    writeFilter(r.coloring2, 1234.0f, 6.0f, 0.5f, QEL_GF_HS);
    r.enhancerFreq = 2270.0f;
    r.enhancerDelay = 3.0f;
    r.reverbLength = 1200.0f;
    r.reverbAmount = 7.0f;
    writeFilter(r.ambienceColoringA, 250.0f, 3.0f, 0.5f, QEL_GF_LS);
    writeFilter(r.ambienceColoringB, 350.0f, -7.0f, 0.7f, QEL_GF_EQ);
    writeFilter(r.ambienceColoringC, 3350.0f, 0.0f, 0.7f, QEL_GF_LP);
    r.dryPercent = 0.0f;
}

template <typename T, int Q>
void fx_volume<T, Q>::positionEnhancer(float ms) noexcept
{
    for (auto& line : enhancerLines) {
        const float d = ms * 0.001f * this->getSampleRate();
        // Limited to 1 .. length before the conversion.
        line.setDelay(d >= static_cast<float>(line.length) ? line.length : (d >= 1.0f ? static_cast<int>(d) : 1));
    }
}

template <typename T, int Q>
void fx_volume<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_FX_VOLUME& r = this->record;
    if (this->takeBlownUp()) {
        qvRebuildBlock(stereoLows);
        qvRebuildBlock(stereoHighs);
        for (auto* f : {&enhancerSplit, &ambienceFilterA, &ambienceFilterB, &ambienceFilterC}) f->resetHistory();
        for (auto& channel : ambience) channel.damping.resetHistory();
    }
    const T rate = static_cast<T>(this->getSampleRate());
    PHASER_SET network;
    network.fromHz = 125.0f;
    network.toHz = 1550.0f;
    network.lfoRateHz = 0.05f;
    network.feedbackLin10 = 2.0f;
    network.mixLin10 = r.depth1.raw();
    network.stereoLin10 = 10.0f;
    network.linearSweep = 2006;
    network.type = 0;
    network.feedbackDelayMs = 0.0f;
    network.filter = r.coloring1;
    stereoLows.setup(rate, network);
    network.fromHz = 525.0f;
    network.toHz = 2550.0f;
    network.lfoRateHz = 0.1f;
    network.mixLin10 = r.depth2.raw();
    network.filter = r.coloring2;
    stereoHighs.setup(rate, network);

    ambienceFilterA.sampleRate = rate;
    ambienceFilterA.set(&r.ambienceColoringA);
    ambienceFilterB.sampleRate = rate;
    ambienceFilterB.set(&r.ambienceColoringB);
    ambienceFilterC.sampleRate = rate;
    ambienceFilterC.set(&r.ambienceColoringC);
    enhancerSplit.setupHP(rate, static_cast<T>(float(r.enhancerFreq)), T(0.5));
    for (int ch = 0; ch < 2; ++ch) {
        enhancerLines[ch].setLength(static_cast<int>(rate * T(0.1)));
        ambience[ch].setup(rate, static_cast<T>(float(r.reverbLength)) * T(0.001), static_cast<T>(ch));
    }
    positionEnhancer(r.enhancerDelay);
    ambienceMix = static_cast<T>(float(r.reverbAmount)) * T(0.01);
    this->paramToCore(24, float(r.reverbLength));
    this->paramToCore(141, 100.0f - float(r.dryPercent));
}

template <typename T, int Q>
void fx_volume<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    this->runChannels(channels, count, channelCount, [this](T x, int ch) {
        const T phase = static_cast<T>(kFixedPhase[ch]);
        const T h = stereoLows.inline_process_at(x, ch, phase);
        const T a = stereoHighs.inline_process_at(h, ch, phase);
        const T upper = enhancerSplit.inline_process_2nd_denorm(a, ch);
        T b = upper + enhancerLines[ch].inline_process(a - upper);
        if (ambienceMix != T(0)) {
            T v = ambience[ch].inline_process(b);
            v = ambienceFilterA.inline_process_2nd_denorm(v, ch);
            v = ambienceFilterB.inline_process_2nd_denorm(v, ch);
            v = ambienceFilterC.inline_process_2nd_denorm(v, ch);
            b = b * (T(1) - ambienceMix) + v * ambienceMix;
        }
        return x * outputDry + b * outputWet;
    });
}

template <typename T, int Q>
bool fx_volume<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_FX_VOLUME& r = this->record;
    const float v = qelCleanFloat(f);
    switch (id) {
    case 24:
        r.reverbLength = f;
        for (auto& channel : ambience) channel.setLength(qvReverbLengthLaw<T>(v));
        return true;
    case 127:
        r.enhancerFreq = f;
        enhancerSplit.setFreq(static_cast<T>(v));
        return true;
    case 128:
        r.enhancerDelay = f;
        positionEnhancer(v);
        return true;
    case 141:
        r.dryPercent = 100.0f - f;
        outputDry = static_cast<T>(float(r.dryPercent)) * T(0.01);
        outputWet = T(1) - outputDry;
        return true;
    case 144:
        r.depth1 = f;
        stereoLows.wet = static_cast<T>(v) * T(0.1);
        stereoLows.dry = T(1) - stereoLows.wet;
        return true;
    case 162:
        r.reverbAmount = f;
        ambienceMix = static_cast<T>(v) * T(0.01);
        return true;
    case 163:
        r.coloring1.bandGainDb = f;
        stereoLows.setFilterDb(static_cast<T>(v));
        return true;
    case 164:
        r.coloring2.bandGainDb = f;
        stereoHighs.setFilterDb(static_cast<T>(v));
        return true;
    case 165:
        r.depth2 = f;
        stereoHighs.wet = static_cast<T>(v) * T(0.1);
        stereoHighs.dry = T(1) - stereoHighs.wet;
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool fx_volume<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const PRESET_FX_VOLUME& r = this->record;
    switch (id) {
    case 24: f = r.reverbLength; return true;
    case 127: f = r.enhancerFreq; return true;
    case 128: f = r.enhancerDelay; return true;
    case 141: f = 100.0f - float(r.dryPercent); return true;
    case 144: f = r.depth1; return true;
    case 162: f = r.reverbAmount; return true;
    case 163: f = r.coloring1.bandGainDb; return true;
    case 164: f = r.coloring2.bandGainDb; return true;
    case 165: f = r.depth2; return true;
    default: return false;
    }
}

void fx_volume_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<fx_volume>(stock, "fx_volume", 1); }

template class fx_volume<float, 0>;
template class fx_volume<double, 1>;
