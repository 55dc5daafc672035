// Diruzeruvu amplifier (Basalt Plus): two amp channels with a control set
// each. Lead and rhythm share the input stage V1A and everything from V3A on;
// between those points each runs its own branch, and only the selected one is
// computed. The chain (qvDiruzeruvuChain) is kept apart from the module, as
// Basalt's and Cobalt's are.
#pragma once

#include "product/modules/amps/qvAmpChains.h"
#include "product/modules/frame/qvAmpCircuit.h"

#include "primitives/qelCircuit/qelPresence.h"
#include "primitives/qelCircuit/qelSignalSplit.h"

#pragma pack(push, 1)
struct PRESET_AMP_HARLUNDDIRUZERUVU {
    TUBE_SET v1a;                  // row 1, both channels
    TUBE_SET v1b;                  // row 2, lead
    float32le leadPreGain;         // id 106 (lead), 0..10
    float32le rhythmPreGain;       // id 106 (rhythm), 0..10
    TUBE_SET v2a;                  // row 3, lead
    TUBE_SET v2b;                  // row 4, lead
    TUBE_SET v5b;                  // row 5, lead
    TUBE_SET v5a;                  // row 6, lead
    TUBE_SET rhythmTriode;         // row 7, rhythm ("Triode")
    TUBE_SET v6b;                  // row 8, rhythm
    TUBE_SET v3a;                  // row 9, both
    TUBE_SET ltpPositive;          // row 10
    TUBE_SET ltpNegative;          // row 11
    TUBE_SET outputStage;          // row 12
    TONESTACK_SET leadTonestack;   // ids 1/244, 2/245, 3/246 (lead)
    TONESTACK_SET rhythmTonestack; // the same ids (rhythm)
    float32le leadPostGain;        // id 23 (lead)
    float32le rhythmPostGain;      // id 23 (rhythm)
    float32le rhythmPresence;      // id 247 (rhythm)
    float32le rhythmResonance;     // id 261 (rhythm)
    RECTIFIER_SET supply;
    float32le negativeFeedback;    // feedback editor
    float32le outputLevelDb;       // ids 28 and 248, -32..32
    TRANSFORMER_SET transformer;
    boolxe rhythmChannel;          // id 180: on = rhythm
    boolxe bright;                 // id 181
    boolxe crunch;                 // id 182
    SIGNALIO_SET signalIO;
    float32le leadPresence;        // id 247 (lead)
    float32le leadResonance;       // id 261 (lead)
    int32le reserved[30];          // never written

    PRESET_AMP_HARLUNDDIRUZERUVU() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_AMP_HARLUNDDIRUZERUVU) == 3028, "the Diruzeruvu record is a stored format");
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, v1b) == 180);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, leadPreGain) == 360);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, rhythmPreGain) == 364);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, v2a) == 368);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, v2b) == 548);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, v5b) == 728);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, v5a) == 908);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, rhythmTriode) == 1088);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, v6b) == 1268);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, v3a) == 1448);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, ltpPositive) == 1628);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, ltpNegative) == 1808);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, outputStage) == 1988);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, leadTonestack) == 2168);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, rhythmTonestack) == 2316);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, leadPostGain) == 2464);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, rhythmPostGain) == 2468);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, rhythmPresence) == 2472);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, rhythmResonance) == 2476);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, supply) == 2480);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, negativeFeedback) == 2560);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, outputLevelDb) == 2564);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, transformer) == 2568);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, rhythmChannel) == 2644);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, bright) == 2648);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, crunch) == 2652);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, signalIO) == 2656);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, leadPresence) == 2900);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, leadResonance) == 2904);
static_assert(offsetof(PRESET_AMP_HARLUNDDIRUZERUVU, reserved) == 2908);

// Writes the Diruzeruvu factory settings over record (named fields only).
void qvDiruzeruvuFactorySettings(PRESET_AMP_HARLUNDDIRUZERUVU& record);

// The Diruzeruvu signal chain: blocks, their set-up from the record, the
// control mappings and the per-sample path.
template <typename T, int P>
class qvDiruzeruvuChain {
public:
    using Tube = qelcTube3<T, P>;
    using Filter = qelcGenfilter<T, P>;
    using Record = PRESET_AMP_HARLUNDDIRUZERUVU;

    // Sets every block up from record at rate (writes the supply's dip voltage
    // into the stage records); stored controls are the owner's to re-send.
    void prepare(Record& record, T rate);
    // Rhythm split filter and filters 1, 2 and 16 from the pre gain, crunch and bright words.
    void setupRythmFilters(const Record& record);

    // Control mappings; values are cleaned by the callers.
    void setTone(bool rhythmChannel, int control, float value)  // 0 bass, 1 mid, 2 treble
    {
        qvSetTone(rhythmChannel ? rhythmTonestack : leadTonestack, control, value);
    }
    void setPostGain(bool rhythmChannel, float value);
    void setPreGain(const Record& record, float value);  // the selected channel's
    void setOutputLevel(float dB) { outputGain = T(qelDbToGain(dB - 40.0f)); }
    void setPresence(float value) { qvSetPresence(presence, value); }
    void setResonance(float value) { qvSetResonance(presence, value); }

    // In place, channel after channel. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild() { qvRebuildBlock(*this); }

    qelcPowerSupply<T, P> supply;
    Tube v1a, v1b, v2a, v2b, v5b, v5a, rhythmTriode, v6b;
    Tube v3a, ltpPositive, ltpNegative, outputStage;
    Filter filter[28];  // filter 1..27 by number; [0] unused
    qelcSignalSplit<T, P> split;
    T leadGainRatio = 1;
    qelcTonestack<T, P> leadTonestack, rhythmTonestack;
    qelcSignalIO<T, P> io;
    T leadPost = 1, rhythmPost = 1;
    bool rhythm = false;
    bool crunchOn = false;
    T outputGain = 0;
    qelcTransformer<T, P> transformer;
    T feedback[2] = {0, 0};
    T feedbackGain = 0;
    qelcPresence<T, P> presence;
    T sampleRate = 44100;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    template <typename C>
    void run(T* const* data, int count, C channel) noexcept;
};

// Parameter ids of the Diruzeruvu amplifier; the per-channel ones act on the selected channel.
struct qvDiruzeruvuId : qvAmpVoiceId {
    static constexpr const qvParamFacts& PostGain = kQvParamPowerDrive;
    static constexpr const qvParamFacts& PreGain = kQvParamAmpGain1;
    static constexpr const qvParamFacts& RhythmChannel = kQvParamAmpChannel;
    static constexpr const qvParamFacts& Bright = kQvParamAmpBright;
    static constexpr const qvParamFacts& Crunch = kQvParamAmpCrunch;
};

template <typename T, int Q>
class amp_harlundDiruzeruvu
    : public qvChainModuleFrame<amp_harlundDiruzeruvu<T, Q>, T, Q, PRESET_AMP_HARLUNDDIRUZERUVU,
                                qvDiruzeruvuChain<T, Q>> {
public:
    static constexpr qvModuleSpec<PRESET_AMP_HARLUNDDIRUZERUVU> kSpec{
        "amp_harlundDiruzeruvu", kQvCategoryAmps, kQvCategoryAmps, 1, &qvDiruzeruvuFactorySettings};
    using qvChainModuleFrame<amp_harlundDiruzeruvu<T, Q>, T, Q, PRESET_AMP_HARLUNDDIRUZERUVU,
                             qvDiruzeruvuChain<T, Q>>::qvChainModuleFrame;

    static qvParamTable<amp_harlundDiruzeruvu> paramTable();
    wxString prefersDefaultCabinet() override;
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
};

void amp_harlundDiruzeruvu_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvDiruzeruvuChain<float, 0>;
extern template class qvDiruzeruvuChain<double, 1>;
extern template class amp_harlundDiruzeruvu<float, 0>;
extern template class amp_harlundDiruzeruvu<double, 1>;
