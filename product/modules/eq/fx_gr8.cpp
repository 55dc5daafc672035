/*
 * Turns slider gains into filter gains, scaled by each band's own factors. Factory settings come
 * from one table; OnPrepare loads the whole chain from the record, while applyBandRecord reloads a
 * single band. Both finish with applyGain, which a gain parameter change also runs, so every path
 * derives the block's gain from the record in the same way.
 */
#include "product/modules/eq/fx_gr8.h"

#include <mutex>
#include <utility>

namespace {

struct GraphicBand {
    float hz, q;
    int type;
    float boost, cut;
};
const GraphicBand kBands[8] = {
    {115, 0.5f, QEL_GF_LS, 1.0f, 1.0f}, {250, 0.5f, QEL_GF_EQ, 0.5f, 0.5f},  {500, 0.7f, QEL_GF_EQ, 0.5f, 1.0f},
    {700, 1.0f, QEL_GF_EQ, 0.5f, 1.0f}, {1000, 0.5f, QEL_GF_EQ, 0.3f, 1.0f}, {1400, 1.4f, QEL_GF_EQ, 0.3f, 1.5f},
    {2800, 0.33f, QEL_GF_EQ, 0.5f, 0.5f}, {6200, 0.5f, QEL_GF_HS, 1.0f, 1.0f},
};

// Band K's two rows: its gain (written and scaled) and its frequency (read only).
template <typename M, int K>
struct GraphicBandRows {
    static constexpr size_t kBand = offsetof(PRESET_FX_GR8, band) + K * sizeof(GENFILTER_SET);
    // The passed value is ignored: applyGain reads the gain from the record, so the record must
    // already hold the new one.
    static void gain(M& m, float) { m.applyGain(K); }
    static constexpr qvParamRow<M> row(int field)
    {
        using P = qvParams<M>;
        return field == 0 ? P::floatParam(kQvEqBandParams[K].gain, kBand + offsetof(GENFILTER_SET, bandGainDb), &gain)
                          : P::floatParam(kQvEqBandParams[K].frequency, kBand + offsetof(GENFILTER_SET, frequency))
                                .readOnly();
    }
};

template <typename M, size_t... I>
qvParamTable<M> graphicTable(std::index_sequence<I...>)
{
    // Two rows per band: I = 5 gives band 5 / 2 = 2 and field 5 % 2 = 1, its frequency.
    static const qvParamRow<M> rows[] = {GraphicBandRows<M, static_cast<int>(I / 2)>::row(I % 2)...};
    return qvParamTable<M>(rows);
}

}  // namespace

void qvGraphicEqFactorySettings(PRESET_FX_GR8& record)
{
    for (int k = 0; k < 8; k++) {
        GENFILTER_SET& band = record.band[k];
        band = GENFILTER_SET();
        band.frequency = kBands[k].hz;
        band.q = kBands[k].q;
        band.type = kBands[k].type;
        record.boost[k] = kBands[k].boost;
        record.cut[k] = kBands[k].cut;
    }
}

template <typename T, int Q>
qvParamTable<fx_gr8<T, Q>> fx_gr8<T, Q>::paramTable()
{
    return graphicTable<fx_gr8<T, Q>>(std::make_index_sequence<16>());
}

template <typename T, int Q>
void fx_gr8<T, Q>::applyGain(int band)
{
    // The factor is chosen on the value as stored (a NaN takes the cut factor).
    const float stored = this->record.band[band].bandGainDb.raw();
    // With the factory factors, band 4 (1 kHz) turns +6 dB into 0.3 * 6 = 1.8 dB, but -6 dB into
    // 1.0 * -6 = -6 dB.
    const float factor = stored >= 0.0f ? this->record.boost[band] : this->record.cut[band];
    chain.blocks[band].setDB(static_cast<T>(factor * qelCleanFloat(stored)));
}

template <typename T, int Q>
void fx_gr8<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    chain.load(this->rate(), this->record.band, nullptr, nullptr);
    // Comes after the load, which is handed the bands but not their boost and cut factors.
    for (int k = 0; k < 8; k++) applyGain(k);
}

template <typename T, int Q>
void fx_gr8<T, Q>::setupTweakableItem(TweakModuleGenfilter* editor, int band)
{
    if (band < 0 || band >= 8) return;
    this->bindGenfilter(editor, this->record.band[band], &chain.blocks[band], 1,
                        TweakModuleGenfilter::kNoBandGain | TweakModuleGenfilter::kDrivenBandGain);
}

template <typename T, int Q>
void fx_gr8<T, Q>::applyBandRecord(int band)
{
    if (band < 0 || band >= 8) return;
    // One lock spans the reload and the scaling, so no other holder can run between them;
    // applyGain takes no lock itself.
    std::lock_guard<qelEngineLock> guard(this->getEngine()->getCriticalSectionGUI());
    chain.loadBand(band, this->rate(), this->record.band[band]);
    applyGain(band);
}

void fx_gr8_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<fx_gr8>(stock);
}

template class fx_gr8<float, 0>;
template class fx_gr8<double, 1>;
