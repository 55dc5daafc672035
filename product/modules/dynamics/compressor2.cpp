#include "product/modules/dynamics/compressor2.h"

#include "primitives/qelBase/qelLog.h"

void qvCompressor2FactorySettings(PRESET_COMPRESSOR2& r)
{
    r.attackMs = 10.0f;
    r.releaseMs = 100.0f;
    r.thresholdDb = -24.0f;
    r.compression = 4.0f;
    r.outputLevelDb = 0.0f;
}

template <typename T, int P>
void qvCompressor2Chain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    qelCompressorRMS<T, P>& c = compressor;
    const T out = c.outputGain;
    T* a = channels[0].getData();
    if (channelCount == 1) {
        for (int i = 0; i < count; ++i) {
            const T x = a[i];
            const T g = c.gainForKey(T(2) * x * x);
            a[i] = qvCheckedOutput(x * g * out, nonFiniteOutput);
        }
        return;
    }
    T* b = channels[1].getData();
    for (int i = 0; i < count; ++i) {
        const T x0 = a[i], x1 = b[i];
        const T g = c.gainForKey(x0 * x0 + x1 * x1);
        a[i] = qvCheckedOutput(x0 * g * out, nonFiniteOutput);
        b[i] = qvCheckedOutput(x1 * g * out, nonFiniteOutput);
    }
}

template <typename T, int Q>
void compressor2<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->prepareChain();
    this->paramToCore(kQvIdOutputLevel, static_cast<float>(this->record.outputLevelDb));
}

template <typename T, int Q>
bool compressor2<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_COMPRESSOR2& r = this->record;
    qelCompressorRMS<T, Q>& c = chain.compressor;
    const float v = qelCleanFloat(f);
    switch (id) {
    case kQvIdCompression: r.compression = f; c.setCompression(v); return true;
    case kQvIdThreshold: r.thresholdDb = f; c.setThresh(T(v)); return true;
    case kQvIdAttack: r.attackMs = f; c.setAttack(T(v)); return true;
    case kQvIdRelease: r.releaseMs = f; c.setRelease(T(v)); return true;
    case kQvIdOutputLevel: r.outputLevelDb = f; c.outputGain = T(qelDbToGain(v)); return true;
    default: return false;
    }
}

template <typename T, int Q>
bool compressor2<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const PRESET_COMPRESSOR2& r = this->record;
    switch (id) {
    case kQvIdCompression: f = r.compression; return true;
    case kQvIdThreshold: f = r.thresholdDb; return true;
    case kQvIdAttack: f = r.attackMs; return true;
    case kQvIdRelease: f = r.releaseMs; return true;
    case kQvIdOutputLevel: f = r.outputLevelDb; return true;
    case kQvIdMeter: f = static_cast<float>(chain.compressor.meterReading()); return false;
    default: return false;
    }
}

void compressor2_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<compressor2>(stock, "compressor2", kQvCategoryEffects);
}

template class qvCompressor2Chain<float, 0>;
template class qvCompressor2Chain<double, 1>;
template class compressor2<float, 0>;
template class compressor2<double, 1>;
