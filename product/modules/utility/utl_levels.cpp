/*
 * Applies a gain to each block in place and keeps the peaks that the level panels show. The block
 * pass is picked once per sample type, from the 16-byte body built here or the 32-byte one built
 * for AVX2, and process runs it on up to two channels. Parameter rows write the gains and read the
 * peaks of the same meter object, turning linear peaks into dB on reading. The gains start at 0,
 * so the output is silent until a level is set, which OnPrepare does by replaying the stored ones.
 */
#include "product/modules/utility/utl_levels.h"

#include "product/modules/utility/utl_levelsBlock.h"

namespace {
// The unnamed namespace gives this tag, and with it the body instantiated on it, internal linkage,
// so the linker cannot swap in code built for AVX2.
struct Sse2 {
    static constexpr int kBytes = 16;
};
}  // namespace

template <typename T>
typename qvMeterBlock<T>::Pass qvMeterBlock<T>::portable() noexcept
{
    return &qvMeterBlockBody<T, Sse2>;
}

template <typename T>
typename qvMeterBlock<T>::Pass qvMeterBlock<T>::wide() noexcept
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    // The two constants point to different function types, so the branch for the other type must
    // be discarded at compile time.
    if constexpr (std::is_same<T, float>::value)
        return kMeterBlockWideFloat;
    else
        return kMeterBlockWideDouble;
}

template <typename T>
typename qvMeterBlock<T>::Pass qvMeterBlock<T>::chosen() noexcept
{
    static const Pass pass = wide() != nullptr ? wide() : portable();
    return pass;
}

template struct qvMeterBlock<float>;
template struct qvMeterBlock<double>;

template <typename T, int Levels>
void qvLevelMeter<T, Levels>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    const int n = std::max(count, 0);
    const int k = std::min(channelCount, 2);
    for (int c = 0; c < k; ++c) {
        // With one level, both channels share gain[0] and inputPeak[0], so the learned value is
        // the highest sample of either.
        const int g = Levels == 1 ? 0 : c;
        T* x = channels[c].getData();
        // Stays 0 for a channel without data, whose held peak then decays. With a held peak of
        // 1.0, a block peaking at 0.5 gives 0.9 + 0.05 = 0.95.
        T m = T(0);
        if (x != nullptr) qvMeterBlock<T>::chosen()(x, n, gain[g], inputPeak[g], m);
        // Rises at once, falls by a tenth per block; flushed, so that it reaches 0.
        outputPeak[c] = m > outputPeak[c] ? m : outputPeak[c] * T(0.9f) + m * T(0.1f);
    }
    if (k == 1) outputPeak[1] = outputPeak[0];
}

template <typename M, typename T, int Q, typename Record, int Levels>
qvParamTable<M> qvLevelsModule<M, T, Q, Record, Levels>::paramTable()
{
    using P = qvParams<M>;
    using Id = qvLevelsId;
    // Meter readings by the level law; they answer 1.
    static const qvParamRow<M> shared[] = {
        P::floatParam(Id::OutputLevel, offsetof(Record, level[0]),
                      [](M& m, float v) { m.meter.gain[0] = qvLevelGain<T>(v); }).smoothed(),
        P::meterParam(Id::PeakLeft, [](M& m) { return qelGainToDb(static_cast<float>(m.meter.outputPeak[0])); })
            .answers(false, true),
        P::meterParam(Id::PeakRight, [](M& m) { return qelGainToDb(static_cast<float>(m.meter.outputPeak[1])); })
            .answers(false, true),
        P::switchParam(Id::ResetLearned, [](const Record&) { return qvFields(); },
                       [](M& m, bool) { m.meter.resetInputPeaks(); })
            .answers(true, false),
        P::meterParam(Id::LearnedLeft, [](M& m) { return qelGainToDb(static_cast<float>(m.meter.inputPeak[0])); })
            .answers(false, true),
    };
    // Compiled for either value of Levels, so the index Levels - 1 keeps the one-level case inside
    // its arrays; that case returns the shared rows instead.
    static const qvParamRow<M> stereo[] = {
        shared[0], shared[1], shared[2], shared[3], shared[4],
        P::floatParam(Id::RightLevel, offsetof(Record, level[Levels - 1]),
                      [](M& m, float v) { m.meter.gain[Levels - 1] = qvLevelGain<T>(v); }).smoothed(),
        P::meterParam(Id::LearnedRight,
                      [](M& m) { return qelGainToDb(static_cast<float>(m.meter.inputPeak[Levels - 1])); })
            .answers(false, true),
    };
    if (Levels == 2) return qvParamTable<M>(stereo);
    return qvParamTable<M>(shared);
}

template <typename M, typename T, int Q, typename Record, int Levels>
void qvLevelsModule<M, T, Q, Record, Levels>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->replayParams({qvLevelsId::OutputLevel, qvLevelsId::RightLevel});
    // Goes through the learn button's own row. Learning restarts at 0, so a block of negative
    // samples alone leaves the learned peak at 0.
    this->paramToCore(qvLevelsId::ResetLearned, true);
    meter.outputPeak[0] = meter.outputPeak[1] = T(0);
}

void utl_levels_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<utl_levels>(stock); }

void utl_stereo_levels_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<utl_stereo_levels>(stock); }

template struct qvLevelMeter<float, 1>;
template struct qvLevelMeter<double, 1>;
template struct qvLevelMeter<float, 2>;
template struct qvLevelMeter<double, 2>;
template class qvLevelsModule<utl_levels<float, 0>, float, 0, PRESET_UTL_LEVELS, 1>;
template class qvLevelsModule<utl_levels<double, 1>, double, 1, PRESET_UTL_LEVELS, 1>;
template class qvLevelsModule<utl_stereo_levels<float, 0>, float, 0, PRESET_UTL_STEREO_LEVELS, 2>;
template class qvLevelsModule<utl_stereo_levels<double, 1>, double, 1, PRESET_UTL_STEREO_LEVELS, 2>;
template class utl_levels<float, 0>;
template class utl_levels<double, 1>;
template class utl_stereo_levels<float, 0>;
template class utl_stereo_levels<double, 1>;
