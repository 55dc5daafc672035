#include "product/modules/modulation/fx_03.h"

#include <algorithm>

void qvPhaserFactorySettings(PRESET_FX_03& record)
{
    PHASER_SET& p = record.phaser;
    p.fromHz = 150.0f;
    p.toHz = 1500.0f;
    p.lfoRateHz = 1.0f;
    p.feedbackLin10 = 5.0f;
    p.mixLin10 = 7.0f;
    p.stereoLin10 = 5.0f;
    p.linearSweep = 2006;
    p.type = 0;
    p.feedbackDelayMs = 0.0f;
    p.filter.frequency = 500.0f;
    p.filter.bandGainDb = 0.0f;
    p.filter.q = 0.35f;
    p.filter.gainDb = 0.0f;
    p.filter.type = QEL_GF_HS;
}

template <typename T, int Q>
void fx_03<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    if (this->takeBlownUp()) {
        for (auto& stage : phaser.stages) stage = AllpassDelay<T, Q>();
        phaser.filter.resetHistory();
        for (auto& line : phaser.feedbackDelay)
            if (line) line->clear();
    }
    phaser.setup(static_cast<T>(this->getSampleRate()), this->record.phaser);
}

template <typename T, int Q>
void fx_03<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    phaser.updateChannelCount(channelCount);
    this->runChannels(channels, count, channelCount, [this](T x, int c) { return phaser.inline_process(x, c); });
}

template <typename T, int Q>
bool fx_03<T, Q>::OnParamToCore(int id, float f, int, bool b)
{
    PHASER_SET& r = this->record.phaser;
    const T v = static_cast<T>(qelCleanFloat(f));
    switch (id) {
    case 29:
        r.fromHz = f;
        phaser.setFromHz(v, true);
        return true;
    case 30:
        r.toHz = f;
        phaser.setToHz(v, true);
        return true;
    case 31:
        r.lfoRateHz = f;
        phaser.lfoIncrement = v / phaser.sampleRate * qelcPhaser<T, Q>::kTwoPi;
        return true;
    case 142:
        r.feedbackLin10 = f;
        phaser.feedback = std::min(v, T(9.5)) * T(0.1);
        return true;
    case 144:
        r.mixLin10 = f;
        phaser.wet = v * T(0.1);
        phaser.dry = T(1) - phaser.wet;
        return true;
    case 145:
        r.stereoLin10 = f;
        phaser.setStereoLin10(v);
        return true;
    case 163:
        r.filter.bandGainDb = f;
        phaser.setFilterDb(static_cast<T>(f));
        return true;
    case 185:
        r.type = b ? 0 : 1;
        phaser.setType(r.type, true);
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool fx_03<T, Q>::OnParamFromCore(int id, float& f, int&, bool& b)
{
    const PHASER_SET& r = this->record.phaser;
    switch (id) {
    case 29: f = r.fromHz; return true;
    case 30: f = r.toHz; return true;
    case 31: f = r.lfoRateHz; return true;
    case 142: f = r.feedbackLin10; return true;
    case 144: f = r.mixLin10; return true;
    case 145: f = r.stereoLin10; return true;
    case 163: f = r.filter.bandGainDb; return true;
    case 185: b = r.type == 0; return true;
    default: return false;
    }
}

void fx_03_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<fx_03>(stock, "fx_03", 5); }

template class fx_03<float, 0>;
template class fx_03<double, 1>;
