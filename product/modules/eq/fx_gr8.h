// Eight-band graphic equaliser: fixed bands always in series and always second
// order. A band's slider gain is scaled by its boost factor (0 dB and above) or
// its cut factor (below) before the filter sees it; frequency, Q, type and
// output gain belong to the filter editor.
#pragma once

#include "primitives/qelBase/qelFloatModes.h"
#include "product/modules/eq/qvParametricEq.h"

#pragma pack(push, 1)
struct PRESET_FX_GR8 {
    GENFILTER_SET band[8];
    float32le boost[8];    // factor of a band gain of 0 dB or more
    float32le cut[8];      // factor of a negative band gain
    int32le reserved[16];  // never read

    PRESET_FX_GR8() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_FX_GR8) == 416, "the fx_gr8 record is 416 bytes");
static_assert(offsetof(PRESET_FX_GR8, boost) == 288 && offsetof(PRESET_FX_GR8, cut) == 320);
static_assert(offsetof(PRESET_FX_GR8, reserved) == 352);

void qvGraphicEqFactorySettings(PRESET_FX_GR8& record);

template <typename T, int Q>
class fx_gr8 : public qvModuleFrame<fx_gr8<T, Q>, T, Q, PRESET_FX_GR8> {
public:
    using Frame = qvModuleFrame<fx_gr8<T, Q>, T, Q, PRESET_FX_GR8>;
    static constexpr qvModuleSpec<PRESET_FX_GR8> kSpec{"fx_gr8", kQvCategoryEffects, kQvCategoryEffects, 2,
                                                       &qvGraphicEqFactorySettings};
    using Frame::Frame;

    // Band gains are written (scaled into the blocks); frequencies only read.
    static qvParamTable<fx_gr8> paramTable();
    void OnPrepare() override;
    // audio thread
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        if (channels == nullptr || count < 1 || channelCount < 1) return;
        // Low resonant sections: their silence decays to exact zeros only with
        // gradual underflow (qelAudioFloatModes).
        const qelAudioFloatModes gradualUnderflow(false);
        T* data[2] = {channels[0].getData(), channelCount > 1 ? channels[1].getData() : nullptr};
        chain.process(data, count, std::min(channelCount, 2));
    }
    // The filter editor of band 0 to 7: the band's record and its live block,
    // the band gain greyed out and marked as driven from outside. Each change
    // runs under the engine's lock and keeps the block's scaled gain.
    void setupTweakableItem(TweakModuleGenfilter* editor, int band) override;
    using Frame::setupTweakableItem;

    // After band (0 to 7)'s record changed outside the parameter path: the
    // block takes frequency, Q, output gain and type from it under the
    // engine's lock, keeping its scaled gain. Other bands do nothing.
    void applyBandRecord(int band);
    // The band's stored gain, scaled by its boost or cut factor, into its block.
    void applyGain(int band);

    qelEqBandChain<T, Q, 8> chain;
};

void fx_gr8_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class fx_gr8<float, 0>;
extern template class fx_gr8<double, 1>;
