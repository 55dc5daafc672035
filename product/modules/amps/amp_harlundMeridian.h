// Meridian amplifier: a clean and a lead channel sharing the first triode, a
// convolution reverb summed in before the driver stages, two triode drivers
// (V3A, V3B), a push-pull pentode output stage with supply sag and an output
// transformer whose feedback returns through a presence/resonance network.
// The chain (qvMeridianChain) is kept apart from the module: the Meridian
// preamp runs its front half up to the reverb sum and output filters, the
// power amp its back half from the feedback sum on, both on this record.
#pragma once

#include "product/modules/amps/qvAmpChains.h"
#include "product/modules/frame/qvAmpCircuit.h"
#include "product/modules/frame/qvOwnedReverb.h"
#include "product/modules/frame/qvWideStage.h"

#include "primitives/qelCircuit/qelDiodeGate.h"
#include "primitives/qelCircuit/qelPresence.h"
#include "primitives/qelCircuit/qelSignalSplit.h"
#include "primitives/qelConvolver/qelFftConv.h"

#pragma pack(push, 1)
struct PRESET_AMP_HARLUNDMERIDIAN {
    TUBE_SET v1a;                   // first triode, both channels
    TUBE_SET v1bNoCap;              // clean, and lead without the cathode capacitor
    TUBE_SET v1bCap;                // lead with the cathode capacitor (id 21)
    TUBE_SET v2a;                   // lead
    TUBE_SET v2b;                   // lead
    TUBE_SET v3a;                   // first driver
    TUBE_SET v3b;                   // second driver
    TUBE_SET outputStage;           // push-pull pentodes
    boolxe cleanSelected;           // id 4: on = clean channel
    TONESTACK_SET cleanTonestack;   // ids 1..3 / 244..246 while clean
    boolxe cleanBright;             // id 19
    float32le cleanGain;            // id 106 while clean, 0..10
    TONESTACK_SET leadTonestack;    // ids 1..3 / 244..246 while lead
    float32le leadGain;             // id 106 while lead, 0..10
    float32le leadGain2;            // id 107, 0..10
    boolxe leadCathodeCap;          // id 21 (the units' gain boost)
    boolxe leadVoicing;             // id 20 (the units' volume boost)
    float32le presence;             // id 247, 0..10
    float32le resonance;            // id 261, 0..10
    RECTIFIER_SET supply;
    float32le nfbAmount;            // feedback editor
    float32le nfbTrim;              // enters the feedback normalisation as (value + 1)
    float32le outputLevel;          // ids 28 and 248, dB
    TRANSFORMER_SET transformer;
    DIODEGATE_SET diodeGate;        // lead clamp between V2A and V2B
    SIGNALIO_SET signalIO;
    FFT_CONVOLVER_SET reverb;       // id 162 sets its wet field (amount / 10)
    int32le reserved[32];           // never written

    PRESET_AMP_HARLUNDMERIDIAN() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_AMP_HARLUNDMERIDIAN) == 2696, "the Meridian record is a stored format");
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, v1a) == 0);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, v1bNoCap) == 180);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, v1bCap) == 360);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, v2a) == 540);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, v2b) == 720);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, v3a) == 900);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, v3b) == 1080);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, outputStage) == 1260);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, cleanSelected) == 1440);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, cleanTonestack) == 1444);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, cleanBright) == 1592);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, cleanGain) == 1596);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, leadTonestack) == 1600);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, leadGain) == 1748);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, leadGain2) == 1752);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, leadCathodeCap) == 1756);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, leadVoicing) == 1760);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, presence) == 1764);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, resonance) == 1768);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, supply) == 1772);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, nfbAmount) == 1852);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, nfbTrim) == 1856);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, outputLevel) == 1860);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, transformer) == 1864);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, diodeGate) == 1940);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, signalIO) == 1988);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, reverb) == 2232);
static_assert(offsetof(PRESET_AMP_HARLUNDMERIDIAN, reserved) == 2568);

// Writes the Meridian amplifier's factory settings over record (named fields only).
void qvMeridianFactorySettings(PRESET_AMP_HARLUNDMERIDIAN& record);
// The Meridian reverb's settings: "Amps/Meridian.ewav" relative to the reverbs
// folder, at half rate, with the wet amount given (0..10).
void qvMeridianReverbSettings(FFT_CONVOLVER_SET& set, float wet);

// What part of the circuit a module on the Meridian chain runs.
enum class qvMeridianRole {
    Amplifier,  // everything, oversampled stages, sagged preamp
    Preamp,     // input to the output filters after the reverb sum, plain stages, no sag
    PowerAmp,   // input, feedback sum, V3A, V3B, shelves, output stage, transformer
};

// The Meridian signal chain: blocks, their set-up from the record, the control
// mappings and the per-sample path. V1 is the sample type of the first triode
// (the amplifier computes it in double precision in both engines).
template <typename T, int P, typename V1 = T>
class qvMeridianChain {
public:
    using Tube = qelcTube3<T, P>;
    using FirstTube = qelcTube3<V1, std::is_same<V1, double>::value ? 1 : 0>;
    using Filter = qelcGenfilter<T, P>;

    // outputOffsetDb: the output law's offset (gain = exp((level - offset) / kLevelLaw)).
    explicit qvMeridianChain(qvMeridianRole role = qvMeridianRole::Amplifier, float outputOffsetDb = 16.0f);

    // Sets the role's blocks up from record at rate (writes the supply's dip
    // voltage into the role's stage records); the reverb is the owner's, the
    // stored controls are the owner's to re-send.
    void prepare(PRESET_AMP_HARLUNDMERIDIAN& record, T rate);
    // Flags, the selected channel's tone stack and gains, the lead voicing.
    void applyParams(const PRESET_AMP_HARLUNDMERIDIAN& record);

    // Control mappings; values are cleaned by the callers.
    void setOutputLevel(float dB) { outputGain = T(qelDbToGain(dB - outputOffset)); }
    void setPresence(float value) { qvSetPresence(presence, value); }
    void setResonance(float value) { qvSetResonance(presence, value); }

    // Wiper ratio and tone-stack load of the lead volume pot (1 MOhm, taper
    // 0.15, 3.9 MOhm across the upper leg) whose lower leg is loaded by
    // 100 MOhm (voicing on) or 150 kOhm.
    struct LeadVolume {
        float taper;  // t
        float upper;  // ohms
        float lower;  // ohms
        float ratio;  // lower / (upper + lower)
    };
    static LeadVolume leadVolume(float value, bool voicing);

    // In place, channel after channel (both in lockstep when there are two). audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild()
    {
        const qvMeridianRole r = role;
        const float offset = outputOffset;
        qvOwnedReverb<T, P>* const wet = reverb;
        qvRebuildBlock(*this, r, offset);
        reverb = wet;
    }

    qelcSignalIO<T, P> io;
    qelcPowerSupply<T, P> supply;
    FirstTube v1a;
    Tube v1bNoCap, v1bCap, v2a, v2b, v3a, v3b, outputStage;
    Filter filter[27];  // by number; 14 and 15 are the driver shelves
    qelcTonestack<T, P> cleanTonestack;
    qelcSignalSplit<T, P> split;
    qelcTonestack<T, P> leadTonestack;
    qelcTransformer<T, P> transformer;
    qelcDiodeGate<T, P> diodeGate;
    qelcPresence<T, P> presence;
    // The owner's reverb (null, or without a convolver: no wet signal).
    qvOwnedReverb<T, P>* reverb = nullptr;

    T outputGain = 0;
    T nfbGain = 0;
    T feedback[2] = {0, 0};
    T cleanVolume = 1;   // the split's coefficient
    T leadPreGain = 1;
    T leadPostRatio = 1;
    bool cleanOn = true;
    bool brightOn = true;
    bool capOn = false;
    T sampleRate = 44100;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    template <qvMeridianRole R, typename C>
    void run(T* const* data, int count, C channel, int channelCount) noexcept;
    template <qvMeridianRole R, typename C>
    qelLane<T, C> front(qelLane<T, C> x, qelLane<T, C> sag, C c, int channelCount) noexcept;
    // front's pieces, cut at its stages (the preamp runs them one after the
    // other over a chunk): clean up to V1B and from V1B on; lead up to V1B,
    // from V1B to V2A, from V2A to V2B and from V2B on; the reverb sum and the
    // output filters.
    template <typename C>
    qelLane<T, C> cleanToV1b(qelLane<T, C> y, C c) noexcept;
    template <qvMeridianRole R, typename C>
    qelLane<T, C> cleanFromV1b(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept;
    template <typename C>
    qelLane<T, C> leadToV1b(qelLane<T, C> y, C c) noexcept;
    template <qvMeridianRole R, typename C>
    qelLane<T, C> leadV1b(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept;
    template <qvMeridianRole R, typename C>
    qelLane<T, C> leadV2a(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept;
    template <qvMeridianRole R, typename C>
    qelLane<T, C> leadV2b(qelLane<T, C> y, qelLane<T, C> sag, C c) noexcept;
    template <typename C>
    qelLane<T, C> frontEnd(qelLane<T, C> y, C c, int channelCount) noexcept;
    // A triode of front: oversampled in the amplifier.
    template <qvMeridianRole R, typename C>
    qelLane<T, C> frontStage(Tube& tube, qelLane<T, C> in, qelLane<T, C> sag, C c) noexcept
    {
        if constexpr (R == qvMeridianRole::Amplifier)
            return tube.process_triode_os(in, sag, c);
        else
            return tube.process_triode(in, sag, c);
    }
    template <qvMeridianRole R, typename C>
    qelLane<T, C> back(qelLane<T, C> x, const qvSupplyTaps<qelLane<T, C>>& taps, C c) noexcept;
    template <typename C>
    qelLane<T, C> firstTriode(qelLane<T, C> x, C c) noexcept;

    qvMeridianRole role;
    float outputOffset;
};

// Parameter ids of the Meridian amplifier (and of the units that run its chain).
struct qvMeridianId : qvAmpVoiceId {
    static constexpr const qvParamFacts& Clean = kQvParamClean;
    static constexpr const qvParamFacts& Bright = kQvParamFeature1;
    static constexpr const qvParamFacts& LeadVoicing = kQvParamFeature2;  // the units' volume boost
    static constexpr const qvParamFacts& CathodeCap = kQvParamFeature3;   // the units' gain boost
    static constexpr const qvParamFacts& Gain = kQvParamAmpGain1;
    static constexpr const qvParamFacts& LeadGain2 = kQvParamAmpGain2;    // the units' lead volume
    static constexpr const qvParamFacts& ReverbAmount = kQvParamReverbAmount;
};

// The Meridian module front: the amplifier and the preamp that runs the
// chain's front half. M gives the identity (kSpec), the chain's role
// (kRole), the output law's offset (kOutputOffsetDb) and whether the
// presence and resonance ids are answered (kPresenceControls). The reverb is
// owned here.
template <typename M, typename T, int Q, typename V1>
class qvMeridianModule
    : public qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDMERIDIAN, qvMeridianChain<T, Q, V1>> {
public:
    using Frame = qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDMERIDIAN, qvMeridianChain<T, Q, V1>>;

    explicit qvMeridianModule(qelcGenericNative<T, Q>* engine) : Frame(engine, M::kRole, M::kOutputOffsetDb)
    {
        this->chain.reverb = &reverb;
    }

    static qvParamTable<M> paramTable();
    void OnPrepare() override;

    // The reverb's wet level and switch from a stored amount (0..10).
    void setReverbAmount(float stored) noexcept { reverb.applyAmount(stored); }

    qvOwnedReverb<T, Q> reverb;

protected:
    // The reverb's impulse, read and prepared without the engine's lock.
    void OnLoadFiles() override
    {
        // After a new record the reverb starts anew, as the chain does.
        reverb.load(this->getSampleRate(), this->record.reverb, this->getEngine()->getCriticalSectionGUI(),
                    this->lifeToken(), this->recordReplaced);
    }
};

template <typename T, int Q>
class amp_harlundMeridian : public qvMeridianModule<amp_harlundMeridian<T, Q>, T, Q, double> {
public:
    static constexpr qvModuleSpec<PRESET_AMP_HARLUNDMERIDIAN> kSpec{"amp_harlundMeridian", kQvCategoryAmps,
                                                                    kQvCategoryAmps, 1, &qvMeridianFactorySettings};
    static constexpr qvMeridianRole kRole = qvMeridianRole::Amplifier;
    static constexpr float kOutputOffsetDb = 16.0f;
    static constexpr bool kPresenceControls = true;
    using qvMeridianModule<amp_harlundMeridian<T, Q>, T, Q, double>::qvMeridianModule;

    bool setupTweakableList(qelTweakSink* dialog) override;
    wxString prefersDefaultCabinet() override;
};

void amp_harlundMeridian_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvMeridianChain<float, 0, double>;
extern template class qvMeridianChain<double, 1, double>;
extern template class qvMeridianChain<float, 0, float>;
extern template class qvMeridianModule<amp_harlundMeridian<float, 0>, float, 0, double>;
extern template class qvMeridianModule<amp_harlundMeridian<double, 1>, double, 1, double>;
extern template class amp_harlundMeridian<float, 0>;
extern template class amp_harlundMeridian<double, 1>;
