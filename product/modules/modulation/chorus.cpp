#include "product/modules/modulation/chorus.h"

namespace {
void writeFilter(GENFILTER_SET& f, float hz, float dB, float q, float gainDb, int type)
{
    f.frequency = hz;
    f.bandGainDb = dB;
    f.q = q;
    f.gainDb = gainDb;
    f.type = type;
}
}  // namespace

void qvChorusFactorySettings(PRESET_CHORUS& record)
{
    CHORUS_SET& c = record.chorus;
    c.speed = 0.1f;
    c.depth = 2.0f;
    c.feedback = 4.0f;
    c.delayMs = 20.0f;
    c.bufferMs = 200.0f;
    c.stereoWidth = 9.0f;
    c.mix = 90.0f;
    c.coloring = 5.0f;
    writeFilter(c.filter1, 278.0f, 6.0f, 0.5f, 0.0f, QEL_GF_LS);
    writeFilter(c.filter2, 1678.0f, 16.0f, 0.5f, 0.0f, QEL_GF_HS);
    writeFilter(c.filter3, 5678.0f, 0.0f, 0.7f, 0.0f, QEL_GF_LP);
}

template <typename T, int Q>
void chorus<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    if (this->takeBlownUp())
        for (auto& block : blocks) qvRebuildBlock(block);
    const float rate = this->getSampleRate();
    for (int k = 0; k < 2; ++k) blocks[k].setup(rate, &this->record.chorus, k);
}

template <typename T, int Q>
void chorus<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    this->runChannels(channels, count, channelCount, [this](T x, int c) { return blocks[c].inline_process_filters(x); });
}

template <typename T, int Q>
bool chorus<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    CHORUS_SET& r = this->record.chorus;
    const float v = qelCleanFloat(f);
    switch (id) {
    case 140: {
        r.delayMs = f;
        const float rate = this->getSampleRate();
        for (auto& b : blocks) b.setDelayMs(v, rate);
        return true;
    }
    case 141:
        r.mix = f;
        for (auto& b : blocks) b.setMixPercent(v);
        return true;
    case 142:
        r.feedback = f;
        for (auto& b : blocks) b.setFeedbackLin10(v);
        return true;
    case 143:
        r.speed = f;
        for (auto& b : blocks) b.setSpeed(v);
        return true;
    case 144:
        r.depth = f;
        for (auto& b : blocks) b.setDepthLin10(v);
        return true;
    case 145:
        r.stereoWidth = f;
        for (auto& b : blocks) b.setStereoWidthLin10(v);
        return true;
    case 146:
        r.coloring = f;
        for (auto& b : blocks) b.setColoringLin10(v);
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool chorus<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const CHORUS_SET& r = this->record.chorus;
    switch (id) {
    case 140: f = r.delayMs; return true;
    case 141: f = r.mix; return true;
    case 142: f = r.feedback; return true;
    case 143: f = r.speed; return true;
    case 144: f = r.depth; return true;
    case 145: f = r.stereoWidth; return true;
    case 146: f = r.coloring; return true;
    default: return false;
    }
}

void chorus_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<chorus>(stock, "chorus", 5); }

template class chorus<float, 0>;
template class chorus<double, 1>;
