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
qvParamTable<flanger<T, Q>> flanger<T, Q>::paramTable()
{
    using M = flanger<T, Q>;
    using P = qvParams<M>;
    using Id = qvFlangerId;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Output, offsetof(PRESET_FLANGER, outputDb),
                      [](M& m, float v) {
                          const float dB = v - 3.0f;
                          m.outputGain = dB == std::numeric_limits<float>::lowest() ? T(0)
                                                                                     : static_cast<T>(std::exp(dB / 8.656f));
                      }),
        P::floatParam(Id::Delay, offsetof(PRESET_FLANGER, stage1.delayMs),
                      [](M& m, float) {
                          const float rate = m.getSampleRate();
                          for (auto& b : m.stage1) b.setDelayMs(m.record.stage1.delayMs, rate);
                          for (auto& b : m.stage2) b.setDelayMs(m.record.stage2.delayMs, rate);
                      }),
        P::floatParam(Id::Mix, offsetof(PRESET_FLANGER, stage1.mix),
                      [](M& m, float v) {
                          for (auto& b : m.stage1) b.setMixPercent(v);
                      }),
        P::floatParam(Id::Feedback, offsetof(PRESET_FLANGER, stage1.feedback),
                      [](M& m, float) {
                          for (auto& b : m.stage1) b.setFeedbackLin10(m.record.stage1.feedback);
                          for (auto& b : m.stage2) b.setFeedbackLin10(m.record.stage2.feedback);
                      })
            .laws([](float x) { return 0.9f * x; }, [](float stored) { return stored / 0.9f; }),
        P::floatParam(Id::Speed, offsetof(PRESET_FLANGER, stage1.speed),
                      [](M& m, float) {
                          for (auto& b : m.stage1) b.setSpeed(m.record.stage1.speed);
                          for (auto& b : m.stage2) b.setSpeed(m.record.stage2.speed);
                      })
            .laws([](float x) { return 0.2f * x; }, [](float stored) { return 5.0f * stored; }),
        P::floatParam(Id::Depth, offsetof(PRESET_FLANGER, stage1.depth),
                      [](M& m, float) {
                          for (auto& b : m.stage1) b.setDepthLin10(m.record.stage1.depth);
                          for (auto& b : m.stage2) b.setDepthLin10(m.record.stage2.depth);
                      }),
        P::floatParam(Id::Width, offsetof(PRESET_FLANGER, stage1.stereoWidth),
                      [](M& m, float v) {
                          for (auto& b : m.stage1) b.setStereoWidthLin10(v);
                      }),
        P::floatParam(Id::Coloring, offsetof(PRESET_FLANGER, stage1.coloring),
                      [](M& m, float v) {
                          for (auto& b : m.stage1) b.setColoringLin10(v);
                      }),
        P::floatParam(Id::Mix2, offsetof(PRESET_FLANGER, stage2.mix),
                      [](M& m, float v) {
                          for (auto& b : m.stage2) b.setMixPercent(v);
                      }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool flanger<T, Q>::OnParamToCore(int id, float f, int i, bool b)
{
    CHORUS_SET& s = this->record.stage2;
    switch (id) {
    case qvFlangerId::Delay: s.delayMs = 0.39f * f; break;
    case qvFlangerId::Feedback: s.feedback = -0.85f * (0.9f * f); break;
    case qvFlangerId::Speed: s.speed = 2.71f * (0.2f * f); break;
    case qvFlangerId::Depth: s.depth = 0.67f * f; break;
    default: break;
    }
    return Frame::OnParamToCore(id, f, i, b);
}

template <typename T, int Q>
void flanger<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->rebuildAfterBlowUp([this] {
        for (auto& block : stage1) qvRebuildBlock(block);
        for (auto& block : stage2) qvRebuildBlock(block);
        outputFilter.resetHistory();
    });
    this->replayParams({qvFlangerId::Output});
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

void flanger_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<flanger>(stock); }

template class flanger<float, 0>;
template class flanger<double, 1>;
