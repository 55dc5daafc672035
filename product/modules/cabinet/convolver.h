// Cabinet stage: each channel is convolved with a loudspeaker-and-microphone
// impulse read from a WAVE file, then passed through the loudspeaker block and
// a bass and a treble first-order shelf. The convolution may run at half the
// module's rate; the loudspeaker and the shelves always run at the full rate.
#pragma once

#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelConvolver/qelConvolver.h"
#include "primitives/qelFilter/qelSpeakerDist.h"

#include <memory>
#include <string>

// Parameter ids of the cabinet stage.
inline constexpr qvParamFacts kQvIdBassAdjust = qvFloatFacts(150, "Bass adjust", -16, 16);      // dB
inline constexpr qvParamFacts kQvIdTrebleAdjust = qvFloatFacts(152, "Treble adjust", -16, 16);  // dB
inline constexpr qvParamFacts kQvIdStressA = qvFloatFacts(173, "Stress, Type A", 0, 10);
inline constexpr qvParamFacts kQvIdStressB = qvFloatFacts(174, "Stress, Type B", 0, 10);
enum : int {
    kQvIdImpulseName = 116,        // text: impulse file name (panel only)
    kQvIdForceDownsampling = 117,  // switch (panel only)
    kQvIdRelativeName = 118,       // switch (panel only)
    kQvIdHighResolution = 119,     // switch (panel only)
};

#pragma pack(push, 1)
struct PRESET_CONVOLVER {
    unsigned char impulseName[1024];  // 256 UTF-32BE units, zero-filled
    boolxe relative;                  // the name is under the impulses folder
    boolxe forceDownsampling;         // convolve at half the rate
    boolxe highResolution;            // trim at -48 dB instead of -32 dB
    float32le bassDb;
    float32le trebleDb;
    SPEAKER_DIST_SET speaker;
    int32le reserved1[4];
    int32le reserved2;
    int32le reserved3;
    float32le bassHz;
    float32le trebleHz;
    float32le spareHighHz;  // kept, never used
    float32le spareLowHz;   // kept, never used
    int32le reserved4[10];

    PRESET_CONVOLVER() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_CONVOLVER) == 1132, "the convolver record is 1132 bytes");
static_assert(offsetof(PRESET_CONVOLVER, relative) == 1024 && offsetof(PRESET_CONVOLVER, forceDownsampling) == 1028);
static_assert(offsetof(PRESET_CONVOLVER, highResolution) == 1032 && offsetof(PRESET_CONVOLVER, bassDb) == 1036);
static_assert(offsetof(PRESET_CONVOLVER, trebleDb) == 1040 && offsetof(PRESET_CONVOLVER, speaker) == 1044);
static_assert(offsetof(PRESET_CONVOLVER, reserved1) == 1052 && offsetof(PRESET_CONVOLVER, reserved2) == 1068);
static_assert(offsetof(PRESET_CONVOLVER, reserved3) == 1072 && offsetof(PRESET_CONVOLVER, bassHz) == 1076);
static_assert(offsetof(PRESET_CONVOLVER, trebleHz) == 1080 && offsetof(PRESET_CONVOLVER, spareHighHz) == 1084);
static_assert(offsetof(PRESET_CONVOLVER, spareLowHz) == 1088 && offsetof(PRESET_CONVOLVER, reserved4) == 1092);

// A missing impulse is looked for again with each of these replacements
// (old, new) in turn, applied to the whole path.
struct qvMicrophoneRename {
    const char* from;
    const char* to;
};
extern const qvMicrophoneRename kQvMicrophoneRenames[12];

void qvConvolverFactorySettings(PRESET_CONVOLVER& record);

template <typename T, int Q>
class convolver : public qvModuleFrame<convolver<T, Q>, T, Q, PRESET_CONVOLVER> {
public:
    using Frame = qvModuleFrame<convolver<T, Q>, T, Q, PRESET_CONVOLVER>;
    static constexpr qvModuleSpec<PRESET_CONVOLVER> kSpec{"convolver", kQvCategorySpeakers, kQvCategorySpeakers, 1,
                                                          &qvConvolverFactorySettings};
    using Frame::Frame;

    static qvParamTable<convolver> paramTable();
    // No tweak items.
    bool setupTweakableList(qelTweakSink*) override { return true; }
    bool doesAcceptDefaultCabinets() override { return true; }
    // An amplifier's preferred impulse, relative to the impulses folder.
    void loadDefaultCabinet(const wxString& name) override;
    void setCabinetPreferredBefore(const wxString& name) override { cabinetBefore = name; }

    void OnPrepare() override;
    void OnUnprepare() override;
    // audio thread
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // The impulse convolution of channel c's block in place, at half the rate
    // while that option is on. audio thread
    void convolveStage(T* data, int count, int c) noexcept;

    void setBassTrebleFilters();
    // The record's impulse fields changed: the impulse loads again once the
    // engine's lock is free.
    void reloadImpulse() noexcept;
    // A name came through id 116: a refused file there (its samples, its
    // format, or no file at all) gives way to the impulse that plays, whose
    // name the record takes back.
    void chooseImpulse();

    // The impulse name as stored.
    wxString impulseName() const;
    // The impulse block; null before the first prepare or after a failed load.
    const qelcConvolver<T, Q>* impulseBlock() const noexcept { return impulse.get(); }
    bool isHalfRate() const noexcept { return halfRate; }

    qelcGenfilter<T, Q> bass{1, T(44100)};
    qelcGenfilter<T, Q> treble{1, T(44100)};
    speaker_dist<T, Q> speaker;

protected:
    // The impulse read and prepared without the engine's lock, swapped in under it
    // together with the half-rate switch it was made for.
    void OnLoadFiles() override;

private:
    // What an impulse is loaded from: the record's file fields and the rate.
    struct Request {
        std::string name;
        bool relative = false;
        bool halfRate = false;
        bool highResolution = false;
        float rate = 0.0f;
        bool operator==(const Request& o) const
        {
            return name == o.name && relative == o.relative && halfRate == o.halfRate &&
                   highResolution == o.highResolution && rate == o.rate;
        }
        bool operator!=(const Request& o) const { return !(*this == o); }
    };
    Request currentRequest();

    // Down- and up-sampling start again aligned (a new impulse or rate).
    void restartHalfRate() noexcept;
    // Under the engine's lock: whether the module plays in the engine's chain, and
    // the impulse a stored name whose file has gone gives way to first (the one
    // the amplifier before it prefers; empty: none).
    bool soundsInChain();
    std::string fallbackImpulse();

    std::unique_ptr<qelcConvolver<T, Q>> impulse;
    bool halfRate = false;
    Request loaded;      // what impulse was made for (under the lock)
    bool loadedValid = false;
    Request playing;     // what the impulse that plays was read from, with its stored name
    bool playingValid = false;
    Request chosen;      // the request id 116 made, until it has been loaded
    bool chosenValid = false;
    wxString cabinetBefore;  // told as a program's chain is built
    std::string toldMissing;  // the absent impulse file last told (file loads only)
};

void convolver_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class convolver<float, 0>;
extern template class convolver<double, 1>;
