/*
 * Sends each sample through an input gain, one triode stage, a first-order high pass and an output
 * gain. The two levels are parameters whose handlers turn dB into the gains the audio loop reads.
 * The stage is set up from the record in the prepare step, so edits to the tube wait for it.
 */
#include "product/modules/utility/utl_tube.h"

#include "primitives/qelAudioPlugin/TweakModuleTubeV2.h"

void qvTubeStageFactorySettings(PRESET_UTL_TUBE& record)
{
    record.outputLevel = -16.0f;
    record.inputLevel = 0.0f;
    qelTubeLoadTemplate(1, record.tube);
}

template <typename T, int Q>
qvParamTable<utl_tube<T, Q>> utl_tube<T, Q>::paramTable()
{
    using M = utl_tube<T, Q>;
    using R = PRESET_UTL_TUBE;
    using P = qvParams<M>;
    using Id = qvTubeStageId;
    // Each handler stores a ready linear gain, so the audio loop only multiplies and never
    // converts dB.
    static const qvParamRow<M> rows[] = {
        P::floatParam(Id::InputLevel, offsetof(R, inputLevel), [](M& m, float v) { m.inputGain = qvLevelGain<T>(v); }).smoothed(),
        P::floatParam(Id::OutputLevel, offsetof(R, outputLevel),
                      [](M& m, float v) { m.outputGain = qvLevelGain<T>(v); }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
bool utl_tube<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    qvTweakBoard(dialog).tube(this->record.tube, "Single tube stage", &tube).next();
    return true;
}

template <typename T, int Q>
void utl_tube<T, Q>::setupTweakableItem(TweakModuleTubeV2* editor, int)
{
    if (editor != nullptr) editor->setStruct(&this->record.tube, this, &tube, 1, TweakModuleTubeV2::kPlateGridFeedback);
}

template <typename T, int Q>
void utl_tube<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    // After a new record the stage and its filter start clean.
    this->rebuildIfBlownUp(false, [this] {
        // Both blocks are rebuilt before they are set up below; in the other order the rebuild
        // would discard the new settings. The filter's arguments repeat those of the constructor.
        qvRebuildBlock(tube);
        qvRebuildBlock(highPass, 1, T(44100));
    });
    tube.setup(this->getSampleRate(), &this->record.tube);
    highPass.setupHP(this->rate(), T(25), T(0.5f));
    // The gains live outside both blocks, so they are brought back from the stored levels here.
    this->replayParams({qvTubeStageId::OutputLevel, qvTubeStageId::InputLevel});
}

template <typename T, int Q>
void utl_tube<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* x = channels[c].getData();
        if (x == nullptr) continue;
        // Gains are held finite, so a sample out of range comes from a level far
        // past any use, not from a poisoned state: it leaves as 0, no reset.
        bool outOfRange = false;
        for (int i = 0; i < count; ++i) {
            // The input gain comes before the triode and so changes how hard the stage is driven;
            // the output gain comes last and changes only loudness. The high pass between them
            // takes out the steady offset of the stage.
            const T s = x[i] * inputGain;
            const T t = tube.process_triode(s, T(1), c);
            x[i] = qvCheckedOutput(highPass.inline_process_1st_denorm(t, c) * outputGain, outOfRange);
        }
    }
}

void utl_tube_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<utl_tube>(stock); }

template class utl_tube<float, 0>;
template class utl_tube<double, 1>;
