// Cobalt amplifier: three exclusive channels. The clean channel has a short
// path of its own; crunch and ultra share the drive path and differ in knobs,
// fat switch and tone stack. After the channel merge one common chain follows:
// V3B, master, phase inverter, push-pull output stage with supply sag and the
// output transformer with feedback through a presence splitter and a resonance
// shelf. The chain (qvCobaltChain) is kept apart from the module so the Cobalt
// preamp can run it on the same record layout.
#pragma once

#include "product/modules/frame/qvAmpCircuit.h"

#include "primitives/qelCircuit/qelDiodeGate.h"
#include "primitives/qelCircuit/qelHarmonicConverger.h"
#include "primitives/qelCircuit/qelSignalSplit.h"

// Tube slots of the Cobalt record.
enum : int {
    kCobaltV1A = 0,
    kCobaltV1B,
    kCobaltV2A,
    kCobaltV2B,
    kCobaltV3A,
    kCobaltV3B,
    kCobaltLtpPositive,
    kCobaltLtpNegative,
    kCobaltOutputStage,
    kCobaltTubeSlots
};

#pragma pack(push, 1)
struct PRESET_AMP_HARLUNDCOBALT {
    boolxe moduleSwitch;                 // stored only
    TUBE_SET tubes[kCobaltTubeSlots];    // V1A .. output stage
    TONESTACK_SET cleanTonestack;
    TONESTACK_SET crunchTonestack;
    TONESTACK_SET ultraTonestack;
    float32le cleanGain;                 // id 106 (clean), 0..10
    float32le crunchGain;                // id 106 (crunch)
    float32le ultraGain;                 // id 106 (ultra)
    float32le crunchVolume;              // id 107 (crunch)
    float32le ultraVolume;               // id 107 (ultra)
    float32le master;                    // id 23
    float32le presence;                  // id 247
    float32le resonance;                 // id 261
    RECTIFIER_SET supply;
    float32le negativeFeedback;          // feedback editor
    float32le outputLevelDb;             // ids 28 and 248; applied 55 dB lower
    TRANSFORMER_SET transformer;
    boolxe ultraSelected;                // id 180
    boolxe crunchSelected;               // id 181
    boolxe cleanSelected;                // id 182
    boolxe ultraFat;                     // id 183 (ultra)
    boolxe crunchFat;                    // id 183 (crunch)
    HARMONICCONVERGER_SET converger;     // stored only
    DIODEGATE_SET gate;                  // noise gate; control (+8) is id 205
    SIGNALIO_SET signalIO;
    int32le reserved[32];                // never written

    PRESET_AMP_HARLUNDCOBALT() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_AMP_HARLUNDCOBALT) == 2720, "the Cobalt record is a stored format");
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, tubes) == 4);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, cleanTonestack) == 1624);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, crunchTonestack) == 1772);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, ultraTonestack) == 1920);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, cleanGain) == 2068);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, crunchGain) == 2072);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, ultraGain) == 2076);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, crunchVolume) == 2080);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, ultraVolume) == 2084);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, master) == 2088);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, presence) == 2092);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, resonance) == 2096);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, supply) == 2100);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, negativeFeedback) == 2180);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, outputLevelDb) == 2184);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, transformer) == 2188);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, ultraSelected) == 2264);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, crunchSelected) == 2268);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, cleanSelected) == 2272);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, ultraFat) == 2276);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, crunchFat) == 2280);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, converger) == 2284);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, gate) == 2300);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, signalIO) == 2348);
static_assert(offsetof(PRESET_AMP_HARLUNDCOBALT, reserved) == 2592);

// Writes the Cobalt factory settings over record (named fields only).
void qvCobaltFactorySettings(PRESET_AMP_HARLUNDCOBALT& record);

// Resonance shelf of the feedback path for a control position: corner (Hz) and level (dB).
struct qvCobaltResonance {
    float hz;
    float dB;
};
qvCobaltResonance qvCobaltResonanceShelf(float value);
// Presence splitter coefficient for a control position.
float qvCobaltPresenceCoefficient(float value);

template <typename T, int P>
class qvCobaltChain {
public:
    using Tube = qelcTube3<T, P>;
    using Filter = qelcGenfilter<T, P>;

    // oversampledDriveStages: V2A, V2B and V3A use the oversampled plate follower.
    explicit qvCobaltChain(bool oversampledDriveStages = true) : oversampled(oversampledDriveStages) {}

    // Sets every block up from record at rate (writes the supply's dip voltage
    // into the stage records); controls are the owner's to re-send.
    void prepare(PRESET_AMP_HARLUNDCOBALT& record, T rate);
    // The selected channel's tone stacks, gain filter, fat filter and volumes.
    void applyParams(const PRESET_AMP_HARLUNDCOBALT& record);

    void setMaster(float value) { masterGain = T(linToLogTaper(qvPosition(value), 0.3f)); }
    void setOutputLevel(float dB) { outputGain = T(qelDbToGain(dB - 55.0f)); }
    void setPresence(float value) { presenceSplit.setCoeff(T(qvCobaltPresenceCoefficient(value))); }
    void setResonance(float value);
    void setGateControl(float value);

    // In place, channel after channel. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild()
    {
        const bool o = oversampled;
        qvRebuildBlock(*this, o);
    }

    qelcSignalIO<T, P> io;
    qelcDiodeGate<T, P> gate;
    qelcPowerSupply<T, P> supply;
    Tube tubes[kCobaltTubeSlots];
    qelcTonestack<T, P> cleanTonestack, crunchTonestack, ultraTonestack;
    Filter c1, c2, c3, c4;
    qelcSignalSplit<T, P> cleanVolume;
    Filter d[18];  // D1..D17 by number; [0] unused
    Filter c5;
    qelcTransformer<T, P> transformer;
    qelcSignalSplit<T, P> presenceSplit;
    Filter r1;
    bool cleanOn = false, crunchOn = false, ultraOn = false;  // the selected bytes
    T volume = 1;
    T masterGain = 1;
    T outputGain = 0;
    T feedbackGain = 0;
    T feedback[2] = {0, 0};
    T sampleRate = 44100;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    template <typename C>
    void run(T* const* data, int count, C channel) noexcept;
    template <typename C>
    inline qelLane<T, C> driveStage(Tube& stage, qelLane<T, C> x, qelLane<T, C> s, C c) noexcept
    {
        return oversampled ? stage.process_triode_os(x, s, c) : stage.process_triode(x, s, c);
    }
    bool oversampled;
};

// Parameter ids of the Cobalt amplifier (and of the modules that run its chain).
struct qvCobaltId : qvAmpVoiceId {
    static constexpr const qvParamFacts& Master = kQvParamPowerDrive;
    static constexpr const qvParamFacts& Gain = kQvParamAmpGain1;
    static constexpr const qvParamFacts& Volume = kQvParamAmpGain2;
    static constexpr const qvParamFacts& Ultra = kQvParamAmpChannel;
    static constexpr const qvParamFacts& Crunch = kQvParamAmpBright;
    static constexpr const qvParamFacts& Clean = kQvParamAmpCrunch;
    static constexpr const qvParamFacts& Fat = kQvParamAmpFat;
    static constexpr const qvParamFacts& Gate = kQvParamNoiseControl;
};

// The Cobalt module: the amplifier and the preamp that runs its chain. M gives
// the identity (kSpec) and the chain's option (kOversampledDriveStages).
template <typename M, typename T, int Q>
class qvCobaltModule : public qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDCOBALT, qvCobaltChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDCOBALT, qvCobaltChain<T, Q>>;

    explicit qvCobaltModule(qelcGenericNative<T, Q>* engine) : Frame(engine, M::kOversampledDriveStages) {}

    static qvParamTable<M> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;

private:
    // Makes word the only selected channel word (when on) and applies the channel.
    void selectChannel(boolxe& word, bool on);
};

template <typename T, int Q>
class amp_harlundCobalt : public qvCobaltModule<amp_harlundCobalt<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_AMP_HARLUNDCOBALT> kSpec{"amp_harlundCobalt", kQvCategoryAmps,
                                                                  kQvCategoryAmps, 1, &qvCobaltFactorySettings};
    static constexpr bool kOversampledDriveStages = true;
    using qvCobaltModule<amp_harlundCobalt<T, Q>, T, Q>::qvCobaltModule;

    wxString prefersDefaultCabinet() override;
};

void amp_harlundCobalt_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvCobaltChain<float, 0>;
extern template class qvCobaltChain<double, 1>;
extern template class qvCobaltModule<amp_harlundCobalt<float, 0>, float, 0>;
extern template class qvCobaltModule<amp_harlundCobalt<double, 1>, double, 1>;
extern template class amp_harlundCobalt<float, 0>;
extern template class amp_harlundCobalt<double, 1>;
