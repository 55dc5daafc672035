#include "product/modules/dynamics/compressor_simple.h"

#include "primitives/qelBase/qelLog.h"

#include <cmath>

void qvCompressorSimpleFactorySettings(PRESET_SIMPLE_COMPRESSOR& r)
{
    r.blocks.thresholdDb = -48.0f;
    r.blocks.compression = 500.0f;
    r.blocks.attackMs = 100.0f;
    r.outputLevelDb = 0.0f;
}

void qvLimiterFactorySettings(PRESET_SIMPLE_COMPRESSOR& r)
{
    r.blocks.thresholdDb = -16.0f;
    r.blocks.compression = 5000.0f;
    r.blocks.attackMs = 50.0f;
    r.outputLevelDb = 0.0f;
}

template <typename T, int P>
void qvSimpleCompressorChain<T, P>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* d = channels[c].getData();
        qelcSimpleCompressor<T, P>& b = blocks[c];
        for (int i = 0; i < count; ++i) d[i] = qvCheckedOutput(b.process(d[i]) * makeUp, nonFiniteOutput);
    }
}

template <typename T, int Q, void (*F)(PRESET_SIMPLE_COMPRESSOR&), int OutputId>
void qvSimpleCompressorModule<T, Q, F, OutputId>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->rebuildIfBlownUp(chain.nonFiniteOutput, [this] { chain.rebuild(); });
    chain.setup(this->rate(), this->record.blocks, true);
    // The limiter re-sends its level (storing it cleaned); the compressor only applies it.
    if (OutputId == kQvIdOutputLevel2)
        this->paramToCore(OutputId, static_cast<float>(this->record.outputLevelDb));
    else
        applyOutputLevel(this->record.outputLevelDb);
}

template <typename T, int Q, void (*F)(PRESET_SIMPLE_COMPRESSOR&), int OutputId>
bool qvSimpleCompressorModule<T, Q, F, OutputId>::OnParamToCore(int id, float f, int, bool)
{
    PRESET_SIMPLE_COMPRESSOR& r = this->record;
    switch (id) {
    case kQvIdCompression:
    case kQvIdThreshold:
        if (id == kQvIdCompression)
            r.blocks.compression = qvCompressionFactor(f);
        else
            r.blocks.thresholdDb = f;
        chain.setup(this->rate(), r.blocks, false);
        applyOutputLevel(r.outputLevelDb);
        return true;
    case kQvIdAttackSpeed:
        r.blocks.attackMs = f;
        chain.setSpeedMs(T(qelCleanFloat(f)));
        return true;
    case OutputId:
        r.outputLevelDb = f;
        applyOutputLevel(qelCleanFloat(f));
        return true;
    default: return false;
    }
}

template <typename T, int Q, void (*F)(PRESET_SIMPLE_COMPRESSOR&), int OutputId>
bool qvSimpleCompressorModule<T, Q, F, OutputId>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const PRESET_SIMPLE_COMPRESSOR& r = this->record;
    switch (id) {
    case kQvIdCompression: f = r.blocks.compression / 100.0f; return true;
    case kQvIdThreshold: f = r.blocks.thresholdDb; return true;
    case kQvIdAttackSpeed: f = r.blocks.attackMs; return true;
    case OutputId: f = r.outputLevelDb; return true;
    case kQvIdMeter: f = chain.meterDb(); return false;
    default: return false;
    }
}

template <typename T, int Q>
void compressor_simple<T, Q>::applyOutputLevel(float dB)
{
    const float g = qelDbToGain(dB);
    const T r = this->chain.curveGain(T(0.125));
    const T makeUp = T(g) / r;
    this->chain.makeUp = r > T(0) && std::isfinite(makeUp) ? makeUp : T(g);
}

void compressor_simple_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<compressor_simple>(stock, "compressor_simple", kQvCategoryStompBoxes);
}

void limiter_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<limiter>(stock, "limiter", kQvCategoryStompBoxes);
}

template class qvSimpleCompressorChain<float, 0>;
template class qvSimpleCompressorChain<double, 1>;
template class qvSimpleCompressorModule<float, 0, qvCompressorSimpleFactorySettings, kQvIdOutputLevel>;
template class qvSimpleCompressorModule<double, 1, qvCompressorSimpleFactorySettings, kQvIdOutputLevel>;
template class qvSimpleCompressorModule<float, 0, qvLimiterFactorySettings, kQvIdOutputLevel2>;
template class qvSimpleCompressorModule<double, 1, qvLimiterFactorySettings, kQvIdOutputLevel2>;
template class compressor_simple<float, 0>;
template class compressor_simple<double, 1>;
template class limiter<float, 0>;
template class limiter<double, 1>;
