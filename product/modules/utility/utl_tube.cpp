#include "product/modules/utility/utl_tube.h"

namespace {
enum : int { kIdInputLevel = 202, kIdOutputLevel = 28 };
constexpr int kTubeTemplate = 1;  // "12AX7 / ECC83 Triode (Syl)"
}  // namespace

template <typename T, int Q>
void utl_tube<T, Q>::loadFactorySettings()
{
    this->record.outputLevel = -16.0f;
    this->record.inputLevel = 0.0f;
    qelcTube3<T, Q>::loadTemplate(kTubeTemplate, this->record.tube);
}

template <typename T, int Q>
bool utl_tube<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    qvTweakBoard(dialog).tube(this->record.tube, "Single tube stage", &tube).next();
    return true;
}

template <typename T, int Q>
void utl_tube<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    tube.setup(this->getSampleRate(), &this->record.tube);
    highPass.setupHP(this->rate(), T(25), T(0.5f));
    this->paramToCore(kIdOutputLevel, this->record.outputLevel.getNative());
    this->paramToCore(kIdInputLevel, this->record.inputLevel.getNative());
}

template <typename T, int Q>
void utl_tube<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* x = channels[c].getData();
        if (x == nullptr) continue;
        bool outOfRange = false;
        for (int i = 0; i < count; ++i) {
            const T s = qelFlushDenorm(x[i] * inputGain);
            const T t = tube.process_triode(s, T(1), c);
            x[i] = qvCheckedOutput(highPass.inline_process_1st_denorm(t, c) * outputGain, outOfRange);
        }
    }
}

template <typename T, int Q>
bool utl_tube<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    float32le* field = id == kIdInputLevel ? &this->record.inputLevel
                       : id == kIdOutputLevel ? &this->record.outputLevel
                                              : nullptr;
    if (field == nullptr) return false;
    *field = f;
    (id == kIdInputLevel ? inputGain : outputGain) = qvLevelGain<T>(field->getNative());
    return true;
}

template <typename T, int Q>
bool utl_tube<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    if (id == kIdInputLevel) f = this->record.inputLevel.getNative();
    else if (id == kIdOutputLevel) f = this->record.outputLevel.getNative();
    else return false;
    return true;
}

void utl_tube_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<utl_tube>(stock, "utl_tube", kQvCategoryTools);
}

template class utl_tube<float, 0>;
template class utl_tube<double, 1>;
