/*
 * Widens a signal with two phaser networks held at a different fixed phase per channel, delays the
 * part below a split frequency, and mixes in a filtered reverb before the dry/wet blend. The
 * parameter rows and OnPrepare set the gains and blocks that the processing reads. processSamples
 * cuts the block into passes and chooses among three forms of the same signal path: a fused stereo
 * loop for float, a staged pass, and a plain sample loop when a network does not fit the fast
 * runs. The forms work on the same filters and delay lines, so a change to the path has to be made
 * in each of them.
 */
#include "product/modules/modulation/fx_volume.h"

#include "primitives/qelBase/qelFloatModes.h"
#include "primitives/qelFilter/qelFilterRun.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {
// Fills the five filter fields; the output gain is fixed at 0 dB for every caller.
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

// Sets both channels' enhancer delay from milliseconds. The lines must already have their length,
// since it is the upper limit here.
template <typename T, int Q>
void fx_volume<T, Q>::positionEnhancer(float ms) noexcept
{
    for (auto& line : enhancerLines) {
        // For example, 3 ms at 48000 Hz is 144 samples. The limits are tested on the float,
        // because converting a float outside the range of int is undefined; a NaN fails both tests
        // and ends up as 1.
        const float d = ms * 0.001f * this->getSampleRate();
        // Limited to 1 .. length before the conversion.
        this->moveDelay(line, d, d >= static_cast<float>(line.length) ? line.length : (d >= 1.0f ? static_cast<int>(d) : 1));
    }
}

template <typename T, int Q>
qvParamTable<fx_volume<T, Q>> fx_volume<T, Q>::paramTable()
{
    using M = fx_volume<T, Q>;
    using P = qvParams<M>;
    using Id = qvSpatialiserId;
    // The depth rows scale by 0.1 and the reverb amount by 0.01, so a full-scale 10 on a depth is
    // all wet, while 10 on the reverb amount is a share of 0.1.
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::ReverbLength, offsetof(PRESET_FX_VOLUME, reverbLength),
                      [](M& m, float v) {
                          for (auto& channel : m.ambience) channel.setLength(qvReverbLengthLaw<T>(v));
                      }),
        P::floatParam(Id::EnhancerFreq, offsetof(PRESET_FX_VOLUME, enhancerFreq),
                      [](M& m, float v) { m.enhancerSplit.setFreq(static_cast<T>(v)); }),
        P::floatParam(Id::EnhancerDelay, offsetof(PRESET_FX_VOLUME, enhancerDelay),
                      [](M& m, float v) { m.positionEnhancer(v); }).smoothed(kQvGlideMs),
        // The record keeps the dry share: 100 minus the mix.
        P::floatParam(Id::Mix, offsetof(PRESET_FX_VOLUME, dryPercent),
                      [](M& m, float dry) {
                          // The action receives the stored dry share, not the mix that was sent: a
                          // mix of 70 is stored as 30 and gives 0.3 dry and 0.7 wet.
                          m.outputDry = static_cast<T>(dry) * T(0.01);
                          m.outputWet = T(1) - m.outputDry;
                      })
            .laws([](float mix) { return 100.0f - mix; }, [](float dry) { return 100.0f - dry; }).smoothed(),
        P::floatParam(Id::Depth, offsetof(PRESET_FX_VOLUME, depth1),
                      [](M& m, float v) {
                          // Writes the network's gains directly, with dry as the complement of
                          // wet; Depth2 does the same for the second network.
                          m.stereoLows.wet = static_cast<T>(v) * T(0.1);
                          m.stereoLows.dry = T(1) - m.stereoLows.wet;
                      }).smoothed(),
        P::floatParam(Id::ReverbAmount, offsetof(PRESET_FX_VOLUME, reverbAmount),
                      [](M& m, float v) { m.ambienceMix = static_cast<T>(v) * T(0.01); }).smoothed(),
        P::floatParam(Id::FilterDb, offsetof(PRESET_FX_VOLUME, coloring1.bandGainDb),
                      [](M& m, float v) { m.stereoLows.setFilterDb(static_cast<T>(v)); }),
        P::floatParam(Id::Filter2Db, offsetof(PRESET_FX_VOLUME, coloring2.bandGainDb),
                      [](M& m, float v) { m.stereoHighs.setFilterDb(static_cast<T>(v)); }),
        P::floatParam(Id::Depth2, offsetof(PRESET_FX_VOLUME, depth2),
                      [](M& m, float v) {
                          m.stereoHighs.wet = static_cast<T>(v) * T(0.1);
                          m.stereoHighs.dry = T(1) - m.stereoHighs.wet;
                      }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool fx_volume<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    PRESET_FX_VOLUME& r = this->record;
    // The two colouring dB values belong to ids 163 and 164.
    qvTweakBoard(dialog)
        .genfilter(r.coloring1, "Stereo, Lows, coloring", &stereoLows.filter, 1, 0x2000a)
        .genfilter(r.coloring2, "Stereo, Highs, coloring", &stereoHighs.filter, 1, 0x2000a)
        .next()
        .picture("tweak_arrow_right.png")
        .next()
        .genfilter(r.ambienceColoringA, "Ambience coloring A", &ambienceFilterA, 1)
        .genfilter(r.ambienceColoringB, "Ambience coloring B", &ambienceFilterB, 1)
        .genfilter(r.ambienceColoringC, "Ambience coloring C", &ambienceFilterC, 1);
    return true;
}

// Sets up every block from the record. Lengths and rates come before the steps that rely on them,
// and the replayed rows come last.
template <typename T, int Q>
void fx_volume<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    PRESET_FX_VOLUME& r = this->record;
    // Old state is dropped before anything is configured, so the rebuilt networks receive their
    // settings from the setups below.
    this->rebuildAfterBlowUp([this] {
        qvRebuildBlock(stereoLows);
        qvRebuildBlock(stereoHighs);
        for (auto* f : {&enhancerSplit, &ambienceFilterA, &ambienceFilterB, &ambienceFilterC}) f->resetHistory();
        for (auto& channel : ambience) channel.damping.resetHistory();
    });
    const T rate = static_cast<T>(this->getSampleRate());
    // One local record serves both networks. The second setup changes only the sweep range, rate,
    // mix and filter, so feedback, stereo, sweep kind, type and feedback delay carry over from the
    // first.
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

    // set() is handed only the record, so each filter's sampleRate is assigned before it.
    ambienceFilterA.sampleRate = rate;
    ambienceFilterA.set(&r.ambienceColoringA);
    ambienceFilterB.sampleRate = rate;
    ambienceFilterB.set(&r.ambienceColoringB);
    ambienceFilterC.sampleRate = rate;
    ambienceFilterC.set(&r.ambienceColoringC);
    enhancerSplit.setupHP(rate, static_cast<T>(float(r.enhancerFreq)), T(0.5));
    for (int ch = 0; ch < 2; ++ch) {
        // A tenth of a second, 4800 samples at 48000 Hz, which caps the enhancer delay at 100 ms.
        enhancerLines[ch].setLength(static_cast<int>(rate * T(0.1)));
        // The length goes in as seconds, so 1200 ms becomes 1.2; the last argument is the channel
        // number.
        ambience[ch].setup(rate, static_cast<T>(float(r.reverbLength)) * T(0.001), static_cast<T>(ch));
    }
    // Must follow setLength, because positionEnhancer limits the delay to the line's length.
    positionEnhancer(r.enhancerDelay);
    ambienceMix = static_cast<T>(float(r.reverbAmount)) * T(0.01);
    // Mix is replayed because nothing above sets outputDry and outputWet. Replaying ReverbLength
    // after the ambience setup applies the row's length law to both channels.
    this->replayParams({qvSpatialiserId::ReverbLength, qvSpatialiserId::Mix});
}

// The sample-by-sample form, used when a network does not fit qelPhaserAtRun. It shows the signal
// path in its simplest order.
template <typename T, int Q>
void fx_volume<T, Q>::processPlain(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    this->runChannels(channels, count, channelCount, [this](T x, int ch) {
        const T phase = static_cast<T>(kFixedPhase[ch]);
        // The networks run in series: the second takes the first one's output, both at the
        // channel's fixed phase.
        const T h = stereoLows.inline_process_at(x, ch, phase);
        const T a = stereoHighs.inline_process_at(h, ch, phase);
        const T upper = enhancerSplit.inline_process_2nd_denorm(a, ch);
        // The low band is whatever the high pass leaves over, so the two bands add up to the input
        // of the split. Only the low band is delayed.
        T b = upper + enhancerLines[ch].inline_process(a - upper);
        // At a mix of exactly 0 the reverb and its three filters are not run, so their state
        // stands still until the mix is raised.
        if (ambienceMix != T(0)) {
            T v = ambience[ch].inline_process(b);
            v = ambienceFilterA.inline_process_2nd_denorm(v, ch);
            v = ambienceFilterB.inline_process_2nd_denorm(v, ch);
            v = ambienceFilterC.inline_process_2nd_denorm(v, ch);
            // A crossfade, not an addition: at 0.07 the direct part is scaled by 0.93.
            b = b * (T(1) - ambienceMix) + v * ambienceMix;
        }
        // The dry part is the untouched input x, taken from before both networks.
        return x * outputDry + b * outputWet;
    });
}

namespace {
// Overloads on the channel argument let one loop body handle a single channel or a pair; putLanes
// is the writing counterpart.
template <typename T>
inline T laneAt(T* const* data, int i, int c) noexcept { return data[c][i]; }
template <typename T>
inline qelPair<T> laneAt(T* const* data, int i, qelBoth) noexcept { return qelPair<T>(data[0][i], data[1][i]); }
template <typename T>
inline void putLanes(T* const* data, int i, int c, T y) noexcept { data[c][i] = y; }
template <typename T>
inline void putLanes(T* const* data, int i, qelBoth, qelPair<T> y) noexcept
{
    data[0][i] = y.lane(0);
    data[1][i] = y.lane(1);
}
// The loop bounds for the same argument: an int c covers only c, qelBoth covers 0 and 1.
inline int firstOf(int c) noexcept { return c; }
inline int firstOf(qelBoth) noexcept { return 0; }
inline int endOf(int c) noexcept { return c + 1; }
inline int endOf(qelBoth) noexcept { return 2; }

// The ambience network over a pass: when the pass is shorter than its combs'
// delays, their outputs are read from what they hold, wide, before the pass's
// damped inputs go in (the same values as its block form).
template <typename T, int Q>
void runAmbience(qelcReverbchannel<T, Q>& network, const T* in, T* out, int n) noexcept
{
    constexpr int kCombs = 4, kAllpasses = 2;
    // If the pass is too long for reading ahead, a comb would need inputs from this same pass, so
    // the block form runs instead.
    if (!network.linesAheadFit(kCombs, n)) {
        network.processBlock(in, out, n);
        return;
    }
    // Holds kBlock samples, so n must not be larger than that.
    T damped[qelcReverbchannel<T, Q>::kBlock];
    {
        qelFilterRun<T, Q, int> damping(network.damping, 0);
        for (int i = 0; i < n; ++i) damped[i] = damping.step2nd(in[i]);
    }
    // The outputs are read before feedCombs stores the new inputs; the reverse order could
    // overwrite samples that are still to be read.
    network.linesAhead(out, kCombs, kAllpasses, n);
    network.feedCombs(damped, kCombs, n);
}
}  // namespace

// A float stereo pass in one loop: both networks of both channels in one
// register (qelPhaserSeriesQuad), and a frame behind them the split, the
// ambience's damping and colouring, the mix and the checked store. The
// enhancer lines and the ambience's combs are read ahead (their outputs need
// none of the pass's inputs) and take the pass's inputs after the loop. For
// passes that fitsFused; the values of runPass.
template <typename T, int Q>
bool fx_volume<T, Q>::fitsFused(int n) const noexcept
{
    // The fused loop exists only for float, and it reads sample 0 unconditionally, so an empty
    // pass is refused. The double instantiation therefore takes runPass for its stereo passes.
    if (!std::is_same<T, float>::value || n < 1) return false;
    for (int c = 0; c < 2; ++c) {
        // Each line's room has to cover the whole pass, because all n outputs are read before any
        // of the n inputs is written.
        if (enhancerLines[c].blockRoom() < n) return false;
        // The combs matter only while the ambience is mixed in; with the mix at 0 they are neither
        // read nor fed.
        if (ambienceMix != T(0) && !ambience[c].linesAheadFit(4, n)) return false;
    }
    return true;
}

template <typename T, int Q>
bool fx_volume<T, Q>::runPassFused(T* const* data, int n) noexcept
{
    bool blownUp = false;
    if constexpr (std::is_same<T, float>::value) {
        using V = qelPair<T>;
        const bool ambient = ambienceMix != T(0);
        // Sized for a full pass, so n must not exceed kPass.
        T lineOut[2][kPass], lows[2][kPass], damped[2][kPass], v[2][kPass];
        for (int c = 0; c < 2; ++c) {
            // Fetches the pass's delayed lows and ambience outputs up front, which lets the loop
            // below treat them as plain arrays.
            enhancerLines[c].readAhead(lineOut[c], n);
            if (ambient) ambience[c].linesAhead(v[c], 4, 2, n);
        }
        {
            const float phases[2] = {kFixedPhase[0], kFixedPhase[1]};
            qelPhaserSeriesQuad networks(stereoLows, stereoHighs, phases);
            qelFilterRun<T, Q, qelBoth> split(enhancerSplit, qelBoth()), colourA(ambienceFilterA, qelBoth()),
                colourB(ambienceFilterB, qelBoth()), colourC(ambienceFilterC, qelBoth());
            // Each network's damping runs on its own channel 0.
            qelFilterRun<T, Q, int> dampingL(ambience[0].damping, 0), dampingR(ambience[1].damping, 0);
            const T keep = T(1) - ambienceMix;
            // Finishes sample j once the networks' output a for it is known. It repeats the steps
            // of processPlain, but takes the delayed signals from the arrays and saves the new
            // line inputs for later.
            const auto frame = [&](int j, V a) __attribute__((always_inline)) {
                const V u = split.step2ndRare(a);
                const V low = a - u;
                lows[0][j] = low.lane(0);
                lows[1][j] = low.lane(1);
                V b = u + V(lineOut[0][j], lineOut[1][j]);
                if (ambient) {
                    // The combs' input is taken from b before the ambience is mixed into it, as in
                    // the plain form.
                    damped[0][j] = dampingL.step2nd(b.lane(0));
                    damped[1][j] = dampingR.step2nd(b.lane(1));
                    const V w = colourC.step2ndRare(colourB.step2ndRare(colourA.step2ndRare(V(v[0][j], v[1][j]))));
                    b = b * keep + w * ambienceMix;
                }
                // data still holds the dry input of sample j at this point; the store that follows
                // overwrites it.
                const V y = V(data[0][j], data[1][j]) * outputDry + b * outputWet;
                putLanes(data, j, qelBoth(), qvCheckedOutput(y, blownUp));
            };
            // The networks answer one sample late: next() takes sample i and returns the result
            // for i - 1, and finish() returns the last one. With n = 3 the frames come out as 0
            // and 1 in the loop and 2 at the end; with n = 1 only finish() delivers. Sample i is
            // read before frame i - 1 is stored, so working in place is possible.
            networks.begin(V(data[0][0], data[1][0]).v);
            for (int i = 1; i < n; ++i) frame(i - 1, V(networks.next(V(data[0][i], data[1][i]).v)));
            frame(n - 1, V(networks.finish()));
        }
        // Completes the read-ahead from the top of the function: the lines now take the inputs
        // collected in the loop. Without this step the next pass would read stale samples.
        for (int c = 0; c < 2; ++c) {
            enhancerLines[c].writeBlock(lows[c], n);
            if (ambient) ambience[c].feedCombs(damped[c], 4, n);
        }
    } else {
        (void)data;
        (void)n;
    }
    return blownUp;
}

// One pass of at most kPass samples: the two networks and the enhancer's
// split side by side, then each channel's enhancer line and ambience over the
// pass, then the ambience's colouring, the mix and the checked store.
template <typename T, int Q>
template <typename C>
bool fx_volume<T, Q>::runPass(T* const* data, int n, C channels) noexcept
{
    using V = qelLane<T, C>;
    T phases[2] = {static_cast<T>(kFixedPhase[0]), static_cast<T>(kFixedPhase[1])};
    // The scratch arrays hold one pass per channel, and a single-channel run uses only its own
    // row.
    T upper[2][kPass], lows[2][kPass], wide[2][kPass];
    {
        qelPhaserAtRun<T, Q, C> networkLows(stereoLows, channels, phases), networkHighs(stereoHighs, channels, phases);
        qelFilterRun<T, Q, C> split(enhancerSplit, channels);
        for (int i = 0; i < n; ++i) {
            // Same series order as the plain form, lows network first. data is only read here and
            // stays dry until the store.
            const V a = networkHighs.step(networkLows.step(laneAt(data, i, channels)));
            const V u = split.step2ndRare(a);
            T* const up[2] = {upper[0], upper[1]};
            T* const low[2] = {lows[0], lows[1]};
            putLanes(up, i, channels, u);
            putLanes(low, i, channels, a - u);
        }
    }
    // The enhancer line and the ambience are separate objects per channel, so this part runs one
    // channel at a time even for a stereo pass.
    for (int c = firstOf(channels); c < endOf(channels); ++c) {
        enhancerLines[c].processBlock(lows[c], wide[c], n);
        // wide now holds the delayed lows plus the undelayed upper band, which is the signal b of
        // the plain form.
        for (int i = 0; i < n; ++i) wide[c][i] = upper[c][i] + wide[c][i];
        // lows is reused as the ambience output, since the enhancer line has already taken its
        // contents.
        if (ambienceMix != T(0)) runAmbience(ambience[c], wide[c], lows[c], n);
    }
    T* const b[2] = {wide[0], wide[1]};
    // Holds ambience only if runAmbience ran above; the branch without ambience does not read it.
    T* const v[2] = {lows[0], lows[1]};
    bool blownUp = false;
    // The final blend, check and store are shared by both branches; mixed(i) supplies the wet
    // signal for sample i.
    const auto store = [&](auto&& mixed) {
        for (int i = 0; i < n; ++i) {
            const V y = laneAt(data, i, channels) * outputDry + mixed(i) * outputWet;
            putLanes(data, i, channels, qvCheckedOutput(y, blownUp));
        }
    };
    if (ambienceMix != T(0)) {
        qelFilterRun<T, Q, C> colourA(ambienceFilterA, channels), colourB(ambienceFilterB, channels),
            colourC(ambienceFilterC, channels);
        const T keep = T(1) - ambienceMix;
        store([&](int i) {
            const V a = colourC.step2ndRare(colourB.step2ndRare(colourA.step2ndRare(laneAt(v, i, channels))));
            return laneAt(b, i, channels) * keep + a * ambienceMix;
        });
    } else {
        store([&](int i) { return laneAt(b, i, channels); });
    }
    return blownUp;
}

template <typename T, int Q>
void fx_volume<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    // Low resonant sections: their silence decays to exact zeros only with
    // gradual underflow (qelAudioFloatModes).
    const qelAudioFloatModes gradualUnderflow(false);
    if (channels == nullptr) return;
    // Both networks have to fit the fast run; if either does not, the whole block goes through
    // processPlain.
    if (!qelPhaserAtRun<T, Q, int>::fits(stereoLows) || !qelPhaserAtRun<T, Q, int>::fits(stereoHighs)) {
        processPlain(channels, count, channelCount);
        return;
    }
    // A channel beyond channelCount gets a null pointer, and null channels are skipped below.
    T* data[2] = {channelCount > 0 ? channels[0].getData() : nullptr, channelCount > 1 ? channels[1].getData() : nullptr};
    bool blownUp = false;
    for (int start = 0; start < count; start += kPass) {
        const int n = std::min(kPass, count - start);
        T* const pass[2] = {data[0] != nullptr ? data[0] + start : nullptr, data[1] != nullptr ? data[1] + start : nullptr};
        if (pass[0] != nullptr && pass[1] != nullptr) {
            // fitsFused is asked per pass, since the answer depends on n and on the current delay
            // lengths. Either form leaves the lines ready for the other, so they can alternate
            // within a block.
            blownUp |= fitsFused(n) ? runPassFused(pass, n) : runPass(pass, n, qelBoth());
        } else {
            for (int c = 0; c < 2; ++c)
                if (pass[c] != nullptr) blownUp |= runPass(pass, n, c);
        }
    }
    // Passes only collect the flag; the report is made once, after the whole block is written.
    if (blownUp) this->reportBlownUp();
}

void fx_volume_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<fx_volume>(stock); }

// The header leaves the bodies to these two lines, so a further T and Q pair has to be added here
// as well.
template class fx_volume<float, 0>;
template class fx_volume<double, 1>;
