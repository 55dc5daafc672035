#include "product/modules/modulation/flanger.h"

#include <limits>

void qvFlangerFactorySettings(PRESET_FLANGER& record)
{
    CHORUS_SET& a = record.stage1;
    a.speed = 0.1f;
    a.depth = 6.0f;
    a.feedback = 6.0f;
    a.delayMs = 5.0f;
    a.bufferMs = 200.0f;
    a.stereoWidth = 9.0f;
    a.mix = 100.0f;
    a.coloring = 5.0f;
    auto filter = [](GENFILTER_SET& f, float hz, float q, int type) {
        f.frequency = hz;
        f.bandGainDb = 0.0f;
        f.q = q;
        f.gainDb = 0.0f;
        f.type = type;
    };
    filter(a.filter1, 278.0f, 0.5f, QEL_GF_LS);
    filter(a.filter2, 1678.0f, 0.5f, QEL_GF_HS);
    filter(a.filter3, 5678.0f, 0.7f, QEL_GF_HS);
    a.tonestack.bass = 7.0f;
    a.tonestack.mid = 4.0f;
    a.tonestack.treble = 8.0f;
    a.tonestack.reservedControl1 = 5.0f;
    a.tonestack.tonestackId = 1;

    CHORUS_SET& b = record.stage2;
    b = a;
    b.speed = a.speed.raw() * 2.71f;
    b.depth = a.depth.raw() * 0.67f;
    b.delayMs = a.delayMs.raw() * 0.39f;
    b.feedback = a.feedback.raw() * -0.85f;
    b.mix = 45.0f;
    b.tonestack.bass = 2.0f;
    b.tonestack.mid = 10.0f;
    b.tonestack.treble = 5.0f;
    b.tonestack.tonestackId = 0;
    record.outputDb = 0.0f;
}

template <typename T, int Q>
void flanger<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    if (this->takeBlownUp()) {
        for (auto& block : stage1) qvRebuildBlock(block);
        for (auto& block : stage2) qvRebuildBlock(block);
        outputFilter.resetHistory();
    }
    this->paramToCore(113, float(this->record.outputDb));
    const float rate = this->getSampleRate();
    for (int k = 0; k < 2; ++k) {
        stage1[k].setup(rate, &this->record.stage1, k);
        stage2[k].setup(rate, &this->record.stage2, k);
    }
    outputFilter.setupLP(static_cast<T>(rate), T(5500), T(0.5));
}

template <typename T, int Q>
void flanger<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    this->runChannels(channels, count, channelCount, [this](T x, int c) {
        x = stage1[c].inline_process_tonestack(x);
        x = stage2[c].inline_process_tonestack(x);
        return outputFilter.inline_process_2nd_denorm(x, c) * outputGain;
    });
}

template <typename T, int Q>
bool flanger<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_FLANGER& r = this->record;
    const float v = qelCleanFloat(f);
    const float rate = this->getSampleRate();
    switch (id) {
    case 113: {
        const float dB = v - 3.0f;
        outputGain = dB == std::numeric_limits<float>::lowest() ? T(0) : static_cast<T>(std::exp(dB / 8.656f));
        r.outputDb = f;
        return true;
    }
    case 140:
        r.stage1.delayMs = f;
        r.stage2.delayMs = 0.39f * f;
        for (auto& b : stage1) b.setDelayMs(r.stage1.delayMs, rate);
        for (auto& b : stage2) b.setDelayMs(r.stage2.delayMs, rate);
        return true;
    case 141:
        r.stage1.mix = f;
        for (auto& b : stage1) b.setMixPercent(v);
        return true;
    case 142:
        r.stage1.feedback = 0.9f * f;
        r.stage2.feedback = -0.85f * (0.9f * f);
        for (auto& b : stage1) b.setFeedbackLin10(r.stage1.feedback);
        for (auto& b : stage2) b.setFeedbackLin10(r.stage2.feedback);
        return true;
    case 143:
        r.stage1.speed = 0.2f * f;
        r.stage2.speed = 2.71f * (0.2f * f);
        for (auto& b : stage1) b.setSpeed(r.stage1.speed);
        for (auto& b : stage2) b.setSpeed(r.stage2.speed);
        return true;
    case 144:
        r.stage1.depth = f;
        r.stage2.depth = 0.67f * f;
        for (auto& b : stage1) b.setDepthLin10(r.stage1.depth);
        for (auto& b : stage2) b.setDepthLin10(r.stage2.depth);
        return true;
    case 145:
        r.stage1.stereoWidth = f;
        for (auto& b : stage1) b.setStereoWidthLin10(v);
        return true;
    case 146:
        r.stage1.coloring = f;
        for (auto& b : stage1) b.setColoringLin10(v);
        return true;
    case 203:
        r.stage2.mix = f;
        for (auto& b : stage2) b.setMixPercent(v);
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool flanger<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const PRESET_FLANGER& r = this->record;
    switch (id) {
    case 113: f = r.outputDb; return true;
    case 140: f = r.stage1.delayMs; return true;
    case 141: f = r.stage1.mix; return true;
    case 142: f = float(r.stage1.feedback) / 0.9f; return true;
    case 143: f = 5.0f * float(r.stage1.speed); return true;
    case 144: f = r.stage1.depth; return true;
    case 145: f = r.stage1.stereoWidth; return true;
    case 146: f = r.stage1.coloring; return true;
    case 203: f = r.stage2.mix; return true;
    default: return false;
    }
}

void flanger_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<flanger>(stock, "flanger", 5); }

template class flanger<float, 0>;
template class flanger<double, 1>;
