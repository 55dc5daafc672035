/*
 * Runs up to two channels through one passive tone stack and ties its three knobs to the live
 * circuit. The preset record holds the stored settings, while the block works on its own copy:
 * preparing hands it the whole record, and a knob move changes one field of the copy and
 * recalculates. A new circuit chosen in the editor therefore stays unheard until the next prepare.
 */
#include "product/modules/utility/utl_tonestack.h"

#include "primitives/qelAudioPlugin/TweakModuleTubeV2.h"

void qvToneStackModuleFactorySettings(PRESET_UTL_TONESTACK& record)
{
    TONESTACK_SET& s = record.tonestack;
    s.bass = 5.0f;
    s.mid = 5.0f;
    s.treble = 5.0f;
    s.reservedControl1 = 5.0f;
    s.tonestackId = 1;  // "Tweed guitar"
}

template <typename T, int Q>
qvParamTable<utl_tonestack<T, Q>> utl_tonestack<T, Q>::paramTable()
{
    using M = utl_tonestack<T, Q>;
    using R = PRESET_UTL_TONESTACK;
    using P = qvParams<M>;
    using Id = qvToneStackId;
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::Bass, offsetof(R, tonestack.bass), [](M& m, float v) { m.setPosition(&TONESTACK_SET::bass, v); }),
        P::floatParam(Id::Mid, offsetof(R, tonestack.mid), [](M& m, float v) { m.setPosition(&TONESTACK_SET::mid, v); }),
        P::floatParam(Id::Treble, offsetof(R, tonestack.treble),
                      [](M& m, float v) { m.setPosition(&TONESTACK_SET::treble, v); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void utl_tonestack<T, Q>::setPosition(float32le TONESTACK_SET::*field, float value)
{
    // Only the block's copy is written here; without the recalculation the new position would sit
    // in the settings unheard.
    tonestack.settings.*field = value;
    tonestack.recalculate();
}

template <typename T, int Q>
bool utl_tonestack<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    qvTweakBoard(dialog).tonestack(this->record.tonestack, "Tonestack").next();
    return true;
}

template <typename T, int Q>
void utl_tonestack<T, Q>::setupTweakableItem(TweakModuleTonestack* editor, int)
{
    // The editor gets the record itself, not the block's copy, so its edits reach the sound
    // through OnPrepare.
    if (editor != nullptr) editor->setStruct(&this->record.tonestack);
}

template <typename T, int Q>
void utl_tonestack<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    tonestack.setup(this->rate(), &this->record.tonestack);
}

template <typename T, int Q>
void utl_tonestack<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    // At most two channels are processed, each under its own index; a channel without data is
    // skipped and the other still runs.
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* x = channels[c].getData();
        if (x == nullptr) continue;
        for (int i = 0; i < count; ++i) x[i] = tonestack.inline_process(x[i], c);
    }
}

void utl_tonestack_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<utl_tonestack>(stock); }

template class utl_tonestack<float, 0>;
template class utl_tonestack<double, 1>;
