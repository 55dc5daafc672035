// The parametric equalisers (eight bands: eq8, three bands: fx_01): bands in
// series, each switched on or off on its own, run as second- or first-order
// sections. They differ only in their band count, the spare words after the
// bands, the first band's default frequency and the code their shelves reach
// the filter block with.
#pragma once

#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelFilter/qelEqBands.h"

#include <utility>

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

// Factory settings: every band off, second order, a peaking band at 1 kHz
// (the first at FirstBandHz), 0 dB, Q 0.7.
template <int Bands, int Reserved, int FirstBandHz>
void qvParametricEqFactorySettings(qvParametricEqRecord<Bands, Reserved>& r)
{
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

// Shelves reach the three-band equaliser's blocks as the variants 8 and 9.
inline int qvShelfVariant(int code)
{
    return code == QEL_GF_LS ? QEL_GF_LSM : code == QEL_GF_HS ? QEL_GF_HSM : code;
}
inline int qvSameCode(int code)
{
    return code;
}

// The band facts name the block's band ids.
constexpr bool qvSameBandIds(const qvEqBandParams& facts, const qelEqBandIds& ids)
{
    return facts.frequency == ids.frequency && facts.gain == ids.gain && facts.q == ids.q && facts.type == ids.type &&
           facts.on == ids.on && facts.secondOrder == ids.secondOrder;
}
static_assert(sizeof kQvEqBandParams / sizeof kQvEqBandParams[0] == kQelEqMaxBands);
constexpr bool qvBandFactsMatchBlockIds()
{
    for (int k = 0; k < kQelEqMaxBands; ++k)
        if (!qvSameBandIds(kQvEqBandParams[k], kQelEqBandIds[k])) return false;
    return true;
}
static_assert(qvBandFactsMatchBlockIds());

// The six rows of band K (frequency, gain, Q, type, on, second order) of a
// module M whose record is a qvParametricEqRecord and whose chain is M::chain.
template <typename M, int K, int (*CodeMap)(int)>
struct qvParametricBandRows {
    using R = typename M::Record;
    using P = qvParams<M>;
    static constexpr size_t kBand = offsetof(R, band) + K * sizeof(GENFILTER_SET);

    static void frequency(M& m, float v) { m.chain.blocks[K].setFreq(v); }
    static void gain(M& m, float v) { m.chain.blocks[K].setDB(v); }
    static void q(M& m, float v) { m.chain.blocks[K].setQ(v); }
    static void type(M& m, int code) { m.chain.setCode(K, code, CodeMap); }
    static void on(M& m, bool v) { m.chain.setOn(K, v); }
    static void secondOrder(M& m, bool v) { m.chain.secondOrderFlag[K] = v; }

    static constexpr qvParamRow<M> row(int field)
    {
        const qvEqBandParams& ids = kQvEqBandParams[K];
        switch (field) {
        case 0: return P::floatParam(ids.frequency, kBand + offsetof(GENFILTER_SET, frequency), &frequency);
        case 1: return P::floatParam(ids.gain, kBand + offsetof(GENFILTER_SET, bandGainDb), &gain);
        case 2: return P::floatParam(ids.q, kBand + offsetof(GENFILTER_SET, q), &q);
        case 3: return P::intParam(ids.type, kBand + offsetof(GENFILTER_SET, type), &type);
        case 4: return P::switchParam(ids.on, offsetof(R, on) + K * sizeof(boolxe), &on);
        default: return P::switchParam(ids.secondOrder, offsetof(R, secondOrder) + K * sizeof(boolxe), &secondOrder);
        }
    }
};

// Bands, spare words, first band's default frequency (Hz) and block-code map.
template <template <typename, int> class Module, typename T, int Q, int Bands, int Reserved, int FirstBandHz,
          int (*CodeMap)(int)>
class qvParametricEq : public qvModuleFrame<Module<T, Q>, T, Q, qvParametricEqRecord<Bands, Reserved>> {
public:
    using M = Module<T, Q>;
    using Frame = qvModuleFrame<M, T, Q, qvParametricEqRecord<Bands, Reserved>>;
    using Record = qvParametricEqRecord<Bands, Reserved>;
    using Frame::Frame;

    // Six rows per band, band by band.
    static qvParamTable<M> paramTable() { return table(std::make_index_sequence<6 * Bands>()); }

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

    qelEqBandChain<T, Q, Bands> chain;

private:
    template <size_t... I>
    static qvParamTable<M> table(std::index_sequence<I...>)
    {
        static const qvParamRow<M> rows[] = {qvParametricBandRows<M, static_cast<int>(I / 6), CodeMap>::row(I % 6)...};
        return qvParamTable<M>(rows);
    }
};
