// Quarry amplifier: three exclusive channels behind one shared first triode
// (V1B, always computed in double precision). Clean has its own shelves, tone
// stack and bright network; crunch and lead share the drive path (diode gate,
// V2B, V2A, V3B) and differ in its three channel filters, the gain tapers and
// their tone stacks. V1A follows the channel section; after the channel
// merge come V3A with the master, the long-tailed-pair phase inverter, the push-pull pentode output
// stage with supply sag, the output transformer and the feedback loop back to
// the phase inverter.
#pragma once

#include "product/modules/frame/qvAmpCircuit.h"
#include "product/modules/frame/qvWideStage.h"

#include "primitives/qelCircuit/qelDiodeGate.h"
#include "primitives/qelCircuit/qelSignalSplit.h"

// Tube slots of the Quarry record.
enum : int {
    kQuarryV1A = 0,
    kQuarryV1B,
    kQuarryV2A,
    kQuarryV2B,
    kQuarryV3A,
    kQuarryV3B,
    kQuarryLtpPositive,
    kQuarryLtpNegative,
    kQuarryOutputStage,
    kQuarryTubeSlots
};

// Tone-stack slots of the Quarry record.
enum : int { kQuarryClean = 0, kQuarryCrunch, kQuarryLead, kQuarryChannels };

#pragma pack(push, 1)
struct PRESET_AMP_HARLUNDQRY {
    int32le marker;                              // 2006, never read
    TUBE_SET tubes[kQuarryTubeSlots];            // V1A .. output stage
    TONESTACK_SET tonestacks[kQuarryChannels];   // clean, crunch, lead
    float32le cleanGain;                         // id 106 (clean), 0..10
    float32le crunchGain;                        // id 106 (crunch)
    float32le leadGain;                          // id 106 (lead)
    float32le leadVolume;                        // id 107 (lead)
    float32le crunchVolume;                      // id 107 (crunch)
    float32le master;                            // id 23
    float32le reservedA;                         // written by the factory settings, never read
    float32le reservedB;
    RECTIFIER_SET supply;
    float32le feedbackAmount;                    // feedback editor
    float32le outputLevel;                       // ids 28 and 248; 32 is unity gain
    TRANSFORMER_SET transformer;
    boolxe leadSelect;                           // id 180
    boolxe crunchSelect;                         // id 181
    boolxe cleanSelect;                          // id 182
    DIODEGATE_SET gate;
    SIGNALIO_SET signalIO;
    int32le reserved[32];                        // never written

    PRESET_AMP_HARLUNDQRY() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_AMP_HARLUNDQRY) == 2696, "the Quarry record is a stored format");
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, marker) == 0);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes) == 4);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryV1B]) == 184);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryV2A]) == 364);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryV2B]) == 544);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryV3A]) == 724);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryV3B]) == 904);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryLtpPositive]) == 1084);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryLtpNegative]) == 1264);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tubes[kQuarryOutputStage]) == 1444);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tonestacks) == 1624);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tonestacks[kQuarryCrunch]) == 1772);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, tonestacks[kQuarryLead]) == 1920);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, cleanGain) == 2068);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, crunchGain) == 2072);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, leadGain) == 2076);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, leadVolume) == 2080);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, crunchVolume) == 2084);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, master) == 2088);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, reservedA) == 2092);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, reservedB) == 2096);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, supply) == 2100);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, feedbackAmount) == 2180);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, outputLevel) == 2184);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, transformer) == 2188);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, leadSelect) == 2264);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, crunchSelect) == 2268);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, cleanSelect) == 2272);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, gate) == 2276);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, signalIO) == 2324);
static_assert(offsetof(PRESET_AMP_HARLUNDQRY, reserved) == 2568);

// Writes the Quarry factory settings over record (named fields only).
void qvQuarryFactorySettings(PRESET_AMP_HARLUNDQRY& record);

// Gain factor of the drive path for a control position (0..10, cleaned and
// limited): base^(2 (1 - x / 10)) with base 0.3 (lead) or 0.15 (crunch).
float qvQuarryDriveFactor(float value, bool lead);
// Output gain of the stored output level: exp((level - 32) / kLevelLaw); 32 is unity.
float qvQuarryOutputGain(float level);

template <typename T, int P>
class qvQuarryChain {
public:
    using Tube = qelcTube3<T, P>;
    using Filter = qelcGenfilter<T, P>;

    // Sets every block up from record at rate (writes the supply's dip voltage
    // into the stage records) and clears the feedback taps; the channel and the
    // levels are the owner's to re-send.
    void prepare(PRESET_AMP_HARLUNDQRY& record, T rate);
    // The active channel's settings: clean tone stack and bright network, or
    // the drive path's channel filters, gain factors and tone stack (crunch
    // when lead is not selected, also with no channel at all).
    void applyParams(const PRESET_AMP_HARLUNDQRY& record);

    // In place, channel after channel (both in lockstep when two). audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild() { qvRebuildBlock(*this); }

    qelcSignalIO<T, P> inputOutput;
    qelcDiodeGate<T, P> gate;
    qelcPowerSupply<T, P> supply;
    Tube v1a;
    qvWideTube v1b;  // double precision in both engines
    Tube v2a, v2b, v3a, v3b, ltpPositive, ltpNegative, outputStage;
    bool cleanActive = false, crunchActive = false, leadActive = false;
    qelcSignalSplit<T, P> cleanBright;
    qelcTonestack<T, P> tonestackClean, tonestackCrunch, tonestackLead;
    T firstGainFactor = 1;
    T secondGainFactor = 1;
    T masterFactor = 0;
    T outputGain = 0;
    qelcTransformer<T, P> transformer;
    T feedbackTap[2] = {0, 0};
    T feedbackGain = 0;
    Filter p[8];   // P1..P7 by number; [0] unused
    Filter c[3];   // C1, C2
    Filter d[14];  // D1..D13
    T sampleRate = 44100;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    template <typename C>
    void run(T* const* data, int count, C channel) noexcept;
};

// Parameter ids of the Quarry amplifier.
struct qvQuarryId : qvAmpToneId {
    static constexpr const qvParamFacts& Master = kQvParamPowerDrive;
    static constexpr const qvParamFacts& Gain = kQvParamAmpGain1;
    static constexpr const qvParamFacts& Volume = kQvParamAmpGain2;
    static constexpr const qvParamFacts& Lead = kQvParamAmpChannel;
    static constexpr const qvParamFacts& Crunch = kQvParamAmpBright;
    static constexpr const qvParamFacts& Clean = kQvParamAmpCrunch;
};

template <typename T, int Q>
class amp_harlundQuarry
    : public qvChainModuleFrame<amp_harlundQuarry<T, Q>, T, Q, PRESET_AMP_HARLUNDQRY, qvQuarryChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<amp_harlundQuarry<T, Q>, T, Q, PRESET_AMP_HARLUNDQRY, qvQuarryChain<T, Q>>;
    static constexpr qvModuleSpec<PRESET_AMP_HARLUNDQRY> kSpec{"amp_harlundQuarry", kQvCategoryAmps, kQvCategoryAmps,
                                                               1, &qvQuarryFactorySettings};
    using Frame::Frame;

    static qvParamTable<amp_harlundQuarry> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    wxString prefersDefaultCabinet() override;
    void OnPrepare() override;

    // Makes word the only selected channel word (2006 when on, else none is
    // selected), sets the chain's flags from it and applies the channel.
    void selectChannel(boolxe& word, bool on);
};

void amp_harlundQuarry_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvQuarryChain<float, 0>;
extern template class qvQuarryChain<double, 1>;
extern template class amp_harlundQuarry<float, 0>;
extern template class amp_harlundQuarry<double, 1>;
