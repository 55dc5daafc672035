// Basalt amplifier: two amp channels (lead and rhythm) that share every tube
// stage but the second (V1B), one tone stack and the power section. The chain
// (qvBasaltChain) is kept apart from the module so the Basalt preamp and power
// amp modules can run it on the same record layout.
#pragma once

#include "product/modules/amps/qvAmpChains.h"
#include "product/modules/frame/qvAmpCircuit.h"
#include "product/modules/frame/qvRampedGain.h"

#include "primitives/qelCircuit/qelPresence.h"
#include "primitives/qelCircuit/qelSignalSplit.h"

#pragma pack(push, 1)
struct PRESET_AMP_HARLUNDBASALT {
    boolxe inputAttenuation;        // id 4: on halves the input
    TUBE_SET v1a;                   // "Input stage (V1A)"
    TUBE_SET v1bSmallCap;           // lead channel's V1B
    TUBE_SET v1bLargeCap;           // rhythm channel's V1B
    float32le leadGain;             // id 106, 0..10
    float32le rhythmGain;           // id 107, 0..10
    TUBE_SET v2a;
    TUBE_SET v2b;
    TUBE_SET v5b;
    TUBE_SET v5a;
    TUBE_SET v3a;
    TUBE_SET ltpPositive;
    TUBE_SET ltpNegative;
    TUBE_SET outputStage;           // push-pull pentodes
    TONESTACK_SET tonestack;        // ids 1/244, 2/245, 3/246; byte 24 follows the active post gain word
    float32le leadPostGain;         // id 23, 0..10
    float32le rhythmPostGain;       // id 250, 0..10
    float32le presence;             // id 247, 0..10
    float32le resonance;            // id 261, 0..10
    RECTIFIER_SET supply;
    float32le negativeFeedback;     // feedback editor
    float32le outputLevelDb;        // ids 28 and 248, -32..32
    TRANSFORMER_SET transformer;
    boolxe rhythmChannel;           // id 180: on = rhythm
    boolxe bright;                  // id 181
    boolxe crunch;                  // id 182
    SIGNALIO_SET signalIO;
    int32le reserved[32];           // never written

    PRESET_AMP_HARLUNDBASALT() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_AMP_HARLUNDBASALT) == 2704, "the Basalt record is a stored format");
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v1a) == 4);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v1bSmallCap) == 184);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v1bLargeCap) == 364);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, leadGain) == 544);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, rhythmGain) == 548);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v2a) == 552);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v2b) == 732);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v5b) == 912);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v5a) == 1092);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, v3a) == 1272);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, ltpPositive) == 1452);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, ltpNegative) == 1632);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, outputStage) == 1812);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, tonestack) == 1992);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, leadPostGain) == 2140);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, rhythmPostGain) == 2144);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, presence) == 2148);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, resonance) == 2152);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, supply) == 2156);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, negativeFeedback) == 2236);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, outputLevelDb) == 2240);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, transformer) == 2244);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, rhythmChannel) == 2320);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, bright) == 2324);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, crunch) == 2328);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, signalIO) == 2332);
static_assert(offsetof(PRESET_AMP_HARLUNDBASALT, reserved) == 2576);

// Writes the Basalt factory settings over record (named fields only).
void qvBasaltFactorySettings(PRESET_AMP_HARLUNDBASALT& record);
// The part of them that the power amp writes too: every named field but the
// eight preamp stages, with the amplifier's input/output level (1.0).
void qvBasaltPowerFactorySettings(PRESET_AMP_HARLUNDBASALT& record);

// Component values of the Basalt presence network at rate, both controls at 0.
template <typename T, int P>
void qvBasaltPresenceNetwork(qelcPresence<T, P>& presence, T rate)
{
    qvSetPresenceParts(presence, rate, kQvBasaltPresenceParts);
    presence.applyParams();
}

// The Basalt signal chain: blocks, their set-up from the record, the control
// mappings and the per-sample path.
template <typename T, int P>
class qvBasaltChain {
public:
    using Tube = qelcTube3<T, P>;
    using Filter = qelcGenfilter<T, P>;

    // oversampledStages: V1B (lead), V2A, V2B and V5B use the oversampled plate
    // follower; shapedFeedback: the feedback passes the presence network.
    explicit qvBasaltChain(bool oversampledStages = true, bool shapedFeedback = true)
        : oversampled(oversampledStages), shapeFeedback(shapedFeedback)
    {
    }

    // Sets every block up from record at rate (writes the supply's dip voltage
    // into the stage records); stored controls are the owner's to re-send.
    void prepare(PRESET_AMP_HARLUNDBASALT& record, T rate);
    // Channel, bright and crunch dependent filters and the V1B gain.
    void applyParams(const PRESET_AMP_HARLUNDBASALT& record);

    // Control mappings; values are cleaned by the callers.
    void setTone(int control, float value) { qvSetTone(tonestack, control, value); }  // 0 bass, 1 mid, 2 treble
    void setInputAttenuation(bool on) { inputAttenuation = on ? T(0.5) : T(1); }
    // The gains ramp over `samples` (0: at once).
    void setLeadPostGain(float value, int samples = 0) { leadPost.set(T(postGain(value)), samples); }
    void setRhythmPostGain(float value, int samples = 0) { rhythmPost.set(T(postGain(value)), samples); }
    void setOutputLevel(float dB, int samples = 0) { outputGain.set(T(qelDbToGain(dB - 38.0f)), samples); }
    // The gain pots redesign a filter; over a ramp of `samples` the block
    // follows them every kGainPotStep samples (0: at once).
    static constexpr int kGainPotStep = 4;
    void setLeadGain(float value, int samples = 0);
    void setRhythmGain(float value, int samples = 0);
    void setChannel(bool rhythmOn)
    {
        rhythm = rhythmOn;
        alternativeV1b = !rhythmOn;
    }
    void setPresence(float value) { qvSetPresence(presence, value); }
    void setResonance(float value) { qvSetResonance(presence, value); }

    // Wiper ratio of a 1 MOhm pot (taper 0.15) whose lower part is loaded by 2.2 MOhm.
    static float postGain(float value);

    // In place, channel after channel. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild()
    {
        const bool o = oversampled, s = shapeFeedback;
        qvRebuildBlock(*this, o, s);
    }

    qelcSignalIO<T, P> io;
    qelcPowerSupply<T, P> supply;
    T inputAttenuation = T(0.5);
    Tube v1a, v1bSmall, v1bLarge;
    bool alternativeV1b = true;
    T v1bGain = 1;
    Tube v2a, v2b, v5b, v5a, v3a, ltpPositive, ltpNegative, outputStage;
    // The fixed and switched filters, in the order of the signal path.
    Filter inputShelf;         // high shelf at 10 kHz before V1A
    Filter v1aCoupling;        // 7 Hz high pass after V1A
    Filter v1aShelf;           // low shelf at 10.5 kHz (lead) or 8.2 kHz (rhythm)
    Filter leadTreble;         // lead: high shelf at 800 Hz
    Filter rhythmLowShelf;     // rhythm: low shelf at 210 Hz (crunch) or 1.7 kHz
    Filter rhythmCrunchShelf;  // rhythm: high shelf at 2.07 kHz (crunch) or low shelf at 211 Hz
    Filter rhythmTreble;       // rhythm: high shelf at 280 Hz (crunch) or 20 Hz
    Filter brightMid;          // rhythm, bright: high shelf at 750 Hz
    Filter brightTreble;       // rhythm, bright: high shelf at 10.5 kHz
    Filter brightBass;         // rhythm, bright: low shelf at 70 Hz
    Filter leadMidShelf;       // lead, after V1B: low shelf at 1.5 kHz
    Filter leadBassCut;        // lead, after V1B: low shelf at 40 Hz
    Filter v5bLoadCut;         // after V5B: low shelf at 19.3 kHz, -23.3 dB ...
    Filter v5bLowRestore;      // ... given back below 2 Hz
    Filter v5aTreble;          // high shelf at 2.7 kHz before V5A
    Filter v5aMid;             // high shelf at 620 Hz before V5A
    Filter toneStackFeed;      // after V5A: high shelf at 100 Hz, -8 dB, with a fixed loss
    Filter postCoupling;       // 20 Hz high pass after the post gain
    qelcSignalSplit<T, P> split;
    Filter leadShelf;
    Filter v2aLoad;
    qelcTonestack<T, P> tonestack;
    qvRampedGain<T> leadPost{T(1)}, rhythmPost{T(1)};
    qvRampedGain<T> leadGainKnob, rhythmGainKnob;  // the gain pots' positions
    bool rhythm = false;
    qvRampedGain<T> outputGain;
    qelcTransformer<T, P> transformer;
    T feedback[2] = {0, 0};
    T feedbackGain = 0;
    qelcPresence<T, P> presence;
    T sampleRate = 44100;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    void designLeadGain(float value);
    void designRhythmGain(float value);
    // The gain pots' step at sample i of a block while either ramps.
    void followGainKnobs(int i) noexcept;
    template <typename C>
    void run(T* const* data, int count, C channel) noexcept;
    template <typename C>
    inline qelLane<T, C> plateFollower(Tube& stage, qelLane<T, C> x, qelLane<T, C> s, C c) noexcept
    {
        return oversampled ? stage.process_triode_os(x, s, c) : stage.process_triode(x, s, c);
    }
    bool oversampled;
    bool shapeFeedback;
};

// Parameter ids of the Basalt amplifier (and of the modules that run its chain).
struct qvBasaltId : qvAmpVoiceId {
    static constexpr const qvParamFacts& InputAttenuation = kQvParamClean;
    static constexpr const qvParamFacts& LeadPostGain = kQvParamPowerDrive;
    static constexpr const qvParamFacts& LeadGain = kQvParamAmpGain1;
    static constexpr const qvParamFacts& RhythmGain = kQvParamAmpGain2;
    static constexpr const qvParamFacts& RhythmChannel = kQvParamAmpChannel;
    static constexpr const qvParamFacts& Bright = kQvParamAmpBright;
    static constexpr const qvParamFacts& Crunch = kQvParamAmpCrunch;
    static constexpr const qvParamFacts& RhythmPostGain = kQvParamPowerDrive2;
};

// Circuit-board captions of the Basalt stages (the amplifier names the tube
// positions, the preamp does not).
struct qvBasaltCaptions {
    const char* v1a;
    const char* v1bSmall;
    const char* v1bLarge;
    const char* v2a;
    const char* v2b;
    const char* v5b;
    const char* v5a;
    const char* v3a;
};

// The Basalt module: the amplifier and the preamp that runs its chain. M gives
// the identity (kSpec), the chain's options (kChainOptions: oversampled stages,
// shaped feedback; the presence and resonance ids go with the shaped feedback)
// and the board's captions (kCaptions).
template <typename M, typename T, int Q>
class qvBasaltModule : public qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDBASALT, qvBasaltChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDBASALT, qvBasaltChain<T, Q>>;

    explicit qvBasaltModule(qelcGenericNative<T, Q>* engine)
        : Frame(engine, M::kOversampledStages, M::kShapedFeedback)
    {
    }

    static qvParamTable<M> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
};

template <typename T, int Q>
class amp_harlundBasalt : public qvBasaltModule<amp_harlundBasalt<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_AMP_HARLUNDBASALT> kSpec{"amp_harlundBasalt", kQvCategoryAmps,
                                                                  kQvCategoryAmps, 1, &qvBasaltFactorySettings};
    static constexpr bool kOversampledStages = true;
    static constexpr bool kShapedFeedback = true;
    static constexpr qvBasaltCaptions kCaptions{"Input stage (V1A)", "Triode (V1B, small cap)",
                                                "Triode (V1B, large cap)", "Triode (V2A)", "Triode (V2B)",
                                                "Triode (V5B)", "Triode (V5A)", "Triode (V3A)"};
    using qvBasaltModule<amp_harlundBasalt<T, Q>, T, Q>::qvBasaltModule;

    wxString prefersDefaultCabinet() override;
};

void amp_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvBasaltChain<float, 0>;
extern template class qvBasaltChain<double, 1>;
extern template class qvBasaltModule<amp_harlundBasalt<float, 0>, float, 0>;
extern template class qvBasaltModule<amp_harlundBasalt<double, 1>, double, 1>;
extern template class amp_harlundBasalt<float, 0>;
extern template class amp_harlundBasalt<double, 1>;
