/*
 * Runs a chorus as two blocks, one for each channel, that share one settings record. OnPrepare
 * sets both up from that record at the current sample rate, and processSamples then sends each
 * sample through the block of its channel. In between, the rows of paramTable pass control changes
 * to both blocks, so the channels stay matched. The tweak list is the exception: it hands the
 * editor the filters of block 0 alone.
 */
#include "product/modules/modulation/chorus.h"

#include "primitives/qelBase/qelFloatModes.h"

namespace {
// The two decibel values sit on either side of q, and all four numbers are floats, so arguments in
// the wrong order still compile.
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
qvParamTable<chorus<T, Q>> chorus<T, Q>::paramTable()
{
    using M = chorus<T, Q>;
    using P = qvParams<M>;
    using Id = qvChorusId;
    // Every row changes both blocks at once, block 0 then block 1.
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Delay, offsetof(PRESET_CHORUS, chorus.delayMs),
                      [](M& m, float v) {
                          // The setter takes the rate along with the time because a delay in
                          // milliseconds has no fixed length in samples: 20 ms is 882 samples at
                          // 44100 Hz and 960 at 48000 Hz.
                          for (auto& b : m.blocks) b.setDelayMs(v, m.getSampleRate());
                      }).smoothed(kQvGlideMs),
        P::floatParam(Id::Mix, offsetof(PRESET_CHORUS, chorus.mix),
                      [](M& m, float v) {
                          for (auto& b : m.blocks) b.setMixPercent(v);
                      }).smoothed(),
        P::floatParam(Id::Feedback, offsetof(PRESET_CHORUS, chorus.feedback),
                      [](M& m, float v) {
                          for (auto& b : m.blocks) b.setFeedbackLin10(v);
                      }).smoothed(),
        P::floatParam(Id::Speed, offsetof(PRESET_CHORUS, chorus.speed),
                      [](M& m, float v) {
                          for (auto& b : m.blocks) b.setSpeed(v);
                      }),
        P::floatParam(Id::Depth, offsetof(PRESET_CHORUS, chorus.depth),
                      [](M& m, float v) {
                          for (auto& b : m.blocks) b.setDepthLin10(v);
                      }).smoothed(kQvSmoothMs, kQvTableStep),
        P::floatParam(Id::Width, offsetof(PRESET_CHORUS, chorus.stereoWidth),
                      [](M& m, float v) {
                          for (auto& b : m.blocks) b.setStereoWidthLin10(v);
                      }).smoothed(),
        P::floatParam(Id::Coloring, offsetof(PRESET_CHORUS, chorus.coloring),
                      [](M& m, float v) {
                          for (auto& b : m.blocks) b.setColoringLin10(v);
                      }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void chorus<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // Comes before the setup loop, so that a block rebuilt here still gets its rate and settings
    // below.
    this->rebuildAfterBlowUp([this] {
        for (auto& block : blocks) qvRebuildBlock(block);
    });
    const float rate = this->getSampleRate();
    for (int k = 0; k < 2; ++k) blocks[k].setup(rate, &this->record.chorus, k);
}

template <typename T, int Q>
void chorus<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // Low resonant sections: their silence decays to exact zeros only with
    // gradual underflow (qelAudioFloatModes).
    const qelAudioFloatModes gradualUnderflow(false);
    // The channel number indexes blocks directly, so c has to be 0 or 1, the two that OnPrepare
    // sets up. The float mode above is a named local so that it lasts through this call.
    this->runChannels(channels, count, channelCount, [this](T x, int c) { return blocks[c].inline_process_filters(x); });
}

// The editor redesigns block 0's filters as it goes; block 1 takes the edit at the next prepare.
template <typename T, int Q>
bool chorus<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    // A reference, since the board passes on the addresses of these filter records: edits must
    // land in the module's own record, which the next prepare reads.
    CHORUS_SET& r = this->record.chorus;
    qvTweakBoard(dialog)
        .genfilter(r.filter1, "Filter coloring 1", &blocks[0].filter1, 1)
        .genfilter(r.filter2, "Filter coloring 2", &blocks[0].filter2, 1)
        .genfilter(r.filter3, "Filter coloring 3", &blocks[0].filter3, 1);
    return true;
}

void chorus_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<chorus>(stock); }

template class chorus<float, 0>;
template class chorus<double, 1>;
