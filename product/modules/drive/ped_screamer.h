// Overdrive pedal: a non-inverting op-amp stage with clipping diodes in its
// feedback path (the clipped part rides on the unamplified input), then a low
// pass, a tone shelf whose corner and gain both follow the knob, a bass shelf
// and a mid peak, a dry/wet mix and the output level.
#pragma once

#include "product/modules/drive/qvDriveIds.h"
#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelDiode/qelDiode.h"

#pragma pack(push, 1)
struct PRESET_PED_SCREAMER {
    float32le drive;       // 0..10
    float32le tone;        // 0..10, 5 neutral
    float32le volumeDb;    // -32..32
    boolxe germanium;      // else silicon
    float32le mixPercent;  // 0 dry .. 100 wet
    float32le bassDb;
    float32le midDb;
    int32le reserved[16];

    PRESET_PED_SCREAMER() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_PED_SCREAMER) == 92, "the overdrive record is a stored format");
static_assert(offsetof(PRESET_PED_SCREAMER, germanium) == 12);
static_assert(offsetof(PRESET_PED_SCREAMER, mixPercent) == 16);
static_assert(offsetof(PRESET_PED_SCREAMER, bassDb) == 20);
static_assert(offsetof(PRESET_PED_SCREAMER, midDb) == 24);
static_assert(offsetof(PRESET_PED_SCREAMER, reserved) == 28);

void qvScreamerFactorySettings(PRESET_PED_SCREAMER& record);

// Tone shelf of a tone knob position (0..10): corner in Hz and gain in dB.
struct qvScreamerShelf {
    float hz;
    float dB;
};
qvScreamerShelf qvScreamerTone(float knob);

template <typename T, int P>
class qvScreamerChain {
public:
    // The clipper's table for the diode kind (silicon 1, germanium 2).
    void setDiodes(bool germanium);
    // The five filters' designs at rate; gains are the owner's to send.
    void designFilters(T rate);
    void setDrive(float drive) { driveGain = T((drive + 1.0f) * 10.0f); }
    void setOutput(float volumeDb, float drive) { outputGain = T(qelDbToGain(volumeDb - 16.0f - 0.25f * drive)); }
    void setTone(float knob);
    void setMix(float percent)
    {
        wet = T(percent * 0.01f);
        dry = T(1) - wet;
    }

    // In place, two channels in lockstep. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // One channel (c = 0, right unused) or both (c = qelBoth); Skip marks the
    // sections passed by as identities.
    template <typename C>
    void run(T* left, T* right, int count, C c) noexcept;
    template <int Skip, typename C>
    void runWith(T* left, T* right, int count, C c) noexcept;
    void rebuild()
    {
        qvRebuildBlock(*this);
    }

    uint32_t guardStart = QEL_GUARD_BYTES;
    qelcGenfilter<T, P> inputHighPass{1, T(44100)};
    qelcGenfilter<T, P> opampLowPass{1, T(44100)};
    qelcGenfilter<T, P> toneShelf{1, T(44100)};
    qelcGenfilter<T, P> bassShelf{1, T(44100)};
    qelcGenfilter<T, P> midPeak{1, T(44100)};
    qelcDiode<T, P> diode;
    // Chunk buffers of the block form, two chunks in flight: the input and the
    // clipper's input, both channels interleaved.
    static constexpr int kChunk = 64;
    alignas(16) T dryPart[2][2 * kChunk];
    alignas(16) T work[2][2 * kChunk];
    T driveGain = 10;
    T outputGain = 0;
    T wet = 1;
    T dry = 0;
    bool nonFiniteOutput = false;
};

template <typename T, int Q>
class ped_screamer
    : public qvChainModuleFrame<ped_screamer<T, Q>, T, Q, PRESET_PED_SCREAMER, qvScreamerChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<ped_screamer<T, Q>, T, Q, PRESET_PED_SCREAMER, qvScreamerChain<T, Q>>;
    static constexpr qvModuleSpec<PRESET_PED_SCREAMER> kSpec{"ped_screamer", kQvCategoryStompBoxes,
                                                             kQvCategoryStompBoxes, 1, &qvScreamerFactorySettings};

    // Four guard words: before the first filter, both ends of the record, and last.
    explicit ped_screamer(qelcGenericNative<T, Q>* engine) : Frame(engine)
    {
        this->setGuardSlot(2, &this->chain.guardStart);
        this->setGuardSlot(3, &guardEnd);
    }

    static qvParamTable<ped_screamer> paramTable();
    void OnPrepare() override;

    uint32_t guardEnd = QEL_GUARD_BYTES;
};

void ped_screamer_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvScreamerChain<float, 0>;
extern template class qvScreamerChain<double, 1>;
extern template class ped_screamer<float, 0>;
extern template class ped_screamer<double, 1>;
