// Generic power amp: input compressor, input triode, drive, a second triode
// driving a push-pull pentode stage with its output and its negation, supply
// sag, and the output transformer between two character shelves.
#pragma once

#include "product/modules/frame/qvAmpCircuit.h"

#include "primitives/qelFilter/qelSimpleCompressor.h"

#pragma pack(push, 1)
struct PRESET_POWER_01 {
    float32le drive;                    // id 23, 0..10
    float32le outputLevelDb;            // ids 28 and 248, -32..32
    float32le unused8;                  // written 0, not read
    float32le unused12;                 // written 10, not read
    int32le unused16;                   // written 0, not read
    int32le unused20;                   // never written
    int32le reserved24[16];             // never written
    TUBE_SET inputStage;                // tube 1
    TUBE_SET triode;                    // tube 2
    TUBE_SET outputStage;               // tube 3, push-pull pentodes
    SIMPLECOMPRESSOR_SET compressor;    // both channels' input compressors
    RECTIFIER_SET supply;
    TRANSFORMER_SET transformer;
    GENFILTER_SET postCharacter;        // after the transformer
    GENFILTER_SET preCharacter;         // before the transformer
    int32le reserved900[23];            // never written

    PRESET_POWER_01() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_POWER_01) == 992, "the generic power amp record is a stored format");
static_assert(offsetof(PRESET_POWER_01, outputLevelDb) == 4);
static_assert(offsetof(PRESET_POWER_01, unused16) == 16);
static_assert(offsetof(PRESET_POWER_01, reserved24) == 24);
static_assert(offsetof(PRESET_POWER_01, inputStage) == 88);
static_assert(offsetof(PRESET_POWER_01, triode) == 268);
static_assert(offsetof(PRESET_POWER_01, outputStage) == 448);
static_assert(offsetof(PRESET_POWER_01, compressor) == 628);
static_assert(offsetof(PRESET_POWER_01, supply) == 672);
static_assert(offsetof(PRESET_POWER_01, transformer) == 752);
static_assert(offsetof(PRESET_POWER_01, postCharacter) == 828);
static_assert(offsetof(PRESET_POWER_01, preCharacter) == 864);
static_assert(offsetof(PRESET_POWER_01, reserved900) == 900);

// Writes the factory settings over record (named fields only).
void qvPower01FactorySettings(PRESET_POWER_01& record);

template <typename T, int P>
class qvPower01Chain {
public:
    // Sets every block up from record at rate (writes the supply's dip voltage
    // into the three stage records); the drive is the owner's to re-send.
    void prepare(PRESET_POWER_01& record, T rate);

    // Drive 0..10 (clamped: beyond 12 the taper's logarithm has no argument)
    // to the factor between the two triodes; 0 at 0, 1 at 10.
    static T driveFactor(float drive);
    // Output gain of a level in dB at a drive: each step of drive takes 1 dB.
    static float outputGainFor(float levelDb, float drive);

    void setDrive(float drive) { drivingFactor = driveFactor(drive); }
    void setOutputLevel(float levelDb, float drive) { outputGain = T(outputGainFor(levelDb, drive)); }

    // In place, channel after channel. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // Every block and value as newly constructed (after non-finite output).
    void rebuild() { qvRebuildBlock(*this); }

    qelcTube3<T, P> inputStage, triode, outputStage;
    qelcGenfilter<T, P> postCharacter{1, T(44100)};
    qelcGenfilter<T, P> preCharacter{1, T(44100)};
    qelcTransformer<T, P> transformer;
    qelcPowerSupply<T, P> supply;
    qelcSimpleCompressor<T, P> compressor[2];
    T drivingFactor = 0;
    T outputGain = 0;
    bool nonFiniteOutput = false;  // set by process, cleared by rebuild

private:
    template <typename C>
    void run(T* const* data, int count, C channel) noexcept;
};

// Parameter ids of the generic power amp.
struct qvPower01Id {
    static constexpr const qvParamFacts& Drive = kQvParamPowerDrive;
    static constexpr const qvParamFacts& OutputLevel = kQvParamOutputLevel;
    static constexpr const qvParamFacts& OutputLevelAlias = kQvParamPowerOutputLevel;
};

template <typename T, int Q>
class power_01 : public qvChainModuleFrame<power_01<T, Q>, T, Q, PRESET_POWER_01, qvPower01Chain<T, Q>> {
public:
    static constexpr qvModuleSpec<PRESET_POWER_01> kSpec{"power_01", kQvCategoryPoweramps, kQvCategoryPoweramps, 1,
                                                         &qvPower01FactorySettings};
    using qvChainModuleFrame<power_01<T, Q>, T, Q, PRESET_POWER_01, qvPower01Chain<T, Q>>::qvChainModuleFrame;

    static qvParamTable<power_01> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    void OnPrepare() override;
};

void power_01_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvPower01Chain<float, 0>;
extern template class qvPower01Chain<double, 1>;
extern template class power_01<float, 0>;
extern template class power_01<double, 1>;
