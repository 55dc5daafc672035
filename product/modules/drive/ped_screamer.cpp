#include "product/modules/drive/ped_screamer.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelFilter/qelFilterRun.h"
#include "product/modules/frame/qvCheckedStore.h"

#include <cmath>

namespace {
// Tone shelf over the knob's taper position, falling from 1 to 0.
const iARRAY toneFreq[] = {{1.0f, 3200.0f}, {0.95f, 700.0f}, {0.9f, 387.0f}, {0.8f, 224.0f},
                           {0.65f, 80.0f},  {0.5f, 36.0f},   {0.35f, 80.0f}, {0.2f, 224.0f},
                           {0.1f, 387.0f},  {0.05f, 700.0f}, {0.0f, 3200.0f}};
const iARRAY toneDb[] = {{1.0f, 14.0f},  {0.95f, 5.0f},   {0.9f, 3.0f},   {0.8f, 1.4f},
                         {0.65f, 0.25f}, {0.5f, 0.0f},    {0.35f, -0.25f}, {0.2f, -1.4f},
                         {0.1f, -3.0f},  {0.05f, -5.0f},  {0.0f, -14.0f}};
constexpr int kTonePoints = 11;
constexpr int kSilicon = 1;
constexpr int kGermanium = 2;
}  // namespace

void qvScreamerFactorySettings(PRESET_PED_SCREAMER& r)
{
    r.drive = 2.0f;
    r.tone = 5.0f;
    r.volumeDb = 0.0f;
    r.germanium = false;
    r.mixPercent = 100.0f;
    r.bassDb = 0.0f;
    r.midDb = 0.0f;
}

qvScreamerShelf qvScreamerTone(float knob)
{
    const float t = 0.1f * knob - 0.5f;
    const float s = t > 0.0f ? 1.0f : -1.0f;
    const float u = 2.0f * std::abs(t);
    // Logarithmic taper outward from the centre, most of the change near 5.
    const float p = static_cast<float>(0.5 + s * 0.5 * std::log(1.0 + 1000.0 * u) / std::log(1001.0));
    return {getInterArray(toneFreq, kTonePoints, p), getInterArray(toneDb, kTonePoints, p)};
}

template <typename T, int P>
void qvScreamerChain<T, P>::setDiodes(bool germanium)
{
    DIODE_SET set;
    qelcDiode<T, P>::loadTemplate(germanium ? kGermanium : kSilicon, set);
    diode.setup(T(44100), &set, true);
}

template <typename T, int P>
void qvScreamerChain<T, P>::designFilters(T rate)
{
    inputHighPass.setupHP(rate, T(720.484), T(0.5));
    opampLowPass.setupLP(rate, T(723.431), T(0.5));
    toneShelf.setSamplerate(rate);
    toneShelf.setType(QEL_GF_HS);
    bassShelf.setupLS(rate, T(190), T(0), T(0.5));
    midPeak.setupEQ(rate, T(450), T(0), T(0.5));
}

template <typename T, int P>
void qvScreamerChain<T, P>::setTone(float knob)
{
    const qvScreamerShelf shelf = qvScreamerTone(knob);
    toneShelf.setFreq(T(shelf.hz));
    toneShelf.setDB(T(shelf.dB));
}

namespace {
// Sections that are the identity in exact arithmetic (a shelf or peak at 0 dB
// with unit gain): y = x whatever the memories hold, once they agree.
template <typename T, int P>
bool firstOrderIdentity(const qelcGenfilter<T, P>& f)
{
    return f.fb0 == T(1) && f.fb1 == -f.fa1;
}
template <typename T, int P>
bool secondOrderIdentity(const qelcGenfilter<T, P>& f)
{
    return f.nb0 == T(1) && f.nb1 == f.na1 && f.nb2 == f.na2;
}

// The two latest inputs of a section that is passed by: they become its
// memories (outputs equal inputs) when it runs again.
template <typename V>
struct qvPassedBy {
    V last, before;
    void step(V x) noexcept
    {
        before = last;
        last = x;
    }
};

enum : int { kSkipTone = 1, kSkipBass = 2, kSkipMid = 4 };
}  // namespace

// Stage by stage over chunks of the block: the high pass, the clipper over the
// whole chunk, the tone filters and mix, the checked store. The high pass of
// the next chunk runs in the tone filters' loop, so that its recursion overlaps
// theirs. The tone, bass and mid sections are passed by while they are exact
// identities (the knobs' neutral settings). Two channels run in lockstep,
// interleaved in the chunk buffers.
template <typename T, int P>
template <int Skip, typename C>
void qvScreamerChain<T, P>::runWith(T* left, T* right, int count, C c) noexcept
{
    using V = qelLane<T, C>;
    constexpr int lanes = std::is_same<C, qelBoth>::value ? 2 : 1;
    const auto input = [left, right](int i) {
        if constexpr (lanes == 2) return V(left[i], right[i]); else return left[i];
    };
    qelFilterRun<T, P, C> highPass(inputHighPass, c), lowPass(opampLowPass, c);
    qelFilterRun<T, P, C> tone(toneShelf, c, !(Skip & kSkipTone)), bass(bassShelf, c, !(Skip & kSkipBass)),
        mid(midPeak, c, !(Skip & kSkipMid));
    qvPassedBy<V> toneIn{qelGet(toneShelf.x1, c), qelGet(toneShelf.x2, c)};
    qvPassedBy<V> bassIn{qelGet(bassShelf.x1, c), qelGet(bassShelf.x2, c)};
    qvPassedBy<V> midIn{qelGet(midPeak.x1, c), qelGet(midPeak.x2, c)};
    const T gain = driveGain;
    // The dry path is the input raised by 10, not 1.
    const T dryGain = dry * T(10) * outputGain, wetGain = wet * outputGain;
    // The high pass of chunk k fills buffers k % 2.
    const auto highPassStep = [&](int frame, int slot, int i) {
        const V a = input(frame);
        qelStoreLanes<C>(dryPart[slot] + lanes * i, a);
        qelStoreLanes<C>(work[slot] + lanes * i, highPass.step1st(gain * a));
    };
    int n = std::min(count, kChunk);
    for (int i = 0; i < n; ++i) highPassStep(i, 0, i);
    for (int done = 0, slot = 0; done < count; slot ^= 1) {
        T* const w = work[slot];
        const T* const d = dryPart[slot];
        diode.processAdd(w, d, w, lanes * n);
        const int next = done + n;
        const int m = std::min(count - next, kChunk);
        for (int i = 0; i < n; ++i) {
            V y = lowPass.step1st(qelLoadLanes<C>(w + lanes * i));
            if constexpr ((Skip & kSkipTone) != 0) toneIn.step(y); else y = tone.step1st(y);
            if constexpr ((Skip & kSkipBass) != 0) bassIn.step(y); else y = bass.step1st(y);
            if constexpr ((Skip & kSkipMid) != 0) midIn.step(y); else y = mid.step2ndShortLoop(y);
            qelStoreLanes<C>(w + lanes * i, qelLoadLanes<C>(d + lanes * i) * dryGain + y * wetGain);
            if (i < m) highPassStep(next + i, slot ^ 1, i);
        }
        for (int i = n; i < m; ++i) highPassStep(next + i, slot ^ 1, i);
        qvCheckedStore(w, left + done, lanes == 2 ? right + done : nullptr, n, nonFiniteOutput);
        done = next;
        n = m;
    }
    const auto passedBy = [c](qelcGenfilter<T, P>& f, const qvPassedBy<V>& in) {
        qelPut(f.x1, c, in.last);
        qelPut(f.y1, c, in.last);
        qelPut(f.x2, c, in.before);
        qelPut(f.y2, c, in.before);
    };
    if constexpr ((Skip & kSkipTone) != 0) passedBy(toneShelf, toneIn);
    if constexpr ((Skip & kSkipBass) != 0) passedBy(bassShelf, bassIn);
    if constexpr ((Skip & kSkipMid) != 0) passedBy(midPeak, midIn);
}

template <typename T, int P>
template <typename C>
void qvScreamerChain<T, P>::run(T* left, T* right, int count, C c) noexcept
{
    const int skip = (firstOrderIdentity(toneShelf) ? kSkipTone : 0) | (firstOrderIdentity(bassShelf) ? kSkipBass : 0) |
                     (secondOrderIdentity(midPeak) ? kSkipMid : 0);
    switch (skip) {
    case 0: return runWith<0>(left, right, count, c);
    case 1: return runWith<1>(left, right, count, c);
    case 2: return runWith<2>(left, right, count, c);
    case 3: return runWith<3>(left, right, count, c);
    case 4: return runWith<4>(left, right, count, c);
    case 5: return runWith<5>(left, right, count, c);
    case 6: return runWith<6>(left, right, count, c);
    default: return runWith<7>(left, right, count, c);
    }
}

template <typename T, int P>
void qvScreamerChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channelCount <= 0) return;
    if (channelCount == 1)
        run(channels[0].getData(), nullptr, count, 0);
    else
        run(channels[0].getData(), channels[1].getData(), count, qelBoth());
}

template <typename T, int Q>
void ped_screamer<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    auto& chain = this->chain;
    this->rebuildIfBlownUp(chain.nonFiniteOutput, [&chain] { chain.rebuild(); });
    chain.setDiodes(this->record.germanium.raw() == kQvOn);
    this->replayParams({kQvIdScreamerDrive});
    chain.designFilters(this->rate());
    this->replayParams({kQvIdScreamerTone, kQvIdDryWetMix, kQvIdBandDb1, kQvIdBandDb2});
}

namespace {
// Bass and mid knobs 0..10 are stored as -8..+8 dB.
float knobToDb(float knob) { return knob * 1.6f - 8.0f; }
float dbToKnob(float dB) { return (dB + 8.0f) / 1.6f; }
}  // namespace

template <typename T, int Q>
qvParamTable<ped_screamer<T, Q>> ped_screamer<T, Q>::paramTable()
{
    using M = ped_screamer<T, Q>;
    using R = PRESET_PED_SCREAMER;
    using P = qvParams<M>;
    static const qvParamRow<M> rows[] = {
        // The drive law moves the output level too.
        P::floatParam({kQvIdScreamerDrive, kQvIdPedalGain}, offsetof(R, drive),
                      [](M& m, float v) {
                          m.chain.setDrive(v);
                          // The volume row's action, without a second write.
                          m.chain.setOutput(static_cast<float>(m.record.volumeDb), m.record.drive);
                      }).smoothed(),
        P::floatParam({kQvIdScreamerTone, kQvIdPedalTone}, offsetof(R, tone), [](M& m, float v) { m.chain.setTone(v); }),
        P::floatParam({kQvIdScreamerVolume, kQvIdPedalVolume}, offsetof(R, volumeDb),
                      [](M& m, float v) { m.chain.setOutput(v, m.record.drive); }).smoothed(),
        P::switchParam(kQvIdGermanium, offsetof(R, germanium), [](M& m, bool on) { m.chain.setDiodes(on); }),
        P::floatParam({kQvIdDryWetMix, kQvIdPedalMix}, offsetof(R, mixPercent), [](M& m, float v) { m.chain.setMix(v); }).smoothed(),
        // The dB ids share their words with the knobs: the same -8..+8 dB.
        P::floatParam(kQvIdBandDb1, offsetof(R, bassDb), [](M& m, float dB) { m.chain.bassShelf.setDB(T(dB)); })
            .range(-8, 8),
        P::floatParam(kQvIdPedalBass, offsetof(R, bassDb), [](M& m, float dB) { m.chain.bassShelf.setDB(T(dB)); })
            .laws(&knobToDb, &dbToKnob),
        P::floatParam(kQvIdBandDb2, offsetof(R, midDb), [](M& m, float dB) { m.chain.midPeak.setDB(T(dB)); })
            .range(-8, 8),
        P::floatParam(kQvIdPedalMid, offsetof(R, midDb), [](M& m, float dB) { m.chain.midPeak.setDB(T(dB)); })
            .laws(&knobToDb, &dbToKnob),
    };
    return qvParamTable<M>(rows);
}

void ped_screamer_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<ped_screamer>(stock);
}

template class qvScreamerChain<float, 0>;
template class qvScreamerChain<double, 1>;
template class ped_screamer<float, 0>;
template class ped_screamer<double, 1>;
