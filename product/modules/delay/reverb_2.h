// Algorithmic reverb: per channel a pre-delay, a slowly modulated reverb
// network (damping, vibrato, six combs, three diffusion lines), three
// character filters and a damping low pass, mixed with the input.
#pragma once

#include "primitives/qelDelay/qelDelayline.h"
#include "primitives/qelDelay/qelReverbchannel.h"
#include "product/modules/frame/qvEffectLoop.h"

#include <memory>

#pragma pack(push, 1)
struct PRESET_REVERB_2 {
    float32le reverbLength;  // 0..3000 (id 24)
    float32le reverbAmount;  // percent (id 162)
    float32le preDelayMs;    // id 140
    GENFILTER_SET character1;
    GENFILTER_SET character2;
    GENFILTER_SET character3;
    float32le modulationDepth;  // id 144
    float32le damping;          // 0..10 (id 168)
    int32le reserved[8];

    PRESET_REVERB_2() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_REVERB_2) == 160, "the reverb record is 160 bytes");
static_assert(offsetof(PRESET_REVERB_2, character1) == 12);
static_assert(offsetof(PRESET_REVERB_2, modulationDepth) == 120);
static_assert(offsetof(PRESET_REVERB_2, reserved) == 128);

void qvReverb2FactorySettings(PRESET_REVERB_2& record);

// Longest pre-delay or echo a record may ask for; the lines are allocated for it.
constexpr float kQvMaxReverbDelayMs = 2000.0f;

// Parameter ids of the algorithmic reverb.
struct qvReverbId {
    static constexpr const qvParamFacts& Length = kQvParamReverbLength;
    static constexpr const qvParamFacts& PreDelay = kQvParamDelay;
    static constexpr const qvParamFacts& Modulation = kQvParamDepth;
    static constexpr const qvParamFacts& Amount = kQvParamReverbAmount;
    static constexpr const qvParamFacts& Damping = kQvParamThreshold1;
};

// The frame of the reverbs with three character filters (the record's
// character1..3 and the module's characterFilter1..3): the circuit board (the
// network, then the three filters) and the filter editor's binding of the
// panel's character buttons, index 0 to 2.
template <typename M, typename T, int Q, typename R>
class qvReverbFrame : public qvEffectFrame<M, T, Q, R> {
public:
    using qvEffectFrame<M, T, Q, R>::qvEffectFrame;
    using qvEffectFrame<M, T, Q, R>::setupTweakableItem;

    bool setupTweakableList(qelTweakSink* dialog) override
    {
        M& m = static_cast<M&>(*this);
        R& r = this->record;
        qvTweakBoard(dialog)
            .next()
            .picture("tweak_taps.png", "Allpass taps")
            .picture("tweak_taps.png", "Comb taps")
            .next()
            .picture("tweak_arrow_right.png", "")
            .next()
            .genfilter(r.character1, "Character 1 control", &m.characterFilter1, 1)
            .genfilter(r.character2, "Character 2 control", &m.characterFilter2, 1)
            .genfilter(r.character3, "Character 3 control", &m.characterFilter3, 1);
        return true;
    }

    void setupTweakableItem(TweakModuleGenfilter* editor, int index) override
    {
        M& m = static_cast<M&>(*this);
        R& r = this->record;
        GENFILTER_SET* const sets[] = {&r.character1, &r.character2, &r.character3};
        qelcGenfilter<T, Q>* const blocks[] = {&m.characterFilter1, &m.characterFilter2, &m.characterFilter3};
        if (index >= 0 && index < 3) this->bindGenfilter(editor, *sets[index], blocks[index], 1, 0);
    }
};

// x[i] = qvCheckedOutput(x[i] * dry + c[i] * wet) over a block, in whole
// registers: a sample out of range leaves as 0 and sets blownUp. audio thread
inline qelPairF qvCheckedOutputs(qelPairF y, bool& blownUp) noexcept
{
    int inside = 0;
    const qelPairF z = qelFlushWithin(y, 1e9f, inside);
    if (inside != 0xf) blownUp = true;
    return z;
}
inline qelPairD qvCheckedOutputs(qelPairD y, bool& blownUp) noexcept
{
    int inside = 0;
    const qelPairD z = qelFlushWithin(y, 1e9, inside);
    if (inside != 0x3) blownUp = true;
    return z;
}
template <typename T>
void qvReverbMix(T* x, const T* c, T dry, T wet, int n, bool& blownUp) noexcept
{
    qelWideLoop<T>(n, [&](int i, auto lanes) {
        const auto y = qelWideLoad(x + i, lanes) * dry + qelWideLoad(c + i, lanes) * wet;
        if constexpr (std::is_same<std::decay_t<decltype(y)>, T>::value)
            x[i] = qvCheckedOutput(y, blownUp);
        else
            qelWideStore(x + i, qvCheckedOutputs(y, blownUp));
    });
}

template <typename T, int Q>
class reverb_2 : public qvReverbFrame<reverb_2<T, Q>, T, Q, PRESET_REVERB_2> {
public:
    using Frame = qvReverbFrame<reverb_2<T, Q>, T, Q, PRESET_REVERB_2>;
    static constexpr qvModuleSpec<PRESET_REVERB_2> kSpec{"reverb_2", kQvCategoryEffects, kQvCategoryEffects, 2,
                                                         &qvReverb2FactorySettings};
    using Frame::Frame;
    using Frame::setupTweakableItem;
    static qvParamTable<reverb_2> paramTable();

    void OnPrepare() override;
    void OnUnprepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;

    std::unique_ptr<qelcDelayline<T, Q>> preDelayLines[2];
    qelcReverbchannel<T, Q> reverbChannels[2];
    qelcGenfilter<T, Q> characterFilter1;
    qelcGenfilter<T, Q> characterFilter2;
    qelcGenfilter<T, Q> characterFilter3;
    qelcGenfilter<T, Q> dampingFilter;
    T wetGain = 0;
    T dryGain = 1;
};

void reverb_2_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class reverb_2<float, 0>;
extern template class reverb_2<double, 1>;
