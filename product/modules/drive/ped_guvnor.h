// Distortion pedal: two op-amp stages on a 4.5 V bias between 0 V and 9 V
// rails (the signal is in volts inside), the second stage's input filters
// following the gain knob, a symmetric diode clipper, a passive tone stack,
// a post filter, a dry/wet mix and the output level.
#pragma once

#include "product/modules/drive/ped_screamer.h"

#include "primitives/qelCircuit/qelTonestack.h"

#pragma pack(push, 1)
struct PRESET_PED_GUVNOR {
    GENFILTER_SET preShapeFilter;
    float32le gain;                // ids 234 and 149, 0..10
    GENFILTER_SET stage2LowPass;   // frequency follows the gain knob
    GENFILTER_SET stage2HighPass;  // frequency follows the gain knob
    GENFILTER_SET postFilter;
    GENFILTER_SET fifthFilter;     // stored only
    TONESTACK_SET tonestack;       // ids 237/1, 238/2, 239/3
    float32le volumeDb;            // ids 236 and 28
    float32le mixPercent;          // ids 241 and 141
    int32le reserved[16];

    PRESET_PED_GUVNOR() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_PED_GUVNOR) == 404, "the distortion record is a stored format");
static_assert(offsetof(PRESET_PED_GUVNOR, gain) == 36);
static_assert(offsetof(PRESET_PED_GUVNOR, stage2LowPass) == 40);
static_assert(offsetof(PRESET_PED_GUVNOR, stage2HighPass) == 76);
static_assert(offsetof(PRESET_PED_GUVNOR, postFilter) == 112);
static_assert(offsetof(PRESET_PED_GUVNOR, fifthFilter) == 148);
static_assert(offsetof(PRESET_PED_GUVNOR, tonestack) == 184);
static_assert(offsetof(PRESET_PED_GUVNOR, volumeDb) == 332);
static_assert(offsetof(PRESET_PED_GUVNOR, mixPercent) == 336);
static_assert(offsetof(PRESET_PED_GUVNOR, reserved) == 340);

void qvGuvnorFactorySettings(PRESET_PED_GUVNOR& record);

// Stage-2 corners of a gain knob position: low pass and high pass, Hz.
struct qvGuvnorStage2 {
    float lowPassHz;
    float highPassHz;
};
qvGuvnorStage2 qvGuvnorStage2Corners(float gain);

template <typename T, int P>
class qvGuvnorChain {
public:
    // Tone stack, record filters, coupling high pass, clipper and anti-alias
    // filters at rate; then the stage-2 corners from the gain table again (a
    // prepared module sounds as one whose knob was just moved there).
    void prepare(PRESET_PED_GUVNOR& r, T rate);
    void setGain(float gain);
    void setOutput(float volumeDb) { outputGain = T(qelDbToGain(volumeDb - 19.0f)); }
    void setMix(float percent)
    {
        wet = T(percent * 0.01f);
        dry = T(1) - wet;
    }

    // In place, channel after channel. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    void rebuild() { qvRebuildBlock(*this); }

    T gainFactor = 0;
    T outputGain = 0;
    qelcTonestack<T, P> tonestack;
    qelcGenfilter<T, P> preShape{1, T(44100)};
    qelcGenfilter<T, P> stage2LowPass{1, T(44100)};
    qelcGenfilter<T, P> stage2HighPass{1, T(44100)};
    qelcGenfilter<T, P> postFilter{1, T(44100)};
    qelcDiode<T, P> diode;
    qelcGenfilter<T, P> couplingHighPass{1, T(44100)};
    qelcGenfilter<T, P> antiAlias[3];
    T wet = 1;
    T dry = 0;
    float gainKnob = 0;  // the cleaned gain the stage-2 corners follow
    bool nonFiniteOutput = false;
};

template <typename T, int Q>
class ped_guvnor : public qvChainModuleFrame<ped_guvnor<T, Q>, T, Q, PRESET_PED_GUVNOR, qvGuvnorChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<ped_guvnor<T, Q>, T, Q, PRESET_PED_GUVNOR, qvGuvnorChain<T, Q>>;
    static constexpr qvModuleSpec<PRESET_PED_GUVNOR> kSpec{"ped_guvnor", kQvCategoryStompBoxes, kQvCategoryStompBoxes,
                                                           1, &qvGuvnorFactorySettings};
    using Frame::Frame;

    static qvParamTable<ped_guvnor> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
};

void ped_guvnor_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvGuvnorChain<float, 0>;
extern template class qvGuvnorChain<double, 1>;
extern template class ped_guvnor<float, 0>;
extern template class ped_guvnor<double, 1>;
