// Heron combo amplifier: an input triode shared by a clean channel (passive
// filters and one volume) and a lead channel (two more triodes between a pre
// and a post control), a convolution spring reverb fed from the channel and
// mixed back into the dry path, a recovery triode, one tone stack with a boost
// switch, a triode and a driver feeding push-pull pentodes with supply sag,
// the output transformer and a feedback loop back to the stage after the tone
// stack. The chain (qvHeronChain) runs the whole amplifier or one of its
// halves, so the Heron preamp and power amp run it on the same record.
#pragma once

#include "product/modules/amps/qvAmpChains.h"
#include "product/modules/frame/qvAmpCircuit.h"
#include "product/modules/frame/qvOwnedReverb.h"

#include "primitives/qelConvolver/qelFftConv.h"

#pragma pack(push, 1)
struct PRESET_AMP_HARLUNDHERON {
    int32le cleanChannel;           // id 4: 2006 selects the clean channel, else the lead channel
    float32le normalVolume;         // id 106, 0..10
    float32le preGain;              // id 107, 0..10
    float32le postGain;             // id 250, 0..10
    TUBE_SET stageV1A;              // "Input stage V1A"
    TUBE_SET stageV1B;              // after the reverb mix
    int32le boost;                  // id 180: 2006 is on
    TUBE_SET stageV2A;              // first lead stage
    TUBE_SET stageV2B;              // second lead stage
    TUBE_SET stageV3A;              // after the tone stack
    TUBE_SET stageV3B;              // driver and phase split
    TUBE_SET stageOutput;           // push-pull pentodes
    TONESTACK_SET tonestack;        // ids 244, 245, 246
    RECTIFIER_SET supply;
    float32le feedbackAmount;       // factor on the feedback gain
    float32le outputLevel;          // id 248, -32..32
    TRANSFORMER_SET transformer;
    FFT_CONVOLVER_SET reverb;       // wet holds id 162 / 10
    SIGNALIO_SET signalIO;
    int32le reserved[32];           // never written

    PRESET_AMP_HARLUNDHERON() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_AMP_HARLUNDHERON) == 2300, "the Heron record is a stored format");
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, cleanChannel) == 0);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, normalVolume) == 4);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, preGain) == 8);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, postGain) == 12);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, stageV1A) == 16);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, stageV1B) == 196);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, boost) == 376);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, stageV2A) == 380);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, stageV2B) == 560);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, stageV3A) == 740);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, stageV3B) == 920);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, stageOutput) == 1100);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, tonestack) == 1280);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, supply) == 1428);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, feedbackAmount) == 1508);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, outputLevel) == 1512);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, transformer) == 1516);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, reverb) == 1592);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, reverb.wet) == 1856);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, signalIO) == 1928);
static_assert(offsetof(PRESET_AMP_HARLUNDHERON, reserved) == 2172);

// Writes the Heron factory settings over record (named fields only).
void qvHeronFactorySettings(PRESET_AMP_HARLUNDHERON& record);

// Which part of the circuit a chain runs.
enum class qvHeronSection {
    Amplifier,  // the whole amplifier
    Preamp,     // input to V3A and the output filters; every triode plain at full supply
    PowerAmp,   // V3B driver and phase split, output stage, supply, transformer
};

// The Heron signal chain: blocks, their set-up from the record, the control
// mappings and the per-sample paths of the amplifier and its two halves.
template <typename T, int P>
class qvHeronChain {
public:
    using Tube = qelcTube3<T, P>;
    using Filter = qelcGenfilter<T, P>;

    // Filters by place: clean path, lead path, mix path (as the amplifier
    // counts them) and the feedback shelf.
    enum : int { C1, C2, C3, L1, L2, L3, L4, L5, L6, L7, M1, M2, M3, M4, M5, M6, M7, N1, kFilters };

    explicit qvHeronChain(qvHeronSection part = qvHeronSection::Amplifier) : section(part) {}

    // Sets every block up from record at rate (writes the supply's dip voltage
    // into the stage records) and, where the section runs it, creates or keeps
    // the reverb and loads its impulse; stored controls are the owner's to re-send.
    void prepare(PRESET_AMP_HARLUNDHERON& record, T rate);

    // Control mappings; values are cleaned by the callers. Allocation-free.
    void setChannel(bool clean)
    {
        cleanActive = clean;
        reverbSend = T(0.0425f);
    }
    void setNormalVolume(float value);
    void setPreGain(float value);
    void setPostGain(float value) { postFactor = T(linToLogTaper(value / 10.0f, 0.3f)); }
    void setReverbAmount(float storedAmount) { reverb.applyAmount(storedAmount); }
    void setBoost(bool on)
    {
        tonestack.boostSwitch = on;
        tonestack.recalculate();
    }
    void setTone(int control, float value) { qvSetTone(tonestack, control, value); }  // 0 bass, 1 mid, 2 treble
    void setOutputLevel(float level)
    {
        outputGain = T(qelDbToGain(level - (section == qvHeronSection::Preamp ? 44.0f : 20.0f)));
    }

    // In place; both channels in lockstep when two are given. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild()
    {
        const qvHeronSection part = section;
        qvRebuildBlock(*this, part);
    }

    qvHeronSection getSection() const noexcept { return section; }

    qelcSignalIO<T, P> io;
    bool cleanActive = true;
    Filter filter[kFilters];
    T normalFactor = 1, preRatio = 1, postFactor = 1;
    qvOwnedReverb<T, P> reverb;
    qelcPowerSupply<T, P> supply;
    Tube v1a, v2a, v2b, v1b, v3a, v3b, outputStage;
    qelcTonestack<T, P> tonestack;
    T reverbSend = T(0.0425f);
    T outputGain = 0;
    qelcTransformer<T, P> transformer;
    T feedbackTap[2] = {0, 0};
    T feedbackGain = 0;
    T sampleRate = 44100;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    template <typename C>
    void runAmplifier(T* const* data, int count, C channel, int channelCount) noexcept;
    template <typename C>
    void runPreamp(T* const* data, int count, C channel, int channelCount) noexcept;
    template <typename C>
    void runPowerAmp(T* const* data, int count, C channel) noexcept;
    // Clean or lead channel of one sample: clean at the plain supply (preamp) or with taps.
    template <typename C>
    qelLane<T, C> channelSection(qelLane<T, C> y, qelLane<T, C> t2, qelLane<T, C> t3, C c) noexcept;
    // Its pieces: the clean channel; the lead channel up to V2A's shelf, V2B,
    // and the lead shelves after V2B.
    template <typename C>
    qelLane<T, C> cleanSection(qelLane<T, C> y, C c) noexcept;
    template <typename C>
    qelLane<T, C> leadFront(qelLane<T, C> y, qelLane<T, C> t3, C c) noexcept;
    template <typename C>
    qelLane<T, C> leadV2b(qelLane<T, C> y, qelLane<T, C> t2, C c) noexcept;
    template <typename C>
    qelLane<T, C> leadBack(qelLane<T, C> y, C c) noexcept;
    // The reverb fed from the channel's output, summed with the dry path's
    // shelves: the signal before V1B.
    template <typename C>
    qelLane<T, C> reverbMix(qelLane<T, C> a, C c, int channelCount) noexcept;

    qvHeronSection section;
};

// Parameter ids of the Heron amplifier (and of the modules that run its chain).
struct qvHeronId {
    static constexpr const qvParamFacts& Clean = kQvParamClean;
    static constexpr const qvParamFacts& NormalVolume = kQvParamAmpGain1;
    static constexpr const qvParamFacts& PreGain = kQvParamAmpGain2;
    static constexpr const qvParamFacts& ReverbAmount = kQvParamReverbAmount;
    static constexpr const qvParamFacts& Boost = kQvParamAmpChannel;
    static constexpr const qvParamFacts& Bass = kQvParamAmpBass;
    static constexpr const qvParamFacts& Mid = kQvParamAmpMid;
    static constexpr const qvParamFacts& Treble = kQvParamAmpTreble;
    static constexpr const qvParamFacts& OutputLevel = kQvParamPowerOutputLevel;
    static constexpr const qvParamFacts& PostGain = kQvParamPowerDrive2;
};

// The Heron module: the amplifier and the units that run its chain. M gives
// the identity (kSpec) and the section of the chain it runs (kSection).
template <typename M, typename T, int Q>
class qvHeronModule : public qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDHERON, qvHeronChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<M, T, Q, PRESET_AMP_HARLUNDHERON, qvHeronChain<T, Q>>;

    explicit qvHeronModule(qelcGenericNative<T, Q>* engine) : Frame(engine, M::kSection) {}

    static qvParamTable<M> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;

protected:
    // The spring's impulse, read and prepared without the engine's lock.
    void OnLoadFiles() override;

public:
};

template <typename T, int Q>
class amp_harlundHeron : public qvHeronModule<amp_harlundHeron<T, Q>, T, Q> {
public:
    static constexpr qvModuleSpec<PRESET_AMP_HARLUNDHERON> kSpec{"amp_harlundHeron", kQvCategoryAmps,
                                                                 kQvCategoryAmps, 1, &qvHeronFactorySettings};
    static constexpr qvHeronSection kSection = qvHeronSection::Amplifier;
    using qvHeronModule<amp_harlundHeron<T, Q>, T, Q>::qvHeronModule;

    wxString prefersDefaultCabinet() override;
};

void amp_harlundHeron_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvHeronChain<float, 0>;
extern template class qvHeronChain<double, 1>;
extern template class qvHeronModule<amp_harlundHeron<float, 0>, float, 0>;
extern template class qvHeronModule<amp_harlundHeron<double, 1>, double, 1>;
extern template class amp_harlundHeron<float, 0>;
extern template class amp_harlundHeron<double, 1>;
