#include "product/modules/eq/fx_gr8.h"

#include <mutex>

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

// Band (0 to 7) of a band-gain id, or -1.
int gainBand(int id)
{
    for (int k = 0; k < 8; k++)
        if (kQelEqBandIds[k].gain == id) return k;
    return -1;
}

}  // namespace

template <typename T, int Q>
void fx_gr8<T, Q>::loadFactorySettings()
{
    for (int k = 0; k < 8; k++) {
        GENFILTER_SET& band = this->record.band[k];
        band = GENFILTER_SET();
        band.frequency = kBands[k].hz;
        band.q = kBands[k].q;
        band.type = kBands[k].type;
        this->record.boost[k] = kBands[k].boost;
        this->record.cut[k] = kBands[k].cut;
    }
}

template <typename T, int Q>
void fx_gr8<T, Q>::applyGain(int band, float dB)
{
    // The factor is chosen on the value as given (a NaN takes the cut factor).
    const float factor = dB >= 0.0f ? this->record.boost[band] : this->record.cut[band];
    chain.blocks[band].setDB(static_cast<T>(factor * qelCleanFloat(dB)));
}

template <typename T, int Q>
void fx_gr8<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    chain.load(this->rate(), this->record.band, nullptr, nullptr);
    for (int k = 0; k < 8; k++) applyGain(k, this->record.band[k].bandGainDb);
}

template <typename T, int Q>
bool fx_gr8<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    const int k = gainBand(id);
    if (k < 0) return false;
    this->record.band[k].bandGainDb = f;
    applyGain(k, f);
    return true;
}

template <typename T, int Q>
bool fx_gr8<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    for (int k = 0; k < 8; k++) {
        if (kQelEqBandIds[k].frequency == id) {
            f = this->record.band[k].frequency;
            return true;
        }
        if (kQelEqBandIds[k].gain == id) {
            f = this->record.band[k].bandGainDb;
            return true;
        }
    }
    return false;
}

template <typename T, int Q>
void fx_gr8<T, Q>::applyBandRecord(int band)
{
    if (band < 0 || band >= 8) return;
    std::lock_guard<qelEngineLock> guard(this->getEngine()->getCriticalSectionGUI());
    chain.loadBand(band, this->rate(), this->record.band[band]);
    applyGain(band, this->record.band[band].bandGainDb);
}

void fx_gr8_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<fx_gr8>(stock, fx_gr8<float, 0>::kName, kQvCategoryEffects);
}

template class fx_gr8<float, 0>;
template class fx_gr8<double, 1>;
