#include "product/modules/utility/utl_levels.h"

namespace {
enum : int {
    kIdLevel = 28,
    kIdRightLevel = 229,
    kIdPeakLeft = 129,
    kIdPeakRight = 130,
    kIdResetLearned = 131,
    kIdLearnedLeft = 133,
    kIdLearnedRight = 134,
};
}  // namespace

template <typename T, int Levels>
void qvLevelMeter<T, Levels>::process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    const int n = std::max(count, 0);
    const int k = std::min(channelCount, 2);
    for (int c = 0; c < k; ++c) {
        const int g = Levels == 1 ? 0 : c;
        T* x = channels[c].getData();
        T m = T(0);
        if (x != nullptr) {
            const T gain = this->gain[g];
            T learned = inputPeak[g];
            bool outOfRange = false;
            for (int i = 0; i < n; ++i) {
                if (x[i] > learned) learned = x[i];
                const T y = qvCheckedOutput(x[i] * gain, outOfRange);
                if (std::abs(y) > m) m = std::abs(y);
                x[i] = y;
            }
            inputPeak[g] = learned;
        }
        // Rises at once, falls by a tenth per block; flushed, so that it reaches 0.
        outputPeak[c] = m > outputPeak[c] ? m : qelFlushDenorm(outputPeak[c] * T(0.9f) + m * T(0.1f));
    }
    if (k == 1) outputPeak[1] = outputPeak[0];
}

template <typename T, int Q, typename Record, int Levels>
void qvLevelsModule<T, Q, Record, Levels>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->paramToCore(kIdLevel, this->record.level[0].getNative());
    if (Levels == 2) this->paramToCore(kIdRightLevel, this->record.level[Levels - 1].getNative());
    this->paramToCore(kIdResetLearned, true);
    meter.outputPeak[0] = meter.outputPeak[1] = T(0);
}

template <typename T, int Q, typename Record, int Levels>
bool qvLevelsModule<T, Q, Record, Levels>::OnParamToCore(int id, float f, int, bool)
{
    const int slot = id == kIdLevel ? 0 : (Levels == 2 && id == kIdRightLevel) ? Levels - 1 : -1;
    if (slot >= 0) {
        this->record.level[slot] = f;
        meter.gain[slot] = qvLevelGain<T>(this->record.level[slot].getNative());
        return true;
    }
    if (id == kIdResetLearned) {
        meter.resetInputPeaks();
        return true;
    }
    return false;
}

template <typename T, int Q, typename Record, int Levels>
bool qvLevelsModule<T, Q, Record, Levels>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const auto dB = [](T linear) { return qelGainToDb(static_cast<float>(linear)); };
    switch (id) {
    case kIdLevel:
        f = this->record.level[0].getNative();
        return true;
    case kIdRightLevel:
        if (Levels != 2) return false;
        f = this->record.level[Levels - 1].getNative();
        return true;
    case kIdPeakLeft:
        f = dB(meter.outputPeak[0]);
        return true;
    case kIdPeakRight:
        f = dB(meter.outputPeak[1]);
        return true;
    case kIdLearnedLeft:
        f = dB(meter.inputPeak[0]);
        return true;
    case kIdLearnedRight:
        if (Levels != 2) return false;
        f = dB(meter.inputPeak[Levels - 1]);
        return true;
    default:
        return false;
    }
}

void utl_levels_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<utl_levels>(stock, "utl_levels", kQvCategoryTools);
}

void utl_stereo_levels_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<utl_stereo_levels>(stock, "utl_stereo_levels", kQvCategoryTools);
}

template struct qvLevelMeter<float, 1>;
template struct qvLevelMeter<double, 1>;
template struct qvLevelMeter<float, 2>;
template struct qvLevelMeter<double, 2>;
template class qvLevelsModule<float, 0, PRESET_UTL_LEVELS, 1>;
template class qvLevelsModule<double, 1, PRESET_UTL_LEVELS, 1>;
template class qvLevelsModule<float, 0, PRESET_UTL_STEREO_LEVELS, 2>;
template class qvLevelsModule<double, 1, PRESET_UTL_STEREO_LEVELS, 2>;
template class utl_levels<float, 0>;
template class utl_levels<double, 1>;
template class utl_stereo_levels<float, 0>;
template class utl_stereo_levels<double, 1>;
