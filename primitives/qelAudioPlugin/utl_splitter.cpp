/*
 * Holds the merge settings of a splitter pair in one packed record, filled with defaults or from
 * preset data and handed on as parameters at each prepare.
 */
#include "primitives/qelAudioPlugin/utl_splitter.h"

#include "primitives/qelBase/qelLog.h"

template <typename T, int Q>
utl_splitter_a<T, Q>::utl_splitter_a(qelcGenericNative<T, Q>* engine) : qelcModuleCore<T, Q>(engine)
{
    // Clears the reserved words too, which the defaults leave alone. The call below runs this
    // class's OnSetPreset even while a utl_splitter_b is being built.
    std::memset(&record, 0, sizeof record);
    OnSetPreset(nullptr, 0);
}

template <typename T, int Q>
void utl_splitter_a<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // Hands the merge settings to the module's own parameter entry, so a derived
    // class that owns these ids receives them on every prepare.
    this->paramToCore(QEL_PARAM_PAN_A, record.panA.getNative());
    this->paramToCore(QEL_PARAM_PAN_B, record.panB.getNative());
    this->paramToCore(QEL_PARAM_MIX, record.mix.getNative());
    this->paramToCore(QEL_PARAM_FEATURE_1, static_cast<bool>(record.invert));
}

template <typename T, int Q>
bool utl_splitter_a<T, Q>::OnSetPreset(const char* data, int length)
{
    // Null data asks for the defaults; length is then not read.
    if (data == nullptr) {
        record.mix = 50.0f;
        record.panA = 50.0f;
        record.panB = 50.0f;
        record.invert = false;
        return true;
    }
    this->presetCopyIn(record, data, length);
    return true;
}

template class utl_splitter_a<float, 0>;
template class utl_splitter_a<double, 1>;
template class utl_splitter_b<float, 0>;
template class utl_splitter_b<double, 1>;
