/*
 * Binds a preset record to a phaser block and runs the block sample by sample on each channel. The
 * parameter rows change the running phaser directly, while OnPrepare sets it up from the whole
 * record at the current sample rate. The sweep type takes a path of its own: its row's action
 * writes the record, and OnParamFromCore turns the stored number back into a switch.
 */
#include "product/modules/modulation/fx_03.h"

#include "primitives/qelBase/qelFloatModes.h"

#include <algorithm>

// The 0 to 10 words are scaled by 0.1 when their rows act: feedback 5 becomes 0.5, and a mix of 7
// becomes 0.7 wet and 0.3 dry.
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
qvParamTable<fx_03<T, Q>> fx_03<T, Q>::paramTable()
{
    using M = fx_03<T, Q>;
    using P = qvParams<M>;
    using Id = qvPhaserId;
    // The sweep type is stored as 0 (sine) or 1 (ramp), not as a switch word.
    const auto noWord = [](const PRESET_FX_03&) { return qvFields(); };
    // The feedback row caps its value at 9.5 before scaling, so a sent 10 gives a loop gain of
    // 0.95 and stays below 1.
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::FromHz, offsetof(PRESET_FX_03, phaser.fromHz),
                      [](M& m, float v) { m.phaser.setFromHz(static_cast<T>(v), true); }),
        P::floatParam(Id::ToHz, offsetof(PRESET_FX_03, phaser.toHz),
                      [](M& m, float v) { m.phaser.setToHz(static_cast<T>(v), true); }),
        P::floatParam(Id::LfoRate, offsetof(PRESET_FX_03, phaser.lfoRateHz),
                      [](M& m, float v) {
                          // Radians per sample: 1 Hz at 48000 Hz gives about 0.000131. It divides
                          // by the phaser's own sampleRate, so that must be set before this action
                          // runs.
                          m.phaser.lfoIncrement = static_cast<T>(v) / m.phaser.sampleRate * qelcPhaser<T, Q>::kTwoPi;
                      }),
        P::floatParam(Id::Feedback, offsetof(PRESET_FX_03, phaser.feedbackLin10),
                      [](M& m, float v) { m.phaser.feedback = std::min(static_cast<T>(v), T(9.5)) * T(0.1); }).smoothed(),
        P::floatParam(Id::Depth, offsetof(PRESET_FX_03, phaser.mixLin10),
                      [](M& m, float v) {
                          m.phaser.wet = static_cast<T>(v) * T(0.1);
                          // Dry is derived from wet so that the two gains sum to 1.
                          m.phaser.dry = T(1) - m.phaser.wet;
                      }).smoothed(),
        P::floatParam(Id::Width, offsetof(PRESET_FX_03, phaser.stereoLin10),
                      [](M& m, float v) { m.phaser.setStereoLin10(static_cast<T>(v)); }).smoothed(),
        P::floatParam(Id::FilterDb, offsetof(PRESET_FX_03, phaser.filter.bandGainDb),
                      [](M& m, float v) { m.phaser.setFilterDb(static_cast<T>(v)); }),
        P::switchParam(Id::Sine, +noWord,
                       [](M& m, bool sine) {
                           // The row names no record word, so the action stores the type itself;
                           // otherwise a later OnPrepare would bring back the old sweep.
                           m.record.phaser.type = sine ? 0 : 1;
                           m.phaser.setType(sine ? 0 : 1, true);
                       }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool fx_03<T, Q>::OnParamFromCore(int id, float& f, int& i, bool& b)
{
    // The inverse of the switch action: a stored 0 reads as true, any other number as false. The
    // remaining ids are read through the frame.
    if (id == qvPhaserId::Sine) {
        b = this->record.phaser.type == 0;
        return true;
    }
    return Frame::OnParamFromCore(id, f, i, b);
}

template <typename T, int Q>
bool fx_03<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    // Band gain and output gain off, the band gain marked as set by id 163.
    qvTweakBoard(dialog).genfilter(this->record.phaser.filter, "Color", &phaser.filter, 1, 0x2000A);
    return true;
}

template <typename T, int Q>
void fx_03<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // The sections get fresh state, the filter loses its history, and a feedback line is cleared
    // only if it exists. Setup follows, because newly constructed sections need their settings
    // again.
    this->rebuildAfterBlowUp([this] {
        for (auto& stage : phaser.stages) stage = AllpassDelay<T, Q>();
        phaser.filter.resetHistory();
        for (auto& line : phaser.feedbackDelay)
            if (line) line->clear();
    });
    phaser.setup(static_cast<T>(this->getSampleRate()), this->record.phaser);
}

template <typename T, int Q>
void fx_03<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // Low resonant sections: their silence decays to exact zeros only with
    // gradual underflow (qelAudioFloatModes).
    const qelAudioFloatModes gradualUnderflow(false);
    // Has to come before the sample loop, so the phaser knows the channel count when its first
    // sample is processed. The float mode object above lives until the function returns and so
    // covers the loop.
    phaser.updateChannelCount(channelCount);
    this->runChannels(channels, count, channelCount, [this](T x, int c) { return phaser.inline_process(x, c); });
}

void fx_03_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<fx_03>(stock); }

template class fx_03<float, 0>;
template class fx_03<double, 1>;
