// The parametric equalisers (eight bands: eq8, three bands: fx_01): bands in
// series, each switched on or off on its own, run as second- or first-order
// sections. They differ only in their band count, the spare words after the
// bands, the first band's default frequency and the code their shelves reach
// the filter block with.
#pragma once

#include "product/modules/frame/qvAmpFrame.h"

#include "primitives/qelFilter/qelEqBands.h"

#pragma pack(push, 1)
template <int Bands, int Reserved>
struct qvParametricEqRecord {
    boolxe on[Bands];           // band on, bands 1..Bands
    boolxe secondOrder[Bands];  // second order
    GENFILTER_SET band[Bands];
    int32le reserved[Reserved];  // never read

    qvParametricEqRecord() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

// Bands, spare words, first band's default frequency (Hz) and block-code map.
template <typename T, int Q, int Bands, int Reserved, int FirstBandHz, int (*CodeMap)(int)>
class qvParametricEq : public qvAmpFrame<T, Q, qvParametricEqRecord<Bands, Reserved>, kQvCategoryEffects, 2> {
public:
    using Frame = qvAmpFrame<T, Q, qvParametricEqRecord<Bands, Reserved>, kQvCategoryEffects, 2>;
    using Chain = qelEqBandChain<T, Q, Bands>;

    explicit qvParametricEq(typename Frame::Engine* engine) : Frame(engine) { this->OnSetPreset(nullptr, 0); }

    void OnPrepare() override
    {
        QSCOPE("OnPrepare");
        chain.load(this->rate(), this->record.band, this->record.on, this->record.secondOrder, CodeMap);
    }

    // audio thread
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        if (channels == nullptr || count < 1 || channelCount < 1) return;
        T* data[2] = {channels[0].getData(), channelCount > 1 ? channels[1].getData() : nullptr};
        chain.process(data, count, std::min(channelCount, 2));
    }

    bool OnParamToCore(int id, float f, int i, bool b) override
    {
        int band = 0;
        qelEqField field;
        if (!qelFindEqBandId(id, Bands, band, field)) return false;
        auto& r = this->record;
        chain.write(band, field, r.band[band], r.on, r.secondOrder, f, i, b, CodeMap);
        return true;
    }

    bool OnParamFromCore(int id, float& f, int& i, bool& b) override
    {
        int band = 0;
        qelEqField field;
        if (!qelFindEqBandId(id, Bands, band, field)) return false;
        const auto& r = this->record;
        qelEqReadBand(r.band[band], r.on + band, r.secondOrder + band, field, f, i, b);
        return true;
    }

    Chain chain;

protected:
    void loadFactorySettings() override
    {
        auto& r = this->record;
        for (int k = 0; k < Bands; k++) {
            r.on[k] = false;
            r.secondOrder[k] = true;
            GENFILTER_SET& band = r.band[k];
            band = GENFILTER_SET();
            band.frequency = k == 0 ? static_cast<float>(FirstBandHz) : 1000.0f;
            band.q = 0.7f;
            band.type = QEL_GF_EQ;
        }
    }
};

// Shelves reach the three-band equaliser's blocks as the variants 8 and 9.
inline int qvShelfVariant(int code)
{
    return code == QEL_GF_LS ? QEL_GF_LSM : code == QEL_GF_HS ? QEL_GF_HSM : code;
}
inline int qvSameCode(int code)
{
    return code;
}
